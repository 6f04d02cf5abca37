/*
 * Exercises the three parameter classes and the linear smoother they use: identity, fixed answers,
 * how setValue clamps or snaps and reports through the change callback, how text is shown and
 * read, and how smoothers ramp. CallbackLog stands in for the owner's callback and stores each
 * call's name and value, so tests can count calls and check what was reported. The float parameter
 * keeps one smoother on the plain value and one on the normalised value, and the bool parameter
 * keeps one. Tests read these smoothers directly, as the audio side would, and the last test runs
 * a setter thread against a reading thread.
 */
#include <gtest/gtest.h>

#include "LinearSmoother.h"
#include "VorlanParameterBool.h"
#include "VorlanParameterChoice.h"
#include "VorlanParameterFloat.h"

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using vorlan::LinearSmoother;
using vorlan::VorlanParameterBool;
using vorlan::VorlanParameterChoice;
using vorlan::VorlanParameterFloat;

namespace
{
/** Records every change-callback call. */
struct CallbackLog
{
    // Filled in call order. Tests clear it after construction when only later calls matter,
    // because the float parameter reports during construction.
    std::vector<std::pair<std::string, float>> calls;

    std::function<void (const juce::String&, float)> callback()
    {
        // The lambda captures this, so the log must outlive every parameter holding the callback.
        // In each test the log is declared first and so is destroyed last.
        return [this] (const juce::String& name, float value) { calls.emplace_back (name.toStdString(), value); };
    }
};

// Three choices, so choice index i maps to normalised value i / 2.
const juce::StringArray pitchChoices { "-12", "OFF", "+12" };
const juce::StringArray diffusionLabels { "SMALL", "BIG" };
} // namespace

//==============================================================================
TEST (ParameterIdentity, SpacesLeaveTheIdButStayInTheName)
{
    const juce::ParameterID id ("Mid Side", 3);

    VorlanParameterFloat f (id, 0.5f, {}, 0, false, 0.0f, 1.0f);
    VorlanParameterChoice c (id, 0.5f, {}, pitchChoices, true);
    VorlanParameterBool b (id, false, {}, { "off", "on" });

    for (const auto* p : std::initializer_list<const juce::AudioProcessorParameterWithID*> { &f, &c, &b })
    {
        EXPECT_EQ (p->getParameterID().toStdString(), "MidSide");
        EXPECT_EQ (p->getName (100).toStdString(), "Mid Side");
        EXPECT_EQ (p->getVersionHint(), 3);
        EXPECT_TRUE (p->getLabel().isEmpty());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_FALSE (p->isOrientationInverted());
    }
}

//==============================================================================
TEST (ParameterFloat, ConstructionReportsTheDefaultTwiceAndAimsTheSmoothers)
{
    CallbackLog log;
    // Kind 0 over 0..1, so plain and normalised values are equal here.
    VorlanParameterFloat p (juce::ParameterID ("Balance", 1), 0.5f, log.callback(), 0, false, 0.0f, 1.0f);

    EXPECT_FLOAT_EQ (p.getValue(), 0.5f);
    EXPECT_FLOAT_EQ (p.getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.5f);
    EXPECT_EQ (p.getText (0.5f, 100).toStdString(), "50%");

    // Both calls come from the constructor; the choice and bool classes make none during
    // construction.
    ASSERT_EQ (log.calls.size(), 2u);
    for (const auto& call : log.calls)
    {
        EXPECT_EQ (call.first, "Balance");
        EXPECT_FLOAT_EQ (call.second, 0.5f);
    }

    // Both smoothers ramp from their resting 0.01 towards the default over 441 steps.
    const auto firstStep = 0.01f + (0.5f - 0.01f) / 441.0f;
    // A fresh smoother rests at 0.01, and construction starts its ramp towards 0.5. The first read
    // is therefore 0.01 + 0.49 / 441 ≈ 0.011111.
    EXPECT_FLOAT_EQ (p.plainSmoother.getNextValue(), firstStep);
    EXPECT_FLOAT_EQ (p.normalisedSmoother.getNextValue(), firstStep);
}

TEST (ParameterFloat, FixedAnswers)
{
    VorlanParameterFloat balance (juce::ParameterID ("Balance", 1), 0.5f, {}, 0, false, 0.0f, 1.0f);
    VorlanParameterFloat cutoff (juce::ParameterID ("Cutoff", 1), 0.5f, {}, 4, true, 20.0f, 20000.0f);

    for (auto* p : { &balance, &cutoff })
    {
        // The linear and the logarithmic kind both report the largest 32-bit int as their step
        // count.
        EXPECT_EQ (p->getNumSteps(), 2147483647);
        EXPECT_FALSE (p->isDiscrete());
        EXPECT_FALSE (p->isBoolean());
        EXPECT_TRUE (p->isAutomatable());
    }

    EXPECT_FALSE (balance.isMetaParameter());
    // The fifth constructor argument is what isMetaParameter reports.
    EXPECT_TRUE (cutoff.isMetaParameter());
    // Normalised 0.5 on the kind 4 range 20..20000 is √(20 × 20000) ≈ 632.46, shown in whole
    // hertz.
    EXPECT_EQ (cutoff.getText (0.5f, 100).toStdString(), "632Hz");
    EXPECT_NEAR (cutoff.getPlainValue(), 632.4555f, 0.01f);
}

TEST (ParameterFloat, SetValueClampsTheValueButNotTheNormalisedSmoother)
{
    CallbackLog log;
    VorlanParameterFloat p (juce::ParameterID ("Cutoff", 1), 0.5f, log.callback(), 4, false, 20.0f, 20000.0f);
    // Construction reported twice; clearing leaves only the call made by setValue.
    log.calls.clear();

    p.setValue (1.5f);

    // 1.5 clamps to 1.0, the top of the range, giving plain 20000.
    EXPECT_FLOAT_EQ (p.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 20000.0f);
    ASSERT_EQ (log.calls.size(), 1u);
    EXPECT_FLOAT_EQ (log.calls[0].second, 1.0f); // the normalised value after mapping

    // reset ends any ramp and puts each smoother on its target, so the next read returns the
    // target itself. The plain smoother got the clamped 20000; the normalised one got the
    // unclamped 1.5.
    p.plainSmoother.reset (48000.0, 0.01);
    p.normalisedSmoother.reset (48000.0, 0.01);
    EXPECT_FLOAT_EQ (p.plainSmoother.getNextValue(), 20000.0f);
    EXPECT_FLOAT_EQ (p.normalisedSmoother.getNextValue(), 1.5f);
    // Steps are sample rate times seconds: 48000 × 0.01 = 480.
    EXPECT_EQ (p.plainSmoother.getStepsToTarget(), 480);
}

TEST (ParameterFloat, NaNFromAHostNeverReachesTheValueOrTheSmoothers)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    VorlanParameterFloat mix (juce::ParameterID ("Mix", 1), 0.5f, {}, 0, false, 0.0f, 1.0f);
    VorlanParameterChoice pitch (juce::ParameterID ("Pitch", 1), 0.5f, {}, pitchChoices, true);

    // NaN is replaced by 0 before it is stored in either class, so the reads below can compare
    // exactly.
    mix.setValue (nan);
    pitch.setValue (nan);

    EXPECT_EQ (mix.getValue(), 0.0f);
    EXPECT_EQ (mix.getPlainValue(), 0.0f);
    EXPECT_EQ (pitch.getValue(), 0.0f);
    // getText also shows a NaN normalised value as 0%.
    EXPECT_EQ (mix.getText (nan, 10), "0%");

    mix.plainSmoother.reset (48000.0, 0.01);
    mix.normalisedSmoother.reset (48000.0, 0.01);
    EXPECT_EQ (mix.plainSmoother.getNextValue(), 0.0f);
    EXPECT_EQ (mix.normalisedSmoother.getNextValue(), 0.0f);
}

TEST (ParameterFloat, SettingTheHeldValueReportsAgainWithoutRestartingTheRamp)
{
    CallbackLog log;
    VorlanParameterFloat p (juce::ParameterID ("Mix", 1), 1.0f, log.callback(), 0, false, 0.0f, 1.0f);

    // 100 steps into the construction ramp, with 341 left to go.
    for (int i = 0; i < 100; ++i)
        p.plainSmoother.getNextValue();

    const auto before = p.plainSmoother.getCurrentValue();
    // Same target as the ramp in progress: the callback is called, but the running ramp is left
    // alone.
    p.setValue (1.0f);

    // Two calls from construction plus this one.
    EXPECT_EQ (log.calls.size(), 3u);
    // Still the original ramp: the 101st step, not the first step of a new one.
    EXPECT_FLOAT_EQ (p.plainSmoother.getNextValue(), before + (1.0f - 0.01f) / 441.0f);
    EXPECT_TRUE (p.plainSmoother.isSmoothing());
}

TEST (ParameterFloat, TextEntryIsClampedIntoTheRange)
{
    VorlanParameterFloat p (juce::ParameterID ("Balance", 1), 0.5f, {}, 0, false, 0.0f, 1.0f);

    struct Row { const char* text; float normalised; };
    // getValueForText clamps what the kind 0 parser returns: 150% parses to 1.5 and becomes 1, -20
    // parses to -0.2 and becomes 0, and unreadable words and nan give 0.
    for (const auto& row : { Row { "50%", 0.5f }, Row { "50", 0.5f }, Row { "150%", 1.0f }, Row { "-20", 0.0f },
                             Row { "nothing", 0.0f }, Row { "nan", 0.0f } })
        EXPECT_FLOAT_EQ (p.getValueForText (row.text), row.normalised) << row.text;
}

TEST (ParameterFloat, SetDefaultValueTouchesOnlyTheDefault)
{
    CallbackLog log;
    VorlanParameterFloat p (juce::ParameterID ("Cutoff", 1), 0.5f, log.callback(), 4, false, 20.0f, 20000.0f);
    log.calls.clear();

    p.setDefaultValue (1.0f / 3.0f);

    EXPECT_NEAR (p.getDefaultValue(), 1.0f / 3.0f, 1.0e-5f);
    // Neither the value, the callback nor the smoothers change. The smoother still gives the first
    // step of the construction ramp towards the plain value.
    EXPECT_FLOAT_EQ (p.getValue(), 0.5f);
    EXPECT_TRUE (log.calls.empty());
    EXPECT_FLOAT_EQ (p.plainSmoother.getNextValue(), 0.01f + (p.getPlainValue() - 0.01f) / 441.0f);
}

TEST (ParameterFloat, CallbackGetsTheNameCutToFiftyCharacters)
{
    CallbackLog log;
    const juce::String longName ("ThisParameterNameIsDeliberatelyMuchLongerThanFiftyCharactersInTotal");
    // The name is longer than 50 characters; the callback receives only its first 50.
    VorlanParameterFloat p (juce::ParameterID (longName, 1), 0.5f, log.callback(), 0, false, 0.0f, 1.0f);

    ASSERT_FALSE (log.calls.empty());
    EXPECT_EQ (log.calls.back().first, longName.substring (0, 50).toStdString());
}

TEST (ParameterFloat, EmptyCallbackIsSkipped)
{
    // An empty std::function is passed, and setValue must still store the value without calling
    // it.
    VorlanParameterFloat p (juce::ParameterID ("Mix", 1), 1.0f, {}, 0, false, 0.0f, 1.0f);
    p.setValue (0.25f);
    EXPECT_FLOAT_EQ (p.getValue(), 0.25f);
}

//==============================================================================
TEST (ParameterChoice, FixedAnswersAndDefault)
{
    CallbackLog log;
    VorlanParameterChoice pitch (juce::ParameterID ("Pitch", 1), 0.5f, log.callback(), pitchChoices, true);
    // Built with false as the last argument, which is what isAutomatable reports.
    VorlanParameterChoice hidden (juce::ParameterID ("Hidden", 1), 0.0f, {}, pitchChoices, false);

    // Unlike the float class, construction reports nothing.
    EXPECT_TRUE (log.calls.empty());
    EXPECT_EQ (pitch.getNumSteps(), 3);
    EXPECT_TRUE (pitch.isDiscrete());
    EXPECT_FALSE (pitch.isBoolean());
    EXPECT_FALSE (pitch.isMetaParameter());
    EXPECT_TRUE (pitch.isAutomatable());
    EXPECT_FALSE (hidden.isAutomatable());
    EXPECT_FLOAT_EQ (pitch.getValue(), 0.5f);
    EXPECT_FLOAT_EQ (pitch.getDefaultValue(), 0.5f);
    // Normalised 0.5 is index 1 of the three choices.
    EXPECT_FLOAT_EQ (pitch.getPlainValue(), 1.0f);

    pitch.setDefaultValue (0.9f);
    // The default snaps too: 0.9 × 2 = 1.8 rounds to index 2, which is normalised 1.0.
    EXPECT_FLOAT_EQ (pitch.getDefaultValue(), 1.0f);
    EXPECT_FLOAT_EQ (pitch.getValue(), 0.5f);
    EXPECT_TRUE (log.calls.empty());
}

TEST (ParameterChoice, SetValueSnapsToTheNearestChoice)
{
    CallbackLog log;
    VorlanParameterChoice pitch (juce::ParameterID ("Pitch", 1), 0.5f, log.callback(), pitchChoices, true);

    struct Row { float normalised; int index; };
    // 0.25 and 0.75 sit halfway between two indices and go to the even one.
    for (const auto& row : { Row { 0.25f, 0 }, Row { 0.5f, 1 }, Row { 0.501f, 1 }, Row { 0.75f, 2 },
                             Row { 0.0f, 0 }, Row { 1.0f, 2 }, Row { -1.0f, 0 }, Row { 2.0f, 2 } })
    {
        log.calls.clear();
        // Out-of-range values clamp to the first or last index. Each set reports the snapped
        // normalised value exactly once.
        pitch.setValue (row.normalised);

        EXPECT_EQ (pitch.getPlainValue(), (float) row.index) << row.normalised;
        EXPECT_FLOAT_EQ (pitch.getValue(), (float) row.index / 2.0f) << row.normalised;
        EXPECT_EQ (pitch.getCurrentValueAsText().toStdString(), pitchChoices[row.index].toStdString());
        ASSERT_EQ (log.calls.size(), 1u);
        EXPECT_EQ (log.calls[0].first, "Pitch");
        EXPECT_FLOAT_EQ (log.calls[0].second, (float) row.index / 2.0f);
    }

    // The held value again still reports.
    log.calls.clear();
    // Index 2 is already held, yet the call is still reported.
    pitch.setValue (1.0f);
    EXPECT_EQ (log.calls.size(), 1u);
}

TEST (ParameterChoice, TextsMatchExactly)
{
    VorlanParameterChoice pitch (juce::ParameterID ("Pitch", 1), 0.5f, {}, pitchChoices, true);

    struct Row { const char* text; float normalised; };
    // Matching is exact and case-sensitive, so off and twelve match no choice and give 0.
    for (const auto& row : { Row { "OFF", 0.5f }, Row { "+12", 1.0f }, Row { "-12", 0.0f },
                             Row { "off", 0.0f }, Row { "twelve", 0.0f } })
        EXPECT_FLOAT_EQ (pitch.getValueForText (row.text), row.normalised) << row.text;

    // getText snaps the same way as setValue: 0.75 × 2 = 1.5 goes to the even index 2.
    EXPECT_EQ (pitch.getText (0.75f, 100).toStdString(), "+12");
    EXPECT_EQ (pitch.getText (0.0f, 100).toStdString(), "-12");
}

//==============================================================================
TEST (ParameterBool, StoresTheValueUnroundedAndLabelsByHalf)
{
    CallbackLog log;
    // The first label is the text for false and the second the text for true.
    VorlanParameterBool p (juce::ParameterID ("Diffusion", 1), false, log.callback(), diffusionLabels);

    EXPECT_TRUE (log.calls.empty());
    EXPECT_EQ (p.getNumSteps(), 2);
    EXPECT_TRUE (p.isBoolean());
    EXPECT_TRUE (p.isDiscrete());
    EXPECT_FLOAT_EQ (p.getDefaultValue(), 0.0f);

    // 0.3 is stored and reported as it is, not rounded to 0 or 1.
    p.setValue (0.3f);

    EXPECT_FLOAT_EQ (p.getValue(), 0.3f);
    EXPECT_FLOAT_EQ (p.getPlainValue(), 0.3f);
    ASSERT_EQ (log.calls.size(), 1u);
    EXPECT_EQ (log.calls[0].first, "Diffusion");
    EXPECT_FLOAT_EQ (log.calls[0].second, 0.3f);

    // Text switches at 0.5: below it the first label, from 0.5 up the second. A NaN shows the
    // first label.
    EXPECT_EQ (p.getText (0.3f, 100).toStdString(), "SMALL");
    EXPECT_EQ (p.getText (0.5f, 100).toStdString(), "BIG");
    EXPECT_EQ (p.getText (std::numeric_limits<float>::quiet_NaN(), 100).toStdString(), "SMALL");
}

TEST (ParameterBool, SmootherRestsUntilTheFirstSet)
{
    VorlanParameterBool p (juce::ParameterID ("Bypass", 1), true, {}, { "off", "on" });

    EXPECT_FLOAT_EQ (p.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (p.getDefaultValue(), 1.0f);
    // Construction sets the value and the default without aiming the smoother, which stays at its
    // resting 0.01 although the value is 1.
    EXPECT_FLOAT_EQ (p.smoother.getNextValue(), 0.01f);

    p.setValue (1.0f);
    // The first setValue starts the ramp from 0.01, even though the held value was already 1.
    EXPECT_FLOAT_EQ (p.smoother.getNextValue(), 0.01f + (1.0f - 0.01f) / 441.0f);

    // Like the value, the bool default is stored unrounded.
    p.setDefaultValue (0.7f);
    EXPECT_FLOAT_EQ (p.getDefaultValue(), 0.7f);
    EXPECT_FLOAT_EQ (p.getValue(), 1.0f);
}

TEST (ParameterBool, TextParser)
{
    VorlanParameterBool p (juce::ParameterID ("Diffusion", 1), false, {}, diffusionLabels);

    struct Row { const char* text; float expected; };
    // Words match either label or a common yes/no word, ignoring case. 7 and a leading 2 in 2
    // apples read as true, 0 reads as false, and text that is none of these gives 0.
    for (const auto& row : { Row { "Yes", 1.0f }, Row { "ENABLED", 1.0f }, Row { "BIG", 1.0f }, Row { "big", 1.0f },
                             Row { "on", 1.0f }, Row { "TRUE", 1.0f },
                             Row { "Off", 0.0f }, Row { "small", 0.0f }, Row { "0", 0.0f }, Row { "disable", 0.0f },
                             Row { "7", 1.0f }, Row { "2 apples", 1.0f }, Row { "maybe", 0.0f } })
        EXPECT_EQ (p.getValueForText (row.text), row.expected) << row.text;
}

TEST (ParameterBool, MissingLabelsShowEmpty)
{
    // Only one label is given, so true has no text and shows empty.
    VorlanParameterBool p (juce::ParameterID ("Solo", 1), false, {}, { "off" });

    EXPECT_EQ (p.getText (0.0f, 100).toStdString(), "off");
    EXPECT_TRUE (p.getText (1.0f, 100).isEmpty());
}

//==============================================================================
TEST (ParameterSmoother, RampIsExactAndEndsOnTheTarget)
{
    // A default-built smoother rests at 0.01 and takes 441 steps per ramp.
    LinearSmoother s;
    s.setTargetValue (1.0f);

    // Each call adds (1 − 0.01) / 441; the per-step check allows 1.0e-6 of float error.
    const auto step = (1.0f - 0.01f) / 441.0f;
    auto previous = 0.01f;

    for (int i = 1; i <= 440; ++i)
    {
        const auto v = s.getNextValue();
        EXPECT_NEAR (v - previous, step, 1.0e-6f) << "call " << i;
        EXPECT_LT (v, 1.0f) << "call " << i;
        previous = v;
    }

    EXPECT_EQ (s.getNextValue(), 1.0f);   // the 441st call lands exactly

    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (s.getNextValue(), 1.0f);

    EXPECT_FALSE (s.isSmoothing());
}

TEST (ParameterSmoother, ZeroStepsJumpAndResetEndsTheRamp)
{
    LinearSmoother s;
    // Zero seconds give zero steps, so setTargetValue jumps straight to the target.
    s.reset (44100.0, 0.0);
    EXPECT_EQ (s.getStepsToTarget(), 0);
    s.setTargetValue (0.7f);
    EXPECT_EQ (s.getNextValue(), 0.7f);

    LinearSmoother r;
    r.setTargetValue (0.5f);
    r.getNextValue();
    // Reset in mid-ramp: later ramps take 96000 × 0.01 = 960 steps, and the current ramp ends on
    // its target at once.
    r.reset (96000.0, 0.01);
    EXPECT_EQ (r.getStepsToTarget(), 960);
    EXPECT_EQ (r.getNextValue(), 0.5f);
    EXPECT_FALSE (r.isSmoothing());
}

//==============================================================================
// Another thread sets values as fast as it can while this thread advances the smoothers,
// as the host's automation and the audio thread do. Every value the audio side sees must
// lie between the lowest and highest value ever set: a torn or half-updated ramp would
// produce something else. Once the setter stops, the smoothers must settle on its last value.
TEST (ParameterCrossThread, SmoothedValuesStayWithinTheTargetsSet)
{
    // Atomic because the setter thread runs the callback while this thread reads the count at the
    // end.
    std::atomic<int> callbackCount { 0 };
    VorlanParameterFloat f (juce::ParameterID ("Mix", 1), 0.5f,
                            [&callbackCount] (const juce::String&, float) { callbackCount.fetch_add (1, std::memory_order_relaxed); },
                            0, false, 0.0f, 1.0f);
    VorlanParameterBool b (juce::ParameterID ("Bypass", 1), false, {}, { "off", "on" });

    // Short ramps, so the smoothers retarget often while the setter runs.
    for (auto* s : { &f.plainSmoother, &f.normalisedSmoother, &b.smoother })
    {
        // 1000 × 0.008 = 8 steps per ramp.
        s->reset (1000.0, 0.008);
        // Starting at 0.5, inside low..high, keeps the very first reads in range.
        s->setCurrentAndTargetValue (0.5f);
    }

    constexpr float low = 0.2f, high = 0.8f;
    constexpr int numSets = 200000;
    std::atomic<bool> done { false };
    // A plain float written only by the setter thread. This thread reads it only after join, which
    // orders the setter's writes before the read.
    float lastSet = 0.0f;

    std::thread setter ([&]
    {
        // A fixed seed gives every run the same sequence of values.
        std::mt19937 rng (1234);
        std::uniform_real_distribution<float> dist (low, high);

        for (int i = 0; i < numSets; ++i)
        {
            const auto v = dist (rng);
            f.setValue (v);
            b.setValue (v);
            lastSet = v;
        }

        // The loop below reads this as its signal to stop.
        done.store (true);
    });

    long outOfRange = 0, reads = 0;
    // A ramp's rounding may pass its end by an ulp or so; a torn value would be far off.
    constexpr float slack = 1.0e-6f;
    // Written as a negated in-range test, so a NaN, which fails every comparison, also counts as
    // out of range.
    auto check = [&] (float v) { ++reads; if (! (v >= low - slack && v <= high + slack)) ++outOfRange; };

    while (! done.load())
    {
        check (f.plainSmoother.getNextValue());
        check (f.normalisedSmoother.getNextValue());
        check (b.smoother.getNextValue());
    }

    setter.join();

    EXPECT_EQ (outOfRange, 0) << "of " << reads << " reads";
    EXPECT_GT (reads, 0);
    // numSets calls from setValue plus the two made by the constructor.
    EXPECT_EQ (callbackCount.load(), numSets + 2);

    // Ten further steps outlast the eight-step ramp, so each smoother now rests on its last
    // target.
    for (int i = 0; i < 10; ++i)
    {
        f.plainSmoother.getNextValue();
        f.normalisedSmoother.getNextValue();
        b.smoother.getNextValue();
    }

    EXPECT_EQ (f.plainSmoother.getNextValue(), lastSet);
    EXPECT_EQ (f.normalisedSmoother.getNextValue(), lastSet);
    EXPECT_EQ (b.smoother.getNextValue(), lastSet);
    // Kind 0 over 0..1 makes the plain value equal to the last normalised value set.
    EXPECT_EQ (f.getPlainValue(), lastSet);
}

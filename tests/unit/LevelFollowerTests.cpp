/*
 * Checks vorlan::LevelFollower on stereo input: which samples update the envelope, attack and
 * release rates, mono input, non-finite samples, the output gain before prepare and the level in
 * decibels. The expected coefficients are computed as pow(0.01, 1 / (rate × ms × 0.001)), the
 * factor per update that falls to 1% over the given time. Stereo supplies the two-pointer channel
 * array processBlock reads, and preparedFollower prepares at 44100 Hz.
 */
#include <gtest/gtest.h>

#include "LevelFollower.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

struct Stereo
{
    std::vector<float> left, right;
    // Set once in the constructor, so a copy of a Stereo would still point at the original's
    // vectors.
    const float* channels[2];

    Stereo (int n, float l, float r) : left ((size_t) n, l), right ((size_t) n, r)
    {
        channels[0] = left.data();
        channels[1] = right.data();
    }
};

std::unique_ptr<vorlan::LevelFollower> preparedFollower (double attackMs = 150.0, double releaseMs = 1000.0)
{
    auto f = std::make_unique<vorlan::LevelFollower>();
    // Attack and release times are in milliseconds.
    f->prepare (44100, attackMs, releaseMs, 1.0);
    return f;
}

} // namespace

TEST (LevelFollower, UpdatesFromEverySecondSampleCountedFromTheEnd)
{
    auto f = preparedFollower (5.0, 100.0);
    // 44100 × 5 × 0.001 = 220.5 updates to fall to 1%.
    const double attack = std::pow (0.01, 1.0 / (44100.0 * 5.0 * 0.001));

    Stereo one (1, 1.0f, 1.0f);
    // A single sample gives no update.
    f->processBlock (1, one.channels, false);
    EXPECT_EQ (f->getChannelLevel (0), 0.0f);

    // Of {1, 0}, only the first sample counts; of {0, 1, 0}, only the middle one.
    Stereo two (2, 0.0f, 0.0f);
    two.left[0] = 1.0f;
    f->processBlock (2, two.channels, false);
    // One update from 0 towards 1 leaves 1 − attack.
    EXPECT_FLOAT_EQ (f->getChannelLevel (0), (float) (1.0 - attack));
    EXPECT_EQ (f->getChannelLevel (1), 0.0f);

    // A fresh follower, so the three-sample block starts from 0.
    auto g = preparedFollower (5.0, 100.0);
    Stereo three (3, 0.0f, 0.0f);
    three.right[1] = 1.0f;
    g->processBlock (3, three.channels, false);
    EXPECT_FLOAT_EQ (g->getChannelLevel (1), (float) (1.0 - attack));
}

TEST (LevelFollower, FullScaleApproachesOneAndReleasesAtTheConfiguredRate)
{
    auto f = preparedFollower();
    // The right channel is negative, yet it drives its envelope like the positive left channel.
    Stereo loud (512, 1.0f, -1.0f);
    float level = 0.0f;

    for (int block = 0; block < 200; ++block)
    {
        f->processBlock (512, loud.channels, false);
        level = f->getLevel();
        // Checked every block: the envelope never overshoots full scale.
        ASSERT_LE (level, 1.0f);
    }

    EXPECT_GT (level, 0.999f);

    // Silence: a factor of the 1000 ms release coefficient per pair of samples.
    const double release = std::pow (0.01, 1.0 / (1000.0 * 44100.0 * 0.001));
    const float before = f->getChannelLevel (0);
    Stereo quiet (512, 0.0f, 0.0f);
    f->processBlock (512, quiet.channels, false);
    // 512 samples give 256 updates, one per pair.
    EXPECT_NEAR (f->getChannelLevel (0), before * std::pow (release, 256), 1.0e-6);

    // 172 × 512 = 88064 samples, or 44032 updates. That is close to the 44100 updates the 1000 ms
    // release needs to fall from about 1 to 1%.
    for (int block = 1; block < 172; ++block) // about 2 s in all
        f->processBlock (512, quiet.channels, false);

    EXPECT_NEAR (f->getLevel(), 0.01f, 0.0015f);
}

TEST (LevelFollower, MonoFeedsOnlyTheFirstEnvelope)
{
    auto f = preparedFollower();
    Stereo loud (512, 1.0f, 1.0f);

    for (int block = 0; block < 200; ++block)
        f->processBlock (512, loud.channels, true);

    EXPECT_EQ (f->getChannelLevel (1), 0.0f);
    // Half of (1 + 0): the expectations read getLevel as half the sum of the two envelopes.
    EXPECT_NEAR (f->getLevel(), 0.5f, 0.001f);
}

TEST (LevelFollower, NonFiniteSamplesCountAsSilence)
{
    auto f = preparedFollower (5.0, 100.0);
    Stereo loud (512, 0.5f, 0.5f);

    for (int block = 0; block < 20; ++block)
        f->processBlock (512, loud.channels, false);

    const float steady = f->getLevel();
    // NaN left, +inf right and one −inf, which must act as zeros.
    Stereo bad (512, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
    bad.right[7] = -std::numeric_limits<float>::infinity();
    f->processBlock (512, bad.channels, false);

    const float afterBad = f->getLevel();
    EXPECT_TRUE (std::isfinite (afterBad));
    EXPECT_LT (afterBad, steady); // released towards 0, like silence

    Stereo quiet (512, 0.0f, 0.0f);
    auto reference = preparedFollower (5.0, 100.0);

    for (int block = 0; block < 20; ++block)
        reference->processBlock (512, loud.channels, false);

    reference->processBlock (512, quiet.channels, false);
    // Exact equality with a silent block shows non-finite samples are treated as 0, not merely
    // kept finite.
    EXPECT_EQ (reference->getLevel(), afterBad);
    EXPECT_EQ (reference->getChannelLevel (0), f->getChannelLevel (0));
    EXPECT_EQ (reference->getChannelLevel (1), f->getChannelLevel (1));

    // The meter recovers as soon as real signal comes back, exactly as after silence.
    for (int block = 0; block < 20; ++block)
    {
        f->processBlock (512, loud.channels, false);
        reference->processBlock (512, loud.channels, false);
    }

    EXPECT_EQ (f->getLevel(), reference->getLevel());
    EXPECT_NEAR (f->getLevel(), steady, 1.0e-4f);
}

TEST (LevelFollower, OutputGainRampsUntilPreparedThenIsUnity)
{
    vorlan::LevelFollower fresh;
    Stereo loud (512, 1.0f, 1.0f);

    for (int block = 0; block < 400; ++block)
        fresh.processBlock (512, loud.channels, false);

    const float envelope = fresh.getChannelLevel (0);
    // The first call applies a gain of 0.01 + 0.0225 = 0.0325.
    EXPECT_NEAR (fresh.getLevel(), envelope * (0.01f + 0.0225f), 1.0e-5f);

    for (int i = 0; i < 50; ++i)
        fresh.getLevel();

    // 0.0325 + 50 × 0.0225 exceeds 1, so by this call the gain sits at 1 and only the cap at 1
    // applies.
    EXPECT_EQ (fresh.getLevel(), std::min (1.0f, (float) (0.5 * (2.0 * (double) envelope) * 1.0)));

    vorlan::LevelFollower prepared;
    prepared.prepare (48000, 150.0, 1000.0, 1.0);

    for (int block = 0; block < 400; ++block)
        prepared.processBlock (512, loud.channels, false);

    // Prepared, the very first call already returns the envelope, with no ramp.
    EXPECT_NEAR (prepared.getLevel(), prepared.getChannelLevel (0), 1.0e-6f);
}

TEST (LevelFollower, LevelInDecibels)
{
    struct Case { float input; float expectedDb; };
    // Expectations follow 20 log10(x) + 3, so 1.0 gives 3 dB. Silence expects the finite −97,
    // since log10(0) is minus infinity.
    const Case cases[] = { { 1.0f, 3.0f }, { 0.5f, 20.0f * std::log10 (0.5f) + 3.0f }, { 0.0f, -97.0f } };

    for (const auto& c : cases)
    {
        auto f = preparedFollower (0.0, 0.0); // non-positive times become 0.01 ms: the envelope jumps
        // 4000 samples, so the envelope has settled before it is read.
        Stereo s (4000, c.input, c.input);
        f->processBlock (4000, s.channels, false);
        EXPECT_NEAR (f->getChannelLevelDb (0), c.expectedDb, 1.0e-3f) << c.input;
    }
}

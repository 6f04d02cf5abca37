/*
 * Exercises vorlan::VorlanKnob: which filmstrip frame it draws for a value, how its bounds follow
 * image scale and display mode, and how it binds to a parameter. It also covers how drags, clicks
 * and wheel steps reach that parameter, the typed value entry, the context menu and its results,
 * the lock icon, and the value bubbles and popups. Most tests build a knob with setupWithParameter
 * on a strip from makeCodedStrip, drive it with the Mouse helper, then read back public fields,
 * parameter state or component snapshots. Tests with timers, fades or asynchronous menus put the
 * knob in a TestWindow and pump the message loop with pumpUntil until the expected state appears.
 */
#include "VorlanKnob.h"
#include "VorlanLookAndFeel.h"
#include "WidgetTestSupport.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace widgettest;

namespace
{
// Loads a strip embedded through BinaryData. An unreadable block gives an invalid image, which the
// caller asserts against.
juce::Image loadEmbedded (const void* data, int size)
{
    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

// Renders the whole knob at scale 1 and turns the pixel at p back into a frame index with
// decodeFrame. The tests compare the result with frame numbers, and with -1 when nothing was
// drawn.
int frameShownAt (vorlan::VorlanKnob& knob, juce::Point<int> p)
{
    const auto snapshot = knob.createComponentSnapshot (knob.getLocalBounds(), false, 1.0f);
    return decodeFrame (snapshot.getPixelAt (p.x, p.y));
}

// How many pixels of a snapshot equal frame `index` of the strip (stacked, image scale 1).
double shareOfFrame (const juce::Image& snapshot, const juce::Image& strip, int frameW, int frameH, int index)
{
    // Samples every third pixel in each direction and counts exact colour matches against the
    // chosen frame, whose rows start at index × frameH in the stacked strip.
    int same = 0;
    for (int y = 0; y < frameH; y += 3)
        for (int x = 0; x < frameW; x += 3)
            same += snapshot.getPixelAt (x, y) == strip.getPixelAt (x, index * frameH + y) ? 1 : 0;
    // The divisor is the number of samples, ceil(frameW/3) × ceil(frameH/3). For the 668 × 100
    // meter that is 223 × 34 = 7582.
    return same / (double) (((frameW + 2) / 3) * ((frameH + 2) / 3));
}

// One popup-menu item flattened into plain fields, so the menu tests can compare values directly.
struct MenuItemInfo
{
    int id;
    juce::String text;
    bool separator, hasSubMenu, enabled, hasIcon;
};

// Collects the items of one menu level in order; sub-menus are only flagged, not entered.
std::vector<MenuItemInfo> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItemInfo> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isSeparator, item.subMenu != nullptr,
                           item.isEnabled, item.image != nullptr });
    }
    return items;
}

// Returns the sub-menu of the first item whose text equals name. It returns nullptr when no item
// matches or the matching item has no sub-menu.
const juce::PopupMenu* subMenuNamed (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == name)
            return it.getItem().subMenu.get();
    return nullptr;
}
} // namespace

//==============================================================================
// The frame index is trunc(normalised value × last frame): only the maximum shows the last frame.
TEST (VorlanKnobDrawing, FrameFollowsValueOnCodedStrips)
{
    // Each case fixes the strip layout, image scale and value, plus the frame expected. With 129
    // frames the last index is 128, so 0.5 gives 64, 0.999 gives trunc(127.87) = 127 and 0.25
    // gives 32. With 3 frames, 0.75 gives trunc(1.5) = 1.
    struct Case { int frames; bool sideBySide; int imageScale; double value; int expected; };
    const Case cases[] = {
        { 129, false, 1, 0.0, 0 },   { 129, false, 1, 0.5, 64 },  { 129, false, 1, 0.999, 127 },
        { 129, false, 1, 1.0, 128 }, { 129, false, 2, 0.999, 127 }, { 129, false, 2, 1.0, 128 },
        { 129, true, 1, 0.25, 32 },  { 129, true, 1, 1.0, 128 },
        { 3, false, 1, 0.0, 0 },     { 3, false, 1, 0.75, 1 },    { 3, false, 1, 1.0, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.frames) + " frames, value " + juce::String (c.value) + ", scale " + juce::String (c.imageScale));
        // A fresh knob with an empty name for each case, so no state carries over between cases.
        vorlan::VorlanKnob knob ("");
        knob.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
        knob.imageScale = c.imageScale;
        // setupWithParameter takes no layout flag, so setFilmstrip passes the side-by-side choice
        // afterwards.
        knob.setupWithParameter (nullptr, makeCodedStrip (c.frames, 20, 20, c.sideBySide), c.frames, 0, 0);
        knob.setFilmstrip (makeCodedStrip (c.frames, 20, 20, c.sideBySide), c.frames, c.sideBySide);
        knob.setKnobBounds (0, 0, 0, 0, 0);
        knob.setValue (c.value, juce::dontSendNotification);

        EXPECT_EQ (knob.getFrameIndex(), c.expected);
        // A 20-pixel frame at image scale 2 gives a 10-pixel knob.
        EXPECT_EQ (knob.getWidth(), 20 / c.imageScale);
        // Sampling the centre checks what is actually painted, not only the index the knob
        // reports.
        EXPECT_EQ (frameShownAt (knob, knob.getLocalBounds().getCentre()), c.expected);
    }
}

// The product's own strips: each value draws exactly its frame, pixel for pixel.
TEST (VorlanKnobDrawing, EmbeddedStripsShowTheSelectedFrame)
{
    // Frame sizes are those of the embedded images. Each strip stacks its frames vertically, which
    // the height check below confirms.
    struct Case { const char* name; const void* data; int size; int frames; int frameW; int frameH; };
    const Case cases[] = {
        { "knob_2", BinaryData::knob_2_png, BinaryData::knob_2_pngSize, 129, 274, 274 },
        { "knob_bipolar", BinaryData::knob_bipolar_png, BinaryData::knob_bipolar_pngSize, 129, 274, 274 },
        { "meter", BinaryData::meter_jpg, BinaryData::meter_jpgSize, 129, 668, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto strip = loadEmbedded (c.data, c.size);
        ASSERT_TRUE (strip.isValid());
        // A stacked strip is frames × frameH tall, for example 129 × 100 = 12900 for the meter.
        ASSERT_EQ (strip.getHeight(), c.frames * c.frameH);

        vorlan::VorlanKnob knob ("");
        knob.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
        knob.setupWithParameter (nullptr, strip, c.frames, 0, 0);
        // With imageScale left as constructed, the knob is exactly one frame in size at the
        // position passed to setup.
        ASSERT_EQ (knob.getBounds(), juce::Rectangle<int> (0, 0, c.frameW, c.frameH));

        // Uses the same trunc(value × 128) mapping as above. More than 99 % of the sampled pixels
        // must equal the expected frame.
        for (const auto& [value, frame] : { std::pair { 0.0, 0 }, { 0.5, 64 }, { 0.999, 127 }, { 1.0, 128 } })
        {
            knob.setValue (value, juce::dontSendNotification);
            const auto snapshot = knob.createComponentSnapshot (knob.getLocalBounds(), false, 1.0f);
            EXPECT_GT (shareOfFrame (snapshot, strip, c.frameW, c.frameH, frame), 0.99) << "value " << value;
        }

        // The meter follows the level it is given: a different level, a different frame.
        knob.setValue (0.25, juce::dontSendNotification);
        const auto quarter = knob.createComponentSnapshot (knob.getLocalBounds(), false, 1.0f);
        // 0.25 × 128 = 32, so the snapshot must match frame 32 and must not match the last frame.
        // A knob stuck on one frame would fail here.
        EXPECT_GT (shareOfFrame (quarter, strip, c.frameW, c.frameH, 32), 0.99);
        EXPECT_LT (shareOfFrame (quarter, strip, c.frameW, c.frameH, 128), 0.99);
    }
}

TEST (VorlanKnobDrawing, BoundsFollowImageScaleAndDisplayMode)
{
    // Five frames of 176 × 176, stacked.
    const auto strip = makeCodedStrip (5, 176, 176, false);

    vorlan::VorlanKnob scaled ("");
    scaled.imageScale = 2;
    scaled.setupWithParameter (nullptr, strip, 5, 10, 20);
    // 176 / 2 = 88 on each side, placed at the (10, 20) passed to setup.
    EXPECT_EQ (scaled.getBounds(), juce::Rectangle<int> (10, 20, 88, 88));

    // Odd sizes round halves away from zero: 137.5 -> 138.
    vorlan::VorlanKnob odd ("");
    odd.imageScale = 2;
    odd.setupWithParameter (nullptr, makeCodedStrip (2, 275, 275, false), 2, 0, 0);
    EXPECT_EQ (odd.getWidth(), 138);

    auto parameter = makeFloatParameter ("Mix", 1.0f);
    vorlan::VorlanKnob labelled ("");
    labelled.displayMode = vorlan::VorlanKnob::DisplayMode::label;
    labelled.imageScale = 2;
    labelled.setupWithParameter (parameter.get(), strip, 5, 0, 0);
    // In label mode the height adds a 16-pixel label to the scaled frame: (10 + 176) / 2 + 16 = 93
    // + 16 = 109.
    EXPECT_EQ (labelled.getBounds(), juce::Rectangle<int> (0, 0, 88, (int) ((10.0f + 176.0f) / 2.0f + 16.0f)));
    // The label starts at y = (176 + 6) / 2 = 91, spans the knob's 88-pixel width and is 16 pixels
    // tall.
    EXPECT_EQ (labelled.label.getBounds(), juce::Rectangle<int> (0, (176 + 6) / 2, 88, 16));
    EXPECT_TRUE (labelled.label.isVisible());
    // The filmstrip step sets the name last.
    EXPECT_EQ (labelled.label.getText(), "Mix");
}

// Zero image scale, zero frames, a null strip and an empty range: no crash, no NaN frame.
TEST (VorlanKnobDrawing, DegenerateSetupsDrawNothingOrFrameZero)
{
    // Four 10 × 10 frames, so the last frame index is 3.
    const auto strip = makeCodedStrip (4, 10, 10, false);

    vorlan::VorlanKnob zeroScale ("");
    // A zero image scale must not divide by zero. The knob keeps the frame's full 10-pixel width,
    // and value 1.0 still draws frame 3.
    zeroScale.imageScale = 0;
    zeroScale.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
    zeroScale.setupWithParameter (nullptr, strip, 4, 0, 0);
    EXPECT_EQ (zeroScale.getWidth(), 10);
    zeroScale.setValue (1.0);
    EXPECT_EQ (frameShownAt (zeroScale, { 5, 5 }), 3);
    // Switching to label mode after setup and laying out again must still paint without crashing;
    // the snapshot itself is not checked.
    zeroScale.displayMode = vorlan::VorlanKnob::DisplayMode::label;
    zeroScale.setKnobBounds (0, 0, 0, 0, 10);
    zeroScale.createComponentSnapshot (zeroScale.getLocalBounds());

    vorlan::VorlanKnob noFrames ("");
    noFrames.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
    // A frame count of zero is stored as given; with nothing to draw, the centre pixel decodes to
    // -1.
    noFrames.setupWithParameter (nullptr, strip, 0, 0, 0);
    EXPECT_EQ (noFrames.numFrames, 0);
    noFrames.setSize (10, 10);
    EXPECT_EQ (frameShownAt (noFrames, { 5, 5 }), -1);

    vorlan::VorlanKnob nullStrip ("");
    nullStrip.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
    // An invalid image passed with a 129-frame count is reduced to zero frames and a last frame of
    // 0, and painting it must not crash.
    nullStrip.setupWithParameter (nullptr, juce::Image(), 129, 0, 0);
    EXPECT_EQ (nullStrip.numFrames, 0);
    EXPECT_EQ (nullStrip.lastFrame, 0);
    nullStrip.setSize (10, 10);
    nullStrip.createComponentSnapshot (nullStrip.getLocalBounds());

    vorlan::VorlanKnob emptyRange ("");
    emptyRange.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
    emptyRange.setupWithParameter (nullptr, strip, 4, 0, 0);
    // Minimum and maximum of 0.5 leave a zero-width range. The frame index must come out as 0
    // rather than from a division by zero.
    emptyRange.setKnobRange (0.5, 0.5, 0.0);
    EXPECT_EQ (emptyRange.getFrameIndex(), 0);
    EXPECT_EQ (frameShownAt (emptyRange, { 5, 5 }), 0);
}

//==============================================================================
TEST (VorlanKnobBinding, BoundAndUnboundSetups)
{
    // Default 0.25, current value 0.75. The knob must take the current value and use the default
    // as its double-click value.
    auto parameter = makeFloatParameter ("Mix", 0.25f);
    parameter->setValue (0.75f);

    vorlan::VorlanKnob knob ("");
    knob.setupWithParameter (parameter.get(), makeCodedStrip (129, 10, 10, false), 129, 0, 0);
    EXPECT_NEAR (knob.getValue(), 0.75, 1e-6);
    EXPECT_TRUE (knob.lockable);
    EXPECT_TRUE (knob.valueEntryEnabled);
    EXPECT_TRUE (knob.randomLockEnabled);
    EXPECT_EQ (knob.getTooltip(), "Mix");
    // Value text comes from the parameter's getText with a 4-character limit.
    EXPECT_EQ (knob.getTextFromValue (0.42), parameter->getText (0.42f, 4));
    EXPECT_DOUBLE_EQ (knob.getDoubleClickReturnValue(), 0.25);

    vorlan::VorlanKnob meter ("");
    meter.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
    // Without a parameter the knob rests at 0.5 and offers no lock, entry or random lock. It shows
    // "na" for any value, reads any text as 0 and has no tooltip.
    meter.setupWithParameter (nullptr, makeCodedStrip (129, 10, 10, false), 129, 0, 0);
    EXPECT_DOUBLE_EQ (meter.getValue(), 0.5);
    EXPECT_FALSE (meter.lockable || meter.valueEntryEnabled || meter.randomLockEnabled);
    EXPECT_EQ (meter.getTextFromValue (0.3), "na");
    EXPECT_EQ (meter.getValueForText ("50"), 0.0f);
    EXPECT_TRUE (meter.getTooltip().isEmpty());

    // A bound knob in meter mode gets none of the menus either.
    vorlan::VorlanKnob boundMeter ("");
    boundMeter.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
    boundMeter.setupWithParameter (parameter.get(), makeCodedStrip (129, 10, 10, false), 129, 0, 0);
    EXPECT_FALSE (boundMeter.lockable);
}

//==============================================================================
// Drags, double-clicks and alt-clicks to the default and continuous wheel steps reach the
// parameter inside one gesture; a discrete wheel step comes without one.
TEST (VorlanKnobGestures, ValueChangesAndTheirGestures)
{
    TestWindow window;
    auto mix = makeFloatParameter ("Mix", 0.5f);
    // makePitchParameter supplies the discrete parameter used by the discrete wheel case.
    auto pitch = makePitchParameter();

    // Each case names an action on the knob and whether the parameter must see a begin/end gesture
    // around the value change. Only the discrete case uses the pitch parameter.
    struct Case { const char* what; bool discrete; std::function<void (vorlan::VorlanKnob&, Mouse&)> act; bool gesture; };
    const Case cases[] = {
        { "drag", false, [] (auto&, Mouse& m) { m.down ({ 20, 20 }, leftButton); m.drag ({ 20, 0 }, leftButton); m.drag ({ 20, -10 }, leftButton); m.up ({ 20, -10 }); }, true },
        { "double-click", false, [] (auto& k, Mouse& m) { m.down ({ 20, 20 }, leftButton); m.up ({ 20, 20 }); m.down ({ 20, 20 }, leftButton, 2);
                                                          // The second press carries a click count of 2, and
                                                          // mouseDoubleClick is also called directly with the
                                                          // same event, between press and release.
                                                          k.mouseDoubleClick (m.event ({ 20, 20 }, leftButton, 2)); m.up ({ 20, 20 }); }, true },
        { "alt-click", false, [] (auto&, Mouse& m) { m.down ({ 20, 20 }, leftButton | altKey); m.up ({ 20, 20 }, altKey); }, true },
        { "continuous wheel", false, [] (auto&, Mouse& m) { m.wheel (0.0f, 0.2f); }, true },
        { "discrete wheel", true, [] (auto&, Mouse& m) { m.wheel (0.0f, 0.2f); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The two parameters have different types, so the conditional operator needs both sides as
        // base-class references.
        juce::AudioProcessorParameter& parameter = c.discrete ? static_cast<juce::AudioProcessorParameter&> (*pitch) : *mix;
        // The start values make every action move the parameter. Mix starts at 0.9, away from its
        // 0.5 default; pitch starts at 0.0 so a step up changes it.
        parameter.setValue (c.discrete ? 0.0f : 0.9f);

        vorlan::VorlanKnob knob ("");
        knob.setupWithParameter (&parameter, makeCodedStrip (129, 40, 40, false), 129, 0, 0);
        window.addAndMakeVisible (knob);

        // The listener is attached to the knob and the recorder to the parameter, so the recorder
        // logs whatever reaches the parameter from the knob.
        WindowLikeSliderListener listener (parameter);
        GestureRecorder recorder;
        knob.addListener (&listener);
        parameter.addListener (&recorder);

        Mouse mouse (knob);
        c.act (knob, mouse);
        // The recorder is removed before the checks, so only events caused by the action are
        // counted.
        parameter.removeListener (&recorder);

        // With a gesture, the log must open with begin and close with end, with begins and ends
        // balanced. Without one, there must be a single value event and no begin.
        ASSERT_FALSE (recorder.events.empty());
        if (c.gesture)
        {
            EXPECT_EQ (recorder.events.front(), "begin");
            EXPECT_EQ (recorder.events.back(), "end");
            EXPECT_EQ (std::count (recorder.events.begin(), recorder.events.end(), "begin"),
                       std::count (recorder.events.begin(), recorder.events.end(), "end"));
            EXPECT_GE (std::count (recorder.events.begin(), recorder.events.end(), "value"), 1);
        }
        else
        {
            EXPECT_EQ (std::count (recorder.events.begin(), recorder.events.end(), "begin"), 0);
            EXPECT_EQ (std::count (recorder.events.begin(), recorder.events.end(), "value"), 1);
        }
        // Whatever the action, the parameter must end away from its start value.
        EXPECT_NE (parameter.getValue(), c.discrete ? 0.0f : 0.9f);
        // Detached here because the listener is destroyed before the knob at the end of this
        // iteration.
        knob.removeListener (&listener);
    }
}

TEST (VorlanKnobGestures, DoubleClickAndAltClickReturnToTheDefault)
{
    TestWindow window;
    auto mix = makeFloatParameter ("Mix", 0.3f);

    // leftButton | altKey selects an alt-click. -1 is only a marker that makes the branch below
    // call mouseDoubleClick directly.
    for (int mods : { leftButton | altKey, -1 })
    {
        mix->setValue (0.9f);
        vorlan::VorlanKnob knob ("");
        knob.setupWithParameter (mix.get(), makeCodedStrip (3, 40, 40, false), 3, 0, 0);
        window.addAndMakeVisible (knob);
        Mouse mouse (knob);
        if (mods > 0)
        {
            mouse.down ({ 20, 20 }, mods);
            mouse.up ({ 20, 20 }, altKey);
        }
        else
        {
            knob.mouseDoubleClick (mouse.event ({ 20, 20 }, leftButton, 2));
        }
        // Both paths must land on Mix's default of 0.3, not on 0.5.
        EXPECT_NEAR (knob.getValue(), 0.3, 1e-6);
    }

    // Unbound: alt-click returns to 0.5.
    vorlan::VorlanKnob unbound ("");
    unbound.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
    unbound.setupWithParameter (nullptr, makeCodedStrip (3, 40, 40, false), 3, 0, 0);
    window.addAndMakeVisible (unbound);
    unbound.setValue (0.9);
    Mouse mouse (unbound);
    mouse.down ({ 5, 5 }, leftButton | altKey);
    mouse.up ({ 5, 5 }, altKey);
    // 0.5 is the same unbound rest value that BoundAndUnboundSetups expects.
    EXPECT_DOUBLE_EQ (unbound.getValue(), 0.5);
}

TEST (VorlanKnobGestures, DragDirectionAndLeftHandedMode)
{
    TestWindow window;
    auto mix = makeFloatParameter ("Mix", 0.5f);

    // In left-handed mode the buttons swap: the right button turns the knob and the left one opens
    // the menu.
    struct Case { bool leftHanded; int button; bool turns; bool menu; };
    const Case cases[] = {
        { false, leftButton, true, false },
        { false, rightButton, false, true },
        { true, rightButton, true, false },
        { true, leftButton, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("left-handed ") + (c.leftHanded ? "on" : "off") + ", button " + juce::String (c.button));
        mix->setValue (0.5f);
        vorlan::VorlanKnob knob ("");
        knob.setupWithParameter (mix.get(), makeCodedStrip (129, 40, 40, false), 129, 0, 0);
        knob.leftHandedMouse = c.leftHanded;
        window.addAndMakeVisible (knob);

        Mouse mouse (knob);
        // The drag goes up 20 pixels and right 5. It must raise the value only when the button is
        // the turning one.
        mouse.down ({ 20, 20 }, c.button);
        mouse.drag ({ 20, 10 }, c.button);
        mouse.drag ({ 25, 0 }, c.button);
        mouse.up ({ 25, 0 });

        // Up and right both turn the knob up.
        if (c.turns)
            EXPECT_GT (knob.getValue(), 0.5);
        else
            EXPECT_NEAR (knob.getValue(), 0.5, 1e-6);

        // The menu enters its modal state at once (the test display may dismiss it soon after).
        EXPECT_EQ (openMenus() > 0, c.menu);
        // Closing the menu and waiting for it to go keeps it from counting in the next case's
        // openMenus() check.
        juce::PopupMenu::dismissAllActiveMenus();
        pumpUntil ([] { return openMenus() == 0; });
    }
}

TEST (VorlanKnobGestures, RightClickOnTheMeterDoesNothing)
{
    TestWindow window;
    vorlan::VorlanKnob meter ("");
    meter.displayMode = vorlan::VorlanKnob::DisplayMode::meter;
    meter.setupWithParameter (nullptr, makeCodedStrip (129, 40, 40, false), 129, 0, 0);
    window.addAndMakeVisible (meter);
    meter.setValue (0.2);

    Mouse mouse (meter);
    // A right press on an unbound meter must open no menu, and the right drag that follows must
    // not move it.
    mouse.down ({ 20, 20 }, rightButton);
    EXPECT_EQ (openMenus(), 0);
    mouse.drag ({ 20, 0 }, rightButton);
    mouse.up ({ 20, 0 });
    EXPECT_DOUBLE_EQ (meter.getValue(), 0.2);
}

//==============================================================================
TEST (VorlanKnobWheel, DiscreteSteppingWraps)
{
    auto pitch = makePitchParameter();

    // Pitch is discrete: each wheel event moves one resting value up or down and wraps at both
    // ends. Horizontal movement and the reversed flag both turn the step downward.
    struct Case { double start; float dx, dy; bool reversed; double expected; };
    const Case cases[] = {
        { 0.0, 0.0f, 0.2f, false, 0.501 }, // up one step (onto the middle choice)
        { 1.0, 0.0f, 0.2f, false, 0.0 },   // up at the maximum wraps to the minimum
        { 0.0, 0.0f, -0.2f, false, 1.0 },  // down at the minimum wraps to the maximum
        { 0.5, 0.3f, 0.0f, false, 0.0 },   // purely horizontal: steps down
        { 0.5, 0.0f, 0.2f, true, 0.0 },    // reversed wheel
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.start) + " dy " + juce::String (c.dy));
        vorlan::VorlanKnob knob ("");
        knob.setupWithParameter (pitch.get(), makeCodedStrip (3, 40, 40, false), 3, 0, 0);
        // As the window sets up its Pitch switch: it rests on 0, 0.501 and 1.
        knob.setKnobRange (0.0, 1.0, 0.501);
        knob.setValue (c.start, juce::dontSendNotification);
        Mouse mouse (knob);
        // The third argument marks the wheel as reversed, which flips the step, so "up" from 0.5
        // lands on 0.
        mouse.wheel (c.dx, c.dy, c.reversed);
        EXPECT_NEAR (knob.getValue(), c.expected, 1e-9);
    }
}

// A discrete parameter with one step cannot be stepped: no division by zero, value kept.
TEST (VorlanKnobWheel, OneStepDiscreteParameterIsLeftAlone)
{
    // A choice parameter with a single entry has no second value to step to.
    auto single = std::make_unique<vorlan::VorlanParameterChoice> (juce::ParameterID { "Single", 1 }, 0.0f,
                                                                    [] (const juce::String&, float) {},
                                                                    juce::StringArray { "only" }, true);
    vorlan::VorlanKnob knob ("");
    knob.setupWithParameter (single.get(), makeCodedStrip (3, 40, 40, false), 3, 0, 0);
    const auto before = knob.getValue();
    Mouse mouse (knob);
    // Wheels both ways; the value must stay finite and unchanged, and the frame index must stay
    // non-negative.
    mouse.wheel (0.0f, 0.5f);
    mouse.wheel (0.0f, -0.5f);
    EXPECT_TRUE (std::isfinite (knob.getValue()));
    EXPECT_EQ (knob.getValue(), before);
    EXPECT_GE (knob.getFrameIndex(), 0);
}

//==============================================================================
TEST (VorlanKnobValueEntry, ShiftClickOpensTheEntryWithTheParameterText)
{
    TestWindow window;
    auto mix = makeFloatParameter ("Mix", 0.5f);
    mix->setValue (0.42f);

    vorlan::VorlanKnob knob ("");
    // The entry bubble is placed in bubbleParent, so the bounds checked below are in window
    // coordinates.
    knob.bubbleParent = &window;
    knob.setupWithParameter (mix.get(), makeCodedStrip (129, 60, 60, false), 129, 100, 100);
    window.addAndMakeVisible (knob);

    Mouse mouse (knob);
    // Shift with the left button opens the entry instead of starting a drag.
    mouse.down ({ 30, 30 }, leftButton | shiftKey);
    mouse.up ({ 30, 30 }, shiftKey);

    ASSERT_NE (knob.valueEntryBubble, nullptr);
    auto& bubble = *knob.valueEntryBubble;
    // The entry starts with the parameter's text for its value, limited to 12 characters, and
    // fully selected so that typing replaces it.
    EXPECT_EQ (bubble.editor.getText(), mix->getText (mix->getValue(), 12));
    EXPECT_EQ (bubble.editor.getHighlightedRegion().getLength(), bubble.editor.getText().length());
    // The bubble sits 5 pixels below the knob: x = 100 - (60 - 60) / 2 = 100, y = 100 + 60 + 5 =
    // 165. It is as wide as the 60-pixel knob and 28 pixels tall.
    EXPECT_EQ (bubble.getBounds(), juce::Rectangle<int> (100 - (60 - 60) / 2, 100 + 60 + 5, 60, 28));
    // The bubble fades in; pumping the message loop lets the animation run.
    EXPECT_TRUE (pumpUntil ([&] { return bubble.getAlpha() >= 0.9f; }));
    EXPECT_TRUE (bubble.isVisible());
    // No drag started: the value is untouched.
    EXPECT_NEAR (mix->getValue(), 0.42f, 1e-6);

    // Escape: still open, closed once its 250 ms timer and the 300 ms fade have passed.
    bubble.textEditorEscapeKeyPressed (bubble.editor);
    EXPECT_TRUE (bubble.isVisible());
    EXPECT_TRUE (bubble.isTimerRunning());
    EXPECT_EQ (bubble.getTimerInterval(), 250);
    EXPECT_TRUE (pumpUntil ([&] { return ! bubble.isVisible() && bubble.getAlpha() == 0.0f; }));
}

// Return writes the parameter from the text (no gesture) and leaves the entry open with the
// parameter's own text; bad text keeps or clamps the value and never crashes.
TEST (VorlanKnobValueEntry, TypedValues)
{
    TestWindow window;
    auto mix = makeFloatParameter ("Mix", 0.5f);

    vorlan::VorlanKnob knob ("");
    knob.bubbleParent = &window;
    knob.setupWithParameter (mix.get(), makeCodedStrip (129, 60, 60, false), 129, 100, 100);
    window.addAndMakeVisible (knob);
    // showValueEntry opens the entry directly, without the shift-click.
    knob.showValueEntry();
    auto& bubble = *knob.valueEntryBubble;

    struct Case { const char* typed; float expected; };
    // The cases run in order on the same parameter, so the empty inputs keep the 0.33 set just
    // before them. "70" and "60" move the value away from 0, so the 0 after "twelve" and "nan"
    // must come from reading the text.
    const Case cases[] = {
        { "42", 0.42f },
        { "150", 1.0f },            // out of range: clamped
        { "-20", 0.0f },
        { "33 %", 0.33f },          // unit after the number
        { "  ", 0.33f },            // empty: unchanged
        { "", 0.33f },
        { "inf", 1.0f },
        { "1e30", 1.0f },           // huge: clamped
        { "70", 0.7f },
        { "twelve", 0.0f },         // plain text: the parameter reads it as 0
        { "60", 0.6f },
        { "nan", 0.0f },            // so does "nan"
    };

    // One recorder spans all cases, so a single gesture opened by any typed value would show up in
    // the count below.
    GestureRecorder recorder;
    mix->addListener (&recorder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        bubble.editor.setText (c.typed, false);
        bubble.textEditorReturnKeyPressed (bubble.editor);
        EXPECT_NEAR (mix->getValue(), c.expected, 1e-5);
        // After Return the entry shows the parameter's own text for the new value, fully selected
        // again.
        EXPECT_EQ (bubble.editor.getText(), mix->getText (mix->getValue(), 12));
        EXPECT_EQ (bubble.editor.getHighlightedRegion().getLength(), bubble.editor.getText().length());
        EXPECT_FALSE (std::isnan (mix->getValue()));
    }
    mix->removeListener (&recorder);
    EXPECT_EQ (std::count (recorder.events.begin(), recorder.events.end(), "begin"), 0);
    EXPECT_TRUE (bubble.isVisible());
}

TEST (VorlanKnobValueEntry, DraggingTheKnobClosesTheEntryAtOnce)
{
    TestWindow window;
    auto mix = makeFloatParameter ("Mix", 0.5f);

    vorlan::VorlanKnob knob ("");
    knob.bubbleParent = &window;
    knob.setupWithParameter (mix.get(), makeCodedStrip (129, 60, 60, false), 129, 100, 100);
    window.addAndMakeVisible (knob);
    knob.showValueEntry();
    auto& bubble = *knob.valueEntryBubble;
    // Waits until the entry has faded in, so hiding it below is a real change.
    ASSERT_TRUE (pumpUntil ([&] { return bubble.getAlpha() >= 0.9f; }));

    Mouse mouse (knob);
    mouse.down ({ 30, 30 }, leftButton);
    mouse.drag ({ 30, 20 }, leftButton);
    // The first drag step must hide the entry, before any timer or fade could run.
    EXPECT_FALSE (bubble.isVisible());
    mouse.up ({ 30, 20 });
}

// Typed label text (the label display mode) with garbage: no NaN reaches the value.
TEST (VorlanKnobValueEntry, LabelTextInDisplayModeZero)
{
    auto mix = makeFloatParameter ("Mix", 0.5f);
    vorlan::VorlanKnob knob ("");
    knob.displayMode = vorlan::VorlanKnob::DisplayMode::label;
    knob.setupWithParameter (mix.get(), makeCodedStrip (129, 60, 60, false), 129, 0, 0);

    // sendNotificationSync makes the label change reach the knob before the next line runs. "25"
    // maps to 0.25, and the label then shows the knob's own text for that value.
    knob.label.setText ("25", juce::sendNotificationSync);
    EXPECT_NEAR (knob.getValue(), 0.25, 1e-6);
    EXPECT_EQ (knob.label.getText(), knob.getTextFromValue (knob.getValue()));
    // Typed "nan" must leave a finite value.
    knob.label.setText ("nan", juce::sendNotificationSync);
    EXPECT_TRUE (std::isfinite (knob.getValue()));
}

//==============================================================================
TEST (VorlanKnobMenu, ContextMenuItems)
{
    auto mix = makeFloatParameter ("Mix", 0.5f);
    vorlan::VorlanKnob knob ("");
    knob.setupWithParameter (mix.get(), makeCodedStrip (3, 20, 20, false), 3, 0, 0);

    // Each showContextMenu call rebuilds contextMenu, which the test then reads item by item.
    knob.showContextMenu();
    auto top = itemsOf (knob.contextMenu);
    // The top level holds Edit Value (id 8), a separator and the Parameter Lock sub-menu. The MIDI
    // Learn sub-menu only appears once midiLearnEnabled is set below.
    ASSERT_EQ (top.size(), 3u);
    EXPECT_EQ (top[0].id, 8);
    EXPECT_EQ (top[0].text, "Edit Value");
    EXPECT_TRUE (top[1].separator);
    EXPECT_TRUE (top[2].hasSubMenu);
    EXPECT_EQ (top[2].text, "Parameter Lock");

    struct Case { bool locked; int firstId; const char* firstText; };
    // The first lock entry follows the lock state: Lock (1) when unlocked, Unlock (2) when locked,
    // with an icon in both cases. Lock All (3) and Unlock All (4) follow a separator.
    for (const auto& c : { Case { false, 1, "Lock" }, Case { true, 2, "Unlock" } })
    {
        knob.locked = c.locked;
        knob.showContextMenu();
        const auto* lockMenu = subMenuNamed (knob.contextMenu, "Parameter Lock");
        ASSERT_NE (lockMenu, nullptr);
        const auto items = itemsOf (*lockMenu);
        ASSERT_EQ (items.size(), 4u);
        EXPECT_EQ (items[0].id, c.firstId);
        EXPECT_EQ (items[0].text, c.firstText);
        EXPECT_TRUE (items[0].hasIcon);
        EXPECT_TRUE (items[1].separator);
        EXPECT_EQ (items[2].id, 3);
        EXPECT_EQ (items[2].text, "Lock All");
        EXPECT_EQ (items[3].id, 4);
        EXPECT_EQ (items[3].text, "Unlock All");
    }

    // The MIDI learn sub-menu by learn state.
    knob.midiLearnEnabled = true;
    // learnState 0 offers Learn (5). State 1 shows a disabled "Learning..." and an enabled Stop
    // Learning (6). State 2 offers Remove (7), naming the learned controller.
    struct LearnCase { int state; std::vector<std::pair<int, juce::String>> items; std::vector<bool> enabled; };
    const LearnCase learnCases[] = {
        { 0, { { 5, "Learn..." } }, { true } },
        { 1, { { 5, "Learning..." }, { 6, "Stop Learning" } }, { false, true } },
        { 2, { { 7, "Remove CC(64)" } }, { true } },
    };
    // Controller 64 must appear in the remove item's text.
    knob.learnedController = 64;
    for (const auto& c : learnCases)
    {
        knob.learnState = c.state;
        knob.showContextMenu();
        const auto* learn = subMenuNamed (knob.contextMenu, "MIDI Learn");
        ASSERT_NE (learn, nullptr);
        const auto items = itemsOf (*learn);
        ASSERT_EQ (items.size(), c.items.size());
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ (items[i].id, c.items[i].first);
            EXPECT_EQ (items[i].text, c.items[i].second);
            EXPECT_EQ (items[i].enabled, c.enabled[i]);
        }
    }
}

TEST (VorlanKnobMenu, ResultsChangeStateAndBroadcast)
{
    TestWindow window;
    auto mix = makeFloatParameter ("Mix", 0.5f);
    vorlan::VorlanKnob knob ("");
    knob.setupWithParameter (mix.get(), makeCodedStrip (3, 20, 20, false), 3, 10, 10);
    window.addAndMakeVisible (knob);
    // The lock icon is a separate child of the window, so the test adds and positions it itself.
    window.addChildComponent (knob.lockIcon);
    knob.lockIcon.setBounds (12, 12, 13, 13);

    MessageRecorder recorder;
    knob.addActionListener (&recorder);

    struct Case { int id; const char* message; bool locked; bool iconVisible; int learnState; };
    // The cases run in order on one knob. Lock (1) and Lock All (3) set both locks and show the
    // icon; Unlock (2) and Unlock All (4) clear them. Learn (5) moves to learnState 1, and Stop
    // (6) and Remove (7) return it to 0.
    const Case cases[] = {
        { 1, "LockParameterUpdate", true, true, 0 },
        { 3, "LockParameterAll", true, true, 0 },
        { 2, "LockParameterUpdate", false, false, 0 },
        { 4, "unLockParameterAll", false, false, 0 },
        { 5, "midiLearning", false, false, 1 },
        { 6, "midiLearnCancel", false, false, 0 },
        { 7, "removeMidiLearned", false, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        recorder.messages.clear();
        // handleMenuResult applies a menu id as if it had been chosen from the menu.
        knob.handleMenuResult (c.id);
        EXPECT_EQ (knob.locked, c.locked);
        EXPECT_EQ (knob.randomLocked, c.locked);
        EXPECT_EQ (knob.lockIcon.isVisible(), c.iconVisible);
        EXPECT_EQ (knob.learnState, c.learnState);
        // Messages arrive asynchronously: wait for the first, then drain the queue so that a
        // duplicate would be counted too.
        ASSERT_TRUE (pumpUntil ([&] { return recorder.messages.size() > 0; }));
        ASSERT_TRUE (pumpPendingMessages()); // a second message would have arrived by now
        EXPECT_EQ (recorder.messages, juce::StringArray (c.message));
    }
    // Remove (7) also sets controllerRemoved.
    EXPECT_TRUE (knob.controllerRemoved);

    // Edit Value opens the text entry.
    knob.handleMenuResult (8);
    // Edit Value (8) must open the entry bubble.
    EXPECT_NE (knob.valueEntryBubble, nullptr);
    knob.removeActionListener (&recorder);
}

// A right click on a bound knob really opens a menu (asynchronously, with the knob's
// look-and-feel), and a menu outliving its knob does no harm.
TEST (VorlanKnobMenu, RightClickOpensTheMenuAndSurvivesTheKnob)
{
    TestWindow window;
    auto mix = makeFloatParameter ("Mix", 0.5f);
    // Declared outside the block so that it outlives the knob and its still-open menu.
    juce::LookAndFeel_V4 lookAndFeel;
    {
        vorlan::VorlanKnob knob ("");
        knob.setupWithParameter (mix.get(), makeCodedStrip (3, 20, 20, false), 3, 10, 10);
        window.addAndMakeVisible (knob);
        knob.setLookAndFeel (&lookAndFeel);

        Mouse mouse (knob);
        mouse.down ({ 10, 10 }, rightButton);
        mouse.up ({ 10, 10 });
        EXPECT_TRUE (pumpUntil ([] { return openMenus() > 0; }));
        // The knob drops its look-and-feel and is destroyed at the end of the block while its menu
        // is still open.
        knob.setLookAndFeel (nullptr);
    }
    juce::PopupMenu::dismissAllActiveMenus();
    // The dismissed menu's callback, which finds no knob, is delivered as a message.
    ASSERT_TRUE (pumpPendingMessages());
    EXPECT_EQ (openMenus(), 0);
}

TEST (VorlanKnobLock, IconFollowsLockAndVisibility)
{
    TestWindow window;
    auto mix = makeFloatParameter ("Mix", 0.5f);
    vorlan::VorlanKnob knob ("");
    knob.setupWithParameter (mix.get(), makeCodedStrip (3, 40, 40, false), 3, 50, 50);
    window.addAndMakeVisible (knob);
    // The icon is a sibling of the knob. The test gives it the knob's lock image and places it 2
    // pixels inside the knob's top-left corner, on top of it.
    window.addChildComponent (knob.lockIcon);
    knob.lockIcon.setImage (knob.lockImage);
    knob.lockIcon.setBounds (52, 52, 13, 13);
    knob.lockIcon.setAlwaysOnTop (true);

    // Counts pixels brighter than 0.5 in the icon's 13 × 13 square of a window snapshot, so a
    // visible icon changes the count.
    const auto iconPixels = [&] {
        const auto shot = window.createComponentSnapshot ({ 52, 52, 13, 13 }, false, 1.0f);
        int lit = 0;
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x)
                lit += shot.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
        return lit;
    };
    // The coded strip's frame 0 is green here, which is bright too: compare against it.
    const auto unlockedPixels = iconPixels();

    knob.setLocked (true);
    EXPECT_TRUE (knob.lockIcon.isVisible());
    EXPECT_NE (iconPixels(), unlockedPixels);

    // Hiding the locked knob must hide its icon, and showing the knob must bring the icon back.
    knob.setVisible (false);
    EXPECT_FALSE (knob.lockIcon.isVisible());
    knob.setVisible (true);
    EXPECT_TRUE (knob.lockIcon.isVisible());

    knob.setLocked (false);
    EXPECT_FALSE (knob.lockIcon.isVisible());
    // Once unlocked, the square must count the same as before locking.
    EXPECT_EQ (iconPixels(), unlockedPixels);

    // Not lockable: the icon stays hidden, the random lock still follows.
    knob.lockable = false;
    knob.setLocked (true);
    EXPECT_FALSE (knob.lockIcon.isVisible());
    EXPECT_FALSE (knob.locked);
    EXPECT_TRUE (knob.randomLocked);
}

//==============================================================================
TEST (VorlanKnobDisplay, ValueBubbleFadesInAndOut)
{
    TestWindow window;
    auto mix = makeFloatParameter ("Mix", 0.5f);
    vorlan::VorlanKnob knob ("");
    // In valueBubble mode a left press shows the bubble with the value text at y = 100 + 60 + 5 =
    // 165, just below the knob.
    knob.displayMode = vorlan::VorlanKnob::DisplayMode::valueBubble;
    knob.bubbleParent = &window;
    knob.setupWithParameter (mix.get(), makeCodedStrip (129, 60, 60, false), 129, 100, 100);
    window.addAndMakeVisible (knob);

    Mouse mouse (knob);
    mouse.down ({ 30, 30 }, leftButton);
    ASSERT_NE (knob.valueBubble, nullptr);
    auto& bubble = *knob.valueBubble;
    EXPECT_EQ (bubble.text, knob.getTextFromValue (knob.getValue()));
    EXPECT_EQ (bubble.getY(), 100 + 60 + 5);
    EXPECT_TRUE (pumpUntil ([&] { return bubble.getAlpha() >= 0.9f; }));
    // The text must follow the value while dragging.
    mouse.drag ({ 30, 10 }, leftButton);
    EXPECT_EQ (bubble.text, knob.getTextFromValue (knob.getValue()));
    mouse.up ({ 30, 10 });

    // Hidden 500 ms after the release plus the 300 ms fade.
    EXPECT_TRUE (bubble.isVisible());
    EXPECT_TRUE (bubble.isTimerRunning());
    EXPECT_EQ (bubble.getTimerInterval(), 500);
    EXPECT_TRUE (pumpUntil ([&] { return bubble.getAlpha() == 0.0f && ! bubble.isVisible(); }));

    // A wheel step shows it again.
    mouse.wheel (0.0f, 0.1f);
    EXPECT_TRUE (pumpUntil ([&] { return bubble.getAlpha() >= 0.9f; }));
}

TEST (VorlanKnobDisplay, PopupIsDeletedAfterRelease)
{
    TestWindow window;
    auto mix = makeFloatParameter ("Mix", 0.5f);
    vorlan::VorlanKnob knob ("");
    // In popup mode the display is created in the window and reached through popupDisplay.
    knob.displayMode = vorlan::VorlanKnob::DisplayMode::popup;
    knob.bubbleParent = &window;
    knob.setupWithParameter (mix.get(), makeCodedStrip (129, 60, 60, false), 129, 100, 100);
    window.addAndMakeVisible (knob);

    Mouse mouse (knob);
    mouse.down ({ 30, 30 }, leftButton);
    ASSERT_NE (knob.popupDisplay, nullptr);
    EXPECT_EQ (knob.popupDisplay->getParentComponent(), &window);
    EXPECT_EQ (knob.popupDisplay->text, knob.getTextFromValue (knob.getValue()));
    mouse.up ({ 30, 30 });
    // Deleted by its own timer, 500 ms after the release.
    ASSERT_NE (knob.popupDisplay, nullptr);
    EXPECT_TRUE (knob.popupDisplay->isTimerRunning());
    EXPECT_EQ (knob.popupDisplay->getTimerInterval(), 500);
    // The popup goes away by itself, and popupDisplay must read null afterwards.
    EXPECT_TRUE (pumpUntil ([&] { return knob.popupDisplay == nullptr; }));
}

// The bubbles are created and updated without a parent, and hiding one that is not on
// screen leaves it ready to appear again.
TEST (VorlanKnobDisplay, BubbleWithoutParentRecovers)
{
    auto mix = makeFloatParameter ("Mix", 0.5f);
    vorlan::VorlanKnob knob ("");
    knob.displayMode = vorlan::VorlanKnob::DisplayMode::valueBubble;
    knob.setupWithParameter (mix.get(), makeCodedStrip (129, 60, 60, false), 129, 0, 0);
    // No bubbleParent is set here, yet the bubble must still be created.
    knob.showValueBubble();
    ASSERT_NE (knob.valueBubble, nullptr);
    // Ending the fade-in at once and calling timerCallback directly replaces waiting on a message
    // loop.
    knob.valueBubble->animator.cancelAnimation (knob.valueBubble.get(), true);
    EXPECT_GT (knob.valueBubble->getAlpha(), 0.9f);
    knob.valueBubble->timerCallback();
    // The timer tick takes the bubble to alpha 0, and the next show must make it visible again.
    EXPECT_EQ (knob.valueBubble->getAlpha(), 0.0f);
    knob.showValueBubble();
    EXPECT_TRUE (knob.valueBubble->isVisible());
}

TEST (VorlanKnobDisplay, LabelShowsValueWhileHovered)
{
    TestWindow window;
    auto mix = makeFloatParameter ("Mix", 0.5f);
    vorlan::VorlanKnob knob ("");
    // In label mode the label shows the parameter name until the knob is moved, then shows the
    // value text.
    knob.displayMode = vorlan::VorlanKnob::DisplayMode::label;
    knob.setupWithParameter (mix.get(), makeCodedStrip (129, 60, 60, false), 129, 0, 0);
    window.addAndMakeVisible (knob);
    EXPECT_EQ (knob.label.getText(), "Mix");

    Mouse mouse (knob);
    mouse.down ({ 30, 30 }, leftButton);
    mouse.drag ({ 30, 10 }, leftButton);
    EXPECT_EQ (knob.label.getText(), knob.getTextFromValue (knob.getValue()));
    mouse.up ({ 30, 10 });
    // The exit event is sent directly, at a point outside the knob.
    knob.mouseExit (mouse.event ({ 300, 300 }, 0));
    // The label's timer (450 ms after the exit) has ticked once a longer one has.
    ASSERT_TRUE (pumpUntilTimerTicks (600));
    // The last value text stays.
    EXPECT_EQ (knob.label.getText(), knob.getTextFromValue (knob.getValue()));
}

// Input on a knob with no parameter does nothing harmful.
TEST (VorlanKnobBinding, UnboundKnobIgnoresEntryAndMenus)
{
    TestWindow window;
    vorlan::VorlanKnob knob ("");
    // Shift-click, right-click, showValueEntry, Edit Value and a wheel step on an unbound knob
    // must open nothing and keep the value finite.
    knob.setupWithParameter (nullptr, makeCodedStrip (129, 40, 40, false), 129, 0, 0);
    window.addAndMakeVisible (knob);
    Mouse mouse (knob);
    mouse.down ({ 20, 20 }, leftButton | shiftKey);
    mouse.up ({ 20, 20 }, shiftKey);
    mouse.down ({ 20, 20 }, rightButton);
    EXPECT_EQ (openMenus(), 0);
    mouse.up ({ 20, 20 });
    knob.showValueEntry();
    knob.handleMenuResult (8);
    // Neither showValueEntry nor Edit Value may create an entry bubble without a parameter.
    EXPECT_EQ (knob.valueEntryBubble, nullptr);
    mouse.wheel (0.0f, 0.3f);
    EXPECT_TRUE (std::isfinite (knob.getValue()));
}

// The bubbles take their colours from the knob's look-and-feel.
TEST (VorlanKnobDisplay, BubbleColoursComeFromTheLookAndFeel)
{
    TestWindow window;
    // A VorlanLookAndFeel is set on the knob, so the bubble's fill and text colours come from it.
    vorlan::VorlanLookAndFeel lookAndFeel;
    auto mix = makeFloatParameter ("Mix", 0.5f);
    vorlan::VorlanKnob knob ("");
    knob.setLookAndFeel (&lookAndFeel);
    knob.displayMode = vorlan::VorlanKnob::DisplayMode::valueBubble;
    knob.bubbleParent = &window;
    knob.setupWithParameter (mix.get(), makeCodedStrip (129, 60, 60, false), 129, 100, 100);
    window.addAndMakeVisible (knob);

    knob.showValueBubble();
    auto& bubble = *knob.valueBubble;
    const auto shot = bubble.createComponentSnapshot (bubble.getLocalBounds(), false, 1.0f);
    const auto fill = shot.getPixelAt (5, bubble.getHeight() / 2);
    EXPECT_EQ (fill.getAlpha(), 0xf2);
    EXPECT_NEAR (fill.getRed(), 0xd2, 2); // premultiplied storage rounds
    // Some dark text in the middle.
    int dark = 0;
    // Any pixel in the middle row darker than 0.4 brightness counts as text.
    for (int x = 0; x < shot.getWidth(); ++x)
        dark += shot.getPixelAt (x, shot.getHeight() / 2).getBrightness() < 0.4f ? 1 : 0;
    EXPECT_GT (dark, 0);
    knob.setLookAndFeel (nullptr);
}

// A parameter that reads a text as NaN keeps its value (NaN would reach the host and the
// parameter would fall to the bottom of its range).
TEST (VorlanKnobValueEntry, TextReadAsNaNKeepsTheValue)
{
    // A float parameter whose getValueForText returns NaN for any text.
    struct NaNReader : vorlan::VorlanParameterFloat
    {
        NaNReader() : vorlan::VorlanParameterFloat (juce::ParameterID { "Odd", 1 }, 0.5f, [] (const juce::String&, float) {}, 0, false, 0.0f, 1.0f) {}
        float getValueForText (const juce::String&) const override { return std::numeric_limits<float>::quiet_NaN(); }
    };

    NaNReader parameter;
    parameter.setValue (0.6f);
    vorlan::VorlanKnob knob ("");
    knob.displayMode = vorlan::VorlanKnob::DisplayMode::label;
    knob.setupWithParameter (&parameter, makeCodedStrip (129, 60, 60, false), 129, 0, 0);
    knob.showValueEntry();
    // Return with the parameter reading NaN must leave the earlier 0.6 in place.
    knob.valueEntryBubble->editor.setText ("50", false);
    knob.valueEntryBubble->textEditorReturnKeyPressed (knob.valueEntryBubble->editor);
    EXPECT_NEAR (parameter.getValue(), 0.6f, 1e-6);

    // Typing into the label must keep the value at 0.6 too.
    knob.label.setText ("50", juce::sendNotificationSync);
    EXPECT_NEAR (knob.getValue(), 0.6, 1e-6);
}

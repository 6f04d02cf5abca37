/*
 * Drives VorlanButton on its own inside a TestWindow. Each button gets two solid images of clearly
 * different colours for its off and on faces, so the centre pixel of a snapshot tells which face
 * is drawn. Mouse sends presses, releases and wheel moves, ClickCounter counts listener callbacks,
 * and the pump helpers run the message loop until posted messages or timers have run. The cases
 * cover action buttons made by setup, parameter-bound switches made by setupWithParameter, image
 * scaling and lock icon placement, the wheel, the lock menu and its results, momentary mode and
 * key handling.
 */
#include "VorlanButton.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using namespace widgettest;

namespace
{
// Off is red and on is green, far apart, so an exact match on the centre pixel cannot confuse the
// two faces.
const juce::Colour offColour (0xffcc2020);
const juce::Colour onColour (0xff20cc20);

// Default 52 x 52, so at image scale 2 the button becomes 26 x 26.
juce::Image solid (juce::Colour c, int w = 52, int h = 52)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), c);
    return image;
}

juce::Colour shownColour (vorlan::VorlanButton& button)
{
    // Children are left out of the snapshot (false), so a lock icon held by the button cannot
    // change the centre pixel.
    const auto shot = button.createComponentSnapshot (button.getLocalBounds(), false, 1.0f);
    return shot.getPixelAt (shot.getWidth() / 2, shot.getHeight() / 2);
}

// Counts every buttonClicked call, which is how the cases tell a real click from a state change
// made some other way.
struct ClickCounter : juce::Button::Listener
{
    void buttonClicked (juce::Button*) override { ++clicks; }
    int clicks = 0;
};
} // namespace

// An action button clicks on the press itself and shows its on face; the release leaves the face
// on until the flash timer ends it, and the timer's end adds no second click.
TEST (VorlanButton, ActionButtonFlashesAndClicksOnPress)
{
    TestWindow window;
    ClickCounter counter;
    vorlan::VorlanButton button;
    window.addAndMakeVisible (button);
    button.setup (solid (offColour), solid (onColour), 10, 10, &counter);
    button.setImageScale (2);
    EXPECT_EQ (shownColour (button), offColour);

    Mouse mouse (button);
    mouse.down ({ 5, 5 }, leftButton);
    EXPECT_EQ (counter.clicks, 1);
    EXPECT_EQ (shownColour (button), onColour);
    mouse.up ({ 5, 5 });
    // The release leaves the flash on, for its timer to end.
    EXPECT_EQ (shownColour (button), onColour);
    EXPECT_TRUE (button.isTimerRunning());
    // pumpUntil runs the message loop until the condition holds or gives up, so the timer can fire
    // and repaint.
    EXPECT_TRUE (pumpUntil ([&] { return shownColour (button) == offColour; }));
    EXPECT_FALSE (button.isTimerRunning());
    EXPECT_EQ (counter.clicks, 1);
}

// Binding to a parameter makes the button lockable and takes the parameter's name as its tooltip.
TEST (VorlanButton, BoundToggleFlipsOnPressAndShowsItsState)
{
    TestWindow window;
    auto param = makeBoolParameter ("MidSide", false);
    ClickCounter counter;
    vorlan::VorlanButton button;
    window.addAndMakeVisible (button);
    button.setupWithParameter (param.get(), solid (offColour), solid (onColour), 10, 10);
    button.addListeners (&counter, nullptr);
    EXPECT_TRUE (button.lockable);
    EXPECT_EQ (button.getTooltip(), "MidSide");
    EXPECT_EQ (shownColour (button), offColour);

    Mouse mouse (button);
    mouse.down ({ 5, 5 }, leftButton);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (counter.clicks, 1);
    EXPECT_EQ (shownColour (button), onColour);
    mouse.up ({ 5, 5 });
    // A switch keeps its state after the release (no flash timer).
    EXPECT_FALSE (button.isTimerRunning());
    // Running posted messages after the release must not undo the state set on the press.
    ASSERT_TRUE (pumpPendingMessages());
    EXPECT_TRUE (button.getToggleState());

    // The refresh copies the parameter into the button without a click.
    param->setValue (0.0f);
    button.updateFromParameter();
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (shownColour (button), offColour);
    EXPECT_EQ (counter.clicks, 1);
}

TEST (VorlanButton, ImageScaleAndLockIconPlacement)
{
    TestWindow window;
    auto param = makeBoolParameter ("Diffusion", false);
    vorlan::VorlanButton button;
    window.addAndMakeVisible (button);
    // Position (40, 30) with 52 x 52 images at scale 2 gives 26 x 26 bounds; the lock icon goes to
    // the button's parent, 2 px inside the button's corner, and stays hidden while unlocked.
    button.setupWithParameter (param.get(), solid (offColour), solid (onColour), 40, 30);
    button.setImageScale (2);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (40, 30, 26, 26));
    EXPECT_EQ (button.lockIcon.getParentComponent(), &window);
    EXPECT_EQ (button.lockIcon.getBounds(), juce::Rectangle<int> (42, 32, 13, 13));
    EXPECT_FALSE (button.lockIcon.isVisible());

    // Factors outside 1..3 count as 1; a button without a parent holds the icon itself.
    vorlan::VorlanButton loose;
    // With no parent the lock icon is the button's own child, at (2, 2) in its local coordinates;
    // a null parameter leaves the button not lockable.
    loose.setupWithParameter (nullptr, solid (offColour, 30, 20), solid (onColour, 30, 20), 0, 0);
    // 7 lies outside 1..3, so the scale falls back to 1 and the bounds equal the 30 x 20 image.
    loose.setImageScale (7);
    EXPECT_EQ (loose.imageScale, 1);
    EXPECT_EQ (loose.getBounds(), juce::Rectangle<int> (0, 0, 30, 20));
    EXPECT_EQ (loose.lockIcon.getParentComponent(), &loose);
    EXPECT_EQ (loose.lockIcon.getBounds(), juce::Rectangle<int> (2, 2, 13, 13));
    EXPECT_FALSE (loose.lockable);

    // An invalid image gives a 0 x 0 button that paints nothing.
    vorlan::VorlanButton empty;
    empty.setupWithParameter (nullptr, juce::Image(), juce::Image(), 5, 5);
    empty.setImageScale (2);
    EXPECT_EQ (empty.getWidth(), 0);
}

// Only a button bound to a parameter turns on the wheel; action buttons ignore it (scrolling
// over Randomize must not rewrite the parameters).
TEST (VorlanButton, WheelTogglesSwitchesOnly)
{
    TestWindow window;
    // The steps run in order on the same buttons, so expected states and clicks are cumulative;
    // per the table a move of 0.02 acts while one of 0.01 does not, and negative dx acts like
    // positive dy.
    struct Step { float dx, dy; bool expectedState; int expectedClicks; };
    const Step steps[] = {
        { 0.0f, 0.2f, true, 1 },      // up: on, one click
        { 0.0f, 0.2f, true, 1 },      // up again: nothing
        { 0.0f, 0.01f, true, 1 },     // too small
        { 0.0f, -0.2f, false, 2 },    // down: off, another click
        { -0.02f, 0.0f, true, 3 },    // left counts as up
        { 0.02f, 0.0f, false, 4 },    // right counts as down
        { 0.01f, -0.01f, false, 4 },  // too small both ways
    };

    auto param = makeBoolParameter ("MidSide", false);
    ClickCounter switchClicks;
    vorlan::VorlanButton toggle;
    window.addAndMakeVisible (toggle);
    toggle.setupWithParameter (param.get(), solid (offColour), solid (onColour), 0, 0);
    toggle.addListeners (&switchClicks, nullptr);

    ClickCounter actionClicks;
    vorlan::VorlanButton action;
    window.addAndMakeVisible (action);
    action.setup (solid (offColour), solid (onColour), 100, 0, &actionClicks);

    // An unbound button that toggles on click (the news button) runs an action too.
    ClickCounter newsClicks;
    vorlan::VorlanButton news;
    window.addAndMakeVisible (news);
    // The news button toggles on click yet, having no parameter, must ignore the wheel like any
    // action button.
    news.setup (solid (offColour), solid (onColour), 200, 0, &newsClicks);
    news.setClickingTogglesState (true);

    Mouse toggleMouse (toggle);
    Mouse actionMouse (action);
    Mouse newsMouse (news);
    for (const auto& s : steps)
    {
        // Labels each failure with the wheel deltas of its step.
        SCOPED_TRACE (juce::String (s.dx) + ", " + juce::String (s.dy));
        toggleMouse.wheel (s.dx, s.dy);
        EXPECT_EQ (toggle.getToggleState(), s.expectedState);
        EXPECT_EQ (switchClicks.clicks, s.expectedClicks);

        actionMouse.wheel (s.dx, s.dy);
        EXPECT_FALSE (action.getToggleState());
        EXPECT_EQ (actionClicks.clicks, 0);

        newsMouse.wheel (s.dx, s.dy);
        EXPECT_FALSE (news.getToggleState());
        EXPECT_EQ (newsClicks.clicks, 0);
    }
}

TEST (VorlanButton, LockMenuByButtonAndHand)
{
    TestWindow window;
    auto param = makeBoolParameter ("MidSide", false);

    // Right-handed, a right press or a ctrl-left press opens the lock menu and a plain left press
    // clicks; left-handed, the two buttons swap.
    struct Case { bool leftHanded; int mods; bool menu; bool click; };
    const Case cases[] = {
        { false, leftButton, false, true },
        { false, rightButton, true, false },
        { false, leftButton | ctrlKey, true, false },
        { true, leftButton, true, false },
        { true, rightButton, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mods) + (c.leftHanded ? " left-handed" : ""));
        ClickCounter counter;
        vorlan::VorlanButton button;
        // A fresh button per case, on the shared parameter, so one case's click cannot carry
        // listener state into the next.
        window.addAndMakeVisible (button);
        button.setupWithParameter (param.get(), solid (offColour), solid (onColour), 0, 0);
        button.addListeners (&counter, nullptr);
        button.leftHandedMouse = c.leftHanded;

        Mouse mouse (button);
        mouse.down ({ 5, 5 }, c.mods);
        mouse.up ({ 5, 5 });
        EXPECT_EQ (openMenus() > 0, c.menu);
        EXPECT_EQ (counter.clicks, c.click ? 1 : 0);
        // Menus are dismissed and the loop waits for them to close, so the next case's menu count
        // starts at zero.
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (pumpUntil ([] { return openMenus() == 0; }));
    }

    // Not lockable: a right click does nothing at all.
    ClickCounter counter;
    vorlan::VorlanButton action;
    window.addAndMakeVisible (action);
    action.setup (solid (offColour), solid (onColour), 0, 0, &counter);
    Mouse mouse (action);
    mouse.down ({ 5, 5 }, rightButton);
    mouse.up ({ 5, 5 });
    EXPECT_EQ (openMenus(), 0);
    EXPECT_EQ (counter.clicks, 0);
    EXPECT_FALSE (action.getToggleState());
}

TEST (VorlanButton, LockMenuItemsAndResults)
{
    TestWindow window;
    auto param = makeBoolParameter ("MidSide", false);
    vorlan::VorlanButton button;
    window.addAndMakeVisible (button);
    button.setupWithParameter (param.get(), solid (offColour), solid (onColour), 20, 20);
    button.setImageScale (2);
    MessageRecorder recorder;
    button.addListeners (nullptr, &recorder);

    for (bool locked : { false, true })
    {
        // The first menu item depends on the lock state: id 1 "Lock" when unlocked, id 2 "Unlock"
        // when locked; ids 3 and 4 always follow a separator, recorded here as -1.
        button.locked = locked;
        Mouse mouse (button);
        mouse.down ({ 5, 5 }, rightButton);
        mouse.up ({ 5, 5 });
        std::vector<std::pair<int, juce::String>> items;
        // lockMenu still holds the last menu built, so its items can be read after the press.
        for (juce::PopupMenu::MenuItemIterator it (button.lockMenu); it.next();)
            items.emplace_back (it.getItem().isSeparator ? -1 : it.getItem().itemID, it.getItem().text);
        const std::vector<std::pair<int, juce::String>> expected {
            { locked ? 2 : 1, locked ? "Unlock" : "Lock" }, { -1, "" }, { 3, "Lock All" }, { 4, "Unlock All" }
        };
        EXPECT_EQ (items, expected);
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (pumpUntil ([] { return openMenus() == 0; }));
    }

    // The results run in order on one button: 1 and 3 lock and show the icon, 2 and 4 unlock and
    // hide it, and 0, a dismissed menu, changes nothing and sends no message.
    struct Case { int result; bool locked; bool icon; const char* message; };
    const Case cases[] = {
        { 1, true, true, "LockParameterUpdate" },
        { 3, true, true, "LockParameterAll" },
        { 2, false, false, "LockParameterUpdate" },
        { 4, false, false, "unLockParameterAll" },
        { 0, false, false, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        recorder.messages.clear();
        button.lockMenuCallback (c.result);
        EXPECT_EQ (button.locked, c.locked);
        EXPECT_EQ (button.lockIcon.isVisible(), c.icon);
        // Action messages are posted, not sent at once, so the queue must be run before the
        // recorder is read.
        ASSERT_TRUE (pumpPendingMessages()); // action messages are posted
        EXPECT_EQ (recorder.messages, c.message != nullptr ? juce::StringArray (c.message) : juce::StringArray());
    }

    // The icon follows the button's visibility.
    button.lockMenuCallback (1);
    button.setVisible (false);
    EXPECT_FALSE (button.lockIcon.isVisible());
    button.setVisible (true);
    EXPECT_TRUE (button.lockIcon.isVisible());
    // The recorder is declared after the button and so is destroyed first; removing it here means
    // the button never holds a dead listener.
    button.removeActionListener (&recorder);
}

// Momentary mode writes the parameter inside gestures, and a release that comes after the
// button is gone does nothing.
TEST (VorlanButton, MomentaryReleaseIsSafeAfterDestruction)
{
    // The button lives in its own block and is destroyed right after the release, while the
    // parameter and the gesture recorder outlive it.
    TestWindow window;
    auto param = makeBoolParameter ("Bypass", false);
    GestureRecorder recorder;
    param->addListener (&recorder);
    {
        vorlan::VorlanButton button;
        window.addAndMakeVisible (button);
        button.setupWithParameter (param.get(), solid (offColour), solid (onColour), 0, 0);
        // Clicking does not toggle; momentary mode writes 1 on the press, inside a begin/end
        // gesture.
        button.setClickingTogglesState (false);
        button.momentary = true;
        Mouse mouse (button);
        mouse.down ({ 5, 5 }, leftButton);
        EXPECT_EQ (param->getValue(), 1.0f);
        mouse.up ({ 5, 5 });
    }
    // A timer longer than the release's delay ticks after it.
    ASSERT_TRUE (pumpUntilTimerTicks (250));
    param->removeListener (&recorder);
    EXPECT_EQ (param->getValue(), 1.0f);
    EXPECT_EQ (recorder.events, (std::vector<std::string> { "begin", "value", "end" }));

    // Kept alive, the release turns it off again inside its own gesture.
    vorlan::VorlanButton button;
    window.addAndMakeVisible (button);
    button.setupWithParameter (param.get(), solid (offColour), solid (onColour), 0, 0);
    button.setClickingTogglesState (false);
    button.momentary = true;
    Mouse mouse (button);
    mouse.down ({ 5, 5 }, leftButton);
    mouse.up ({ 5, 5 });
    // With the button alive, the delayed release sets the parameter back to 0 and the button shows
    // off.
    EXPECT_TRUE (pumpUntil ([&] { return param->getValue() == 0.0f; }));
    EXPECT_FALSE (button.getToggleState());
}

// keyPressed returns false for return and space, so the button never consumes those keys.
TEST (VorlanButton, NeverConsumesKeys)
{
    vorlan::VorlanButton button;
    EXPECT_FALSE (button.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (button.keyPressed (juce::KeyPress (' ')));
}

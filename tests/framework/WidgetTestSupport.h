#pragma once

#include "MessageLoopWaits.h"
#include "RealtimeModifiers.h"
#include "VorlanParameterBool.h"
#include "VorlanParameterChoice.h"
#include "VorlanParameterFloat.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace widgettest
{

/** Runs the message loop until the condition holds or the ceiling is reached; returns the
    condition. */
inline bool pumpUntil (const std::function<bool()>& condition, int ceilingMs = waitCeilingMs)
{
    return pumpMessagesUntil (condition, ceilingMs);
}

/** Open popup menus (each is a modal component while it shows). */
inline int openMenus()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents();
}

/** What the widgets read as the real-time modifiers while it lives. */
struct ScopedModifiers
{
    explicit ScopedModifiers (juce::ModifierKeys mods) { vorlan::RealtimeModifiers::setOverride (mods); }
    ~ScopedModifiers() { vorlan::RealtimeModifiers::setOverride (std::nullopt); }
};

constexpr int leftButton = juce::ModifierKeys::leftButtonModifier;
constexpr int rightButton = juce::ModifierKeys::rightButtonModifier;
constexpr int shiftKey = juce::ModifierKeys::shiftModifier;
constexpr int altKey = juce::ModifierKeys::altModifier;
constexpr int ctrlKey = juce::ModifierKeys::ctrlModifier;

/** Synthesises mouse events at component-local positions, each with a new time stamp. */
class Mouse
{
public:
    explicit Mouse (juce::Component& c) : component (c) {}

    juce::MouseEvent event (juce::Point<float> pos, int mods, int clicks = 1, bool dragged = false)
    {
        time = time + juce::RelativeTime::milliseconds (10);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos,
                                 juce::ModifierKeys (mods), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &component, &component, time, downPos, downTime, clicks, dragged);
    }

    // Presses with the given buttons and keys, which the widget also reads as real-time state.
    void down (juce::Point<float> pos, int mods, int clicks = 1)
    {
        downPos = pos;
        downTime = time + juce::RelativeTime::milliseconds (10);
        ScopedModifiers held { juce::ModifierKeys (mods) };
        component.mouseDown (event (pos, mods, clicks));
    }

    void drag (juce::Point<float> pos, int mods)
    {
        ScopedModifiers held { juce::ModifierKeys (mods) };
        component.mouseDrag (event (pos, mods, 1, true));
    }

    void up (juce::Point<float> pos, int mods = 0)
    {
        ScopedModifiers held (juce::ModifierKeys (mods & ~(leftButton | rightButton)));
        component.mouseUp (event (pos, mods));
    }

    void wheel (float dx, float dy, bool reversed = false)
    {
        juce::MouseWheelDetails w { dx, dy, reversed, false, false };
        ScopedModifiers none (juce::ModifierKeys {});
        component.mouseWheelMove (event (component.getLocalBounds().getCentre().toFloat(), 0), w);
    }

private:
    juce::Component& component;
    juce::Time time { juce::Time::getCurrentTime() };
    juce::Point<float> downPos;
    juce::Time downTime { time };
};

/** A filmstrip whose frame i is filled with a colour that encodes i. */
inline juce::Image makeCodedStrip (int frames, int frameW, int frameH, bool sideBySide)
{
    juce::Image strip (juce::Image::ARGB, sideBySide ? frames * frameW : frameW,
                       sideBySide ? frameH : frames * frameH, true);
    juce::Graphics g (strip);
    for (int i = 0; i < frames; ++i)
    {
        g.setColour (juce::Colour ((juce::uint8) i, (juce::uint8) (255 - i), (juce::uint8) 77));
        g.fillRect (sideBySide ? i * frameW : 0, sideBySide ? 0 : i * frameH, frameW, frameH);
    }
    return strip;
}

/** The frame a coded strip shows at a point of a snapshot, or -1. */
inline int decodeFrame (juce::Colour c)
{
    if (c.getAlpha() != 255 || c.getBlue() != 77 || c.getRed() + c.getGreen() != 255)
        return -1;
    return c.getRed();
}

/** Records everything a parameter's listeners see: "begin", "end" and "value". */
struct GestureRecorder : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float v) override { events.push_back ("value"); values.push_back (v); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }

    std::vector<std::string> events;
    std::vector<float> values;
};

/** Stands in for the plug-in window: turns the knob's drag start and end into a change
    gesture and writes every value change to the parameter with host notification. */
struct WindowLikeSliderListener : juce::Slider::Listener
{
    explicit WindowLikeSliderListener (juce::AudioProcessorParameter& p) : parameter (p) {}

    void sliderValueChanged (juce::Slider* s) override { parameter.setValueNotifyingHost ((float) s->getValue()); }
    void sliderDragStarted (juce::Slider*) override { parameter.beginChangeGesture(); }
    void sliderDragEnded (juce::Slider*) override { parameter.endChangeGesture(); }

    juce::AudioProcessorParameter& parameter;
};

/** Collects action messages (they arrive asynchronously). */
struct MessageRecorder : juce::ActionListener
{
    void actionListenerCallback (const juce::String& m) override { messages.add (m); }
    juce::StringArray messages;
};

inline std::unique_ptr<vorlan::VorlanParameterFloat> makeFloatParameter (const juce::String& name, float defaultValue)
{
    return std::make_unique<vorlan::VorlanParameterFloat> (juce::ParameterID { name, 1 }, defaultValue,
                                                           [] (const juce::String&, float) {}, 0, false, 0.0f, 1.0f);
}

inline std::unique_ptr<vorlan::VorlanParameterChoice> makePitchParameter()
{
    return std::make_unique<vorlan::VorlanParameterChoice> (juce::ParameterID { "Pitch", 1 }, 0.5f,
                                                            [] (const juce::String&, float) {},
                                                            juce::StringArray { "-12", "OFF", "+12" }, true);
}

inline std::unique_ptr<vorlan::VorlanParameterBool> makeBoolParameter (const juce::String& name, bool state)
{
    return std::make_unique<vorlan::VorlanParameterBool> (juce::ParameterID { name, 1 }, state,
                                                          [] (const juce::String&, float) {},
                                                          juce::StringArray { "off", "on" });
}

/** A desktop window the widgets live in, so that they are showing. */
struct TestWindow : juce::Component
{
    TestWindow (int w = 480, int h = 460)
    {
        setOpaque (true);
        setBounds (100, 100, w, h);
        addToDesktop (0);
        setVisible (true);
    }
    ~TestWindow() override { removeFromDesktop(); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

} // namespace widgettest

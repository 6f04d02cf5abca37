#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace vorlan
{

/** An image button with an off and an on image. Either an action button (shows its on image
    from the press until 80 ms after the release, sends its click on mouse down) or a toggle
    bound to a boolean parameter. Offers the parameter-lock menu; a bound button also
    toggles on the mouse wheel. Message thread only.

    Its clicks reach the host through the owner's button listener; the one parameter write
    of its own (momentary mode) is wrapped in a change gesture. */
class VorlanButton : public juce::ImageButton,
                     public juce::ActionBroadcaster,
                     public juce::Timer
{
public:
    VorlanButton();
    ~VorlanButton() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void lookAndFeelChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;

    /** Unbound action button at x, y. */
    void setup (const juce::Image& offImage, const juce::Image& onImage, int x, int y,
                juce::Button::Listener* listener);

    /** Toggle button bound to a boolean parameter (may be null) at x, y. */
    void setupWithParameter (juce::AudioProcessorParameter* parameterToUse,
                             const juce::Image& offImage, const juce::Image& onImage, int x, int y);

    void setImages (const juce::Image& offImage, const juce::Image& onImage, bool applyScale, float opacity);
    void setImageScale (int factor);
    void addListeners (juce::Button::Listener* buttonListener, juce::ActionListener* actionListener);
    void updateFromParameter();
    void lockMenuCallback (int result);

    /** The image the button shows now: on while the toggle state is on, off otherwise. */
    juce::Image getCurrentImage() const;

    juce::AudioProcessorParameter* parameter = nullptr;
    int imageScale = 1;
    int imageWidth = 1, imageHeight = 1;
    bool momentary = false;
    bool lockable = false, locked = false;
    bool leftHandedMouse = false;
    juce::ImageComponent lockIcon;
    juce::Image lockImage;
    juce::PopupMenu lockMenu;

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    void showLockMenu();
    void releaseMomentary();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlanButton)
};

} // namespace vorlan

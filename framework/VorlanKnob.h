#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vorlan
{

/** A rotary control drawn as one frame of a pre-rendered filmstrip, optionally bound to one
    plug-in parameter. Shows its value as a label, a JUCE bubble popup or a fading bubble of
    its own; offers a typed-value entry, the parameter-lock menu and a lock icon. Unbound and
    in the meter display mode it is the output level meter. Message thread only.

    The owner listens to it as a slider (drags, double-click and alt-click to the default and
    continuous wheel steps come with drag start and end) and receives the lock requests as
    action messages. The only parameter write of its own is Return in the text-entry bubble. */
class VorlanKnob : public juce::Slider,
                   public juce::ActionBroadcaster,
                   public juce::Label::Listener,
                   public juce::MultiTimer
{
public:
    explicit VorlanKnob (const juce::String& name);
    ~VorlanKnob() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibilityChanged() override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    juce::String getTextFromValue (double value) override;

    void labelTextChanged (juce::Label*) override;
    void editorShown (juce::Label*, juce::TextEditor&) override;
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    void timerCallback (int timerID) override;

    /** Binds (or, with null, unbinds) and lays the knob out at x, y. Set displayMode and
        imageScale before calling it. */
    void setupWithParameter (juce::AudioProcessorParameter* parameterToUse,
                             const juce::Image& filmstripImage, int frameCount, int x, int y);
    void setParameter (juce::AudioProcessorParameter* parameterToUse);
    void setFilmstrip (const juce::Image& image, int frameCount, bool sideBySide);
    void setKnobBounds (int x, int y, int extraWidth, int labelXPosition, int gap);
    void setKnobRange (double minimum, double maximum, double interval);
    void setLookAndFeelAll (juce::LookAndFeel* newLookAndFeel);
    float getValueForText (const juce::String& text) const;
    void setLocked (bool state);

    /** How the knob shows its value while the user works with it. */
    enum class DisplayMode
    {
        label = 0,       // a label under the knob
        popup = 1,       // a JUCE bubble popup pointing at the knob
        valueBubble = 2, // a fading value bubble of its own
        meter = 3,       // nothing: the unbound level meter, whose value its owner sets
        none = 4         // nothing (a switch)
    };

    /** The filmstrip frame the current value selects. */
    int getFrameIndex() const;

    /** The context menu's own items; the lock items come from LockMenu::ItemId. */
    enum MenuItemId { learnItem = 5, stopLearningItem = 6, removeControllerItem = 7, editValueItem = 8 };

    //==============================================================================
    class PopupDisplayComponent : public juce::BubbleComponent,
                                  public juce::Timer
    {
    public:
        explicit PopupDisplayComponent (VorlanKnob& ownerKnob);

        void getContentSize (int& width, int& height) override;
        void paintContent (juce::Graphics&, int width, int height) override;
        void timerCallback() override;

        VorlanKnob& owner;
        juce::Font font;
        juce::String text;
        float alpha;
    };

    class VorlanBubbleKnob : public juce::Component,
                             public juce::Timer
    {
    public:
        explicit VorlanBubbleKnob (VorlanKnob& ownerKnob);

        void paint (juce::Graphics&) override;
        void timerCallback() override;

        juce::ComponentAnimator animator;
        VorlanKnob& owner;
        juce::Font font;
        juce::String text;
        float targetAlpha;
    };

    class VorlanBubbleEditValueKnob : public juce::Component,
                                      public juce::Timer,
                                      public juce::TextEditor::Listener
    {
    public:
        explicit VorlanBubbleEditValueKnob (VorlanKnob& ownerKnob);

        void paint (juce::Graphics&) override;
        void timerCallback() override;
        void textEditorTextChanged (juce::TextEditor&) override;
        void textEditorReturnKeyPressed (juce::TextEditor&) override;
        void textEditorEscapeKeyPressed (juce::TextEditor&) override;
        void textEditorFocusLost (juce::TextEditor&) override;

        void fadeIn();

        VorlanKnob& owner;
        juce::TextEditor editor;
        float targetAlpha;
        juce::Font font;
        juce::ComponentAnimator animator;
    };

    //==============================================================================
    juce::AudioProcessorParameter* parameter = nullptr;
    juce::String knobName;
    DisplayMode displayMode = DisplayMode::popup;
    int imageScale = 1;
    juce::Image filmstrip;
    int numFrames = 0, lastFrame = 0;
    bool framesSideBySide = true;
    int frameWidth = 0, frameHeight = 0;
    double rangeLength = 1.0;
    float imageOffsetX = 0.0f, labelX = 0.0f;
    float labelGap = 10.0f;
    int labelEditorWidth = 70;
    bool showNameWhenIdle = false;
    bool mouseIsDown = false;
    bool valueEntryEnabled = false;
    int valueEntryWidth = -1;
    bool lockable = false, locked = false;
    bool randomLockEnabled = false, randomLocked = false;
    bool midiLearnEnabled = false;
    int learnState = 0;
    int learnedController = -1;
    bool controllerRemoved = false;
    bool leftHandedMouse = false;
    juce::ImageComponent lockIcon;
    juce::Image lockImage;
    juce::PopupMenu contextMenu;
    juce::Label label;
    juce::Font labelFont { "VorlanKnob", 14.0f, juce::Font::plain };
    float bubbleAlpha = 0.95f;
    int popupDistance = 10, popupArrowLength = 15;
    int popupPlacement = 15;
    juce::Component* bubbleParent = nullptr;
    float bubbleOffsetX = 0.0f, bubbleOffsetY = 0.0f;
    std::unique_ptr<PopupDisplayComponent> popupDisplay;
    std::unique_ptr<VorlanBubbleKnob> valueBubble;
    std::unique_ptr<VorlanBubbleEditValueKnob> valueEntryBubble;

    void showPopupDisplay();
    void showValueBubble();
    void showValueEntry();
    void showContextMenu();
    void handleMenuResult (int result);

private:
    int safeImageScale() const noexcept { return juce::jmax (1, imageScale); }
    juce::String currentValueText() { return getTextFromValue (getValue()); }
    void showLabelValue();
    void openContextMenu();
    void updateValueBubble();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VorlanKnob)
};

} // namespace vorlan

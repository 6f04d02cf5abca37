/*
 * Implements a filmstrip knob on juce::Slider: paint draws the one frame of a strip that matches
 * the slider's position in its range. Depending on displayMode, the value shows in a label under
 * the image, a slider popup or a fading value bubble. A right click opens a context menu of value
 * entry, MIDI learn and lock items, whose choices reach the owner as action messages. Shift click
 * opens a text-entry bubble that writes the parameter directly. The knob owns the bubbles but adds
 * them to bubbleParent, and each bubble fades through its own animator and timer.
 */
#include "VorlanKnob.h"

#include "BinaryData.h"
#include "ControlMessages.h"
#include "LockMenu.h"
#include "RealtimeModifiers.h"

#include <cmath>

namespace vorlan
{

namespace
{
// The id of the label timer, which switches the label between value and name after a delay;
// timerCallback ignores every other id.
constexpr int labelTimerId = 0;
constexpr int bubbleFadeMs = 300;

// Both bubbles share this frame: a light rounded panel with a thin outline.
void paintBubbleFrame (juce::Graphics& g, const juce::Component& bubble, const VorlanKnob& owner)
{
    // The one-pixel inset keeps the outline inside the bubble's bounds.
    const auto area = juce::Rectangle<float> (1.0f, 1.0f, (float) bubble.getWidth() - 2.0f, (float) bubble.getHeight() - 2.0f);
    g.setColour (owner.findColour (juce::BubbleComponent::backgroundColourId));
    g.fillRoundedRectangle (area, 7.0f);
    g.setColour (owner.findColour (juce::BubbleComponent::outlineColourId));
    g.drawRoundedRectangle (area, 7.0f, 1.0f);
}

// Hides a bubble that is shown: a 300 ms fade when it is on screen. Its alpha ends at 0,
// which marks it ready for the next fade-in; a bubble that is not on screen is set to 0 at
// once, or it would stay invisible at full alpha and never fade in again.
void fadeOutBubble (juce::Component& bubble, juce::ComponentAnimator& animator)
{
    if (bubble.getAlpha() <= 0.0f)
        return;

    if (bubble.isShowing())
        animator.animateComponent (&bubble, bubble.getBounds(), 0.0f, bubbleFadeMs, true, 1.0, 1.0);
    else
        bubble.setAlpha (0.0f);

    bubble.setVisible (false);
}

void fadeInBubble (juce::Component& bubble, juce::ComponentAnimator& animator, float targetAlpha)
{
    bubble.setVisible (true);
    // The bubble is made visible first, and it fades in itself, not through a proxy, from its
    // current alpha up to targetAlpha.
    animator.animateComponent (&bubble, bubble.getBounds(), targetAlpha, bubbleFadeMs, false, 1.0, 1.0);
}

void knobMenuCallback (int result, VorlanKnob* knob)
{
    // A result of 0 means the menu was dismissed. A null knob means the knob was deleted while the
    // menu was open.
    if (knob != nullptr && result != 0)
        knob->handleMenuResult (result);
}
} // namespace

//==============================================================================
VorlanKnob::PopupDisplayComponent::PopupDisplayComponent (VorlanKnob& ownerKnob)
    : owner (ownerKnob),
      font (ownerKnob.getLookAndFeel().getSliderPopupFont (ownerKnob)),
      alpha (ownerKnob.bubbleAlpha)
{
}

void VorlanKnob::PopupDisplayComponent::getContentSize (int& width, int& height)
{
    // Pads the text width by 18 pixels and uses 1.6 times the font height: a 12-pixel font gives a
    // height of 19 after truncation.
    width = font.getStringWidth (text) + 18;
    height = (int) (font.getHeight() * 1.6f);
}

void VorlanKnob::PopupDisplayComponent::paintContent (juce::Graphics& g, int width, int height)
{
    g.setFont (font);
    g.setColour (owner.findColour (juce::TooltipWindow::textColourId, true));
    // A minimum horizontal scale of 1.0 lets the single line be cut but never squeezed.
    g.drawFittedText (text, juce::Rectangle<int> (width, height), juce::Justification::centred, 1, 1.0f);
}

void VorlanKnob::PopupDisplayComponent::timerCallback()
{
    // Deletes this object; nothing may touch it afterwards.
    owner.popupDisplay.reset();
}

//==============================================================================
VorlanKnob::VorlanBubbleKnob::VorlanBubbleKnob (VorlanKnob& ownerKnob)
    : owner (ownerKnob),
      font (ownerKnob.getLookAndFeel().getSliderPopupFont (ownerKnob)),
      targetAlpha (ownerKnob.bubbleAlpha)
{
}

void VorlanKnob::VorlanBubbleKnob::paint (juce::Graphics& g)
{
    paintBubbleFrame (g, *this, owner);
    g.setFont (font);
    g.setColour (owner.findColour (juce::TooltipWindow::textColourId, true));
    // The last argument ends text that does not fit with an ellipsis.
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

void VorlanKnob::VorlanBubbleKnob::timerCallback()
{
    stopTimer();
    fadeOutBubble (*this, animator);
}

//==============================================================================
VorlanKnob::VorlanBubbleEditValueKnob::VorlanBubbleEditValueKnob (VorlanKnob& ownerKnob)
    : owner (ownerKnob),
      targetAlpha (ownerKnob.bubbleAlpha),
      font (14.0f)
{
}

void VorlanKnob::VorlanBubbleEditValueKnob::paint (juce::Graphics& g)
{
    // Only the frame is painted here; the child editor draws the text.
    paintBubbleFrame (g, *this, owner);
}

void VorlanKnob::VorlanBubbleEditValueKnob::timerCallback()
{
    stopTimer();
    fadeOutBubble (*this, animator);
}

void VorlanKnob::VorlanBubbleEditValueKnob::fadeIn()
{
    // A pending hide timer is stopped first so it cannot hide a bubble that was just shown. Only a
    // fully hidden bubble starts a new fade-in.
    stopTimer();
    if (getAlpha() <= 0.0f)
        fadeInBubble (*this, animator, targetAlpha);
}

// Edits are read only when Return is pressed.
void VorlanKnob::VorlanBubbleEditValueKnob::textEditorTextChanged (juce::TextEditor&) {}

void VorlanKnob::VorlanBubbleEditValueKnob::textEditorReturnKeyPressed (juce::TextEditor&)
{
    auto* param = owner.parameter;
    if (param == nullptr)
        return;

    // An empty entry or one the parameter reads as no number at all (NaN) is not a value:
    // the parameter keeps its own instead of jumping to the bottom of its range.
    const auto typed = editor.getText();
    if (typed.trim().isNotEmpty())
    {
        const auto v = param->getValueForText (typed);
        if (! std::isnan (v))
            param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, v));
    }

    // The editor then shows the value as it now stands, up to 12 characters. It keeps focus with
    // everything selected, so another value can be typed straight away.
    editor.setText (param->getText (param->getValue(), 12), false);
    editor.grabKeyboardFocus();
    editor.selectAll();
}

void VorlanKnob::VorlanBubbleEditValueKnob::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    // Escape hides the bubble after 250 ms through timerCallback; losing focus hides it after 500
    // ms.
    startTimer (250);
}

void VorlanKnob::VorlanBubbleEditValueKnob::textEditorFocusLost (juce::TextEditor&)
{
    startTimer (500);
}

//==============================================================================
VorlanKnob::VorlanKnob (const juce::String& name)
    : juce::Slider (name)
{
    // Loaded once and kept for the lock icon.
    lockImage = juce::ImageCache::getFromMemory (BinaryData::lock_png, BinaryData::lock_pngSize);
    contextMenu.setLookAndFeel (&getLookAndFeel());
}

VorlanKnob::~VorlanKnob()
{
    contextMenu.setLookAndFeel (nullptr);
    label.setLookAndFeel (nullptr);
    // The bubbles are destroyed here, while the rest of the knob still exists, since each keeps a
    // reference to its owner knob.
    valueBubble.reset();
    popupDisplay.reset();
    valueEntryBubble.reset();
}

//==============================================================================
void VorlanKnob::setupWithParameter (juce::AudioProcessorParameter* parameterToUse,
                                     const juce::Image& filmstripImage, int frameCount, int x, int y)
{
    // Sets parameter and knobName first, because the range, label text, reset value and tooltip
    // below all read them.
    setParameter (parameterToUse);

    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);

    if (parameter != nullptr)
    {
        // One step reported as 0 (or fewer) steps gives a continuous knob instead of an
        // interval of infinity.
        const auto steps = parameter->getNumSteps();
        setRange (0.0, 1.0, steps > 0 ? 1.0 / steps : 0.0);
        // getFrameIndex divides by rangeLength; here the knob always works in the normalised range
        // 0 to 1.
        rangeLength = 1.0;
        // A parameter whose range is empty reports NaN; the knob rests at the bottom instead.
        const auto value = parameter->getValue();
        setValue (std::isfinite (value) ? value : 0.0, juce::dontSendNotification);
    }
    else
    {
        setRange (0.0, 1.0, 0.001);
        rangeLength = 1.0;
        setValue (0.5, juce::dontSendNotification);
    }

    if (! showNameWhenIdle)
        label.setText (currentValueText(), juce::dontSendNotification);

    // Alt-click resets the knob to the parameter's default, or to 0.5 without a parameter;
    // mouseDown sends Alt presses to mouseDoubleClick for this.
    setDoubleClickReturnValue (true,
                               parameter != nullptr ? (double) parameter->getDefaultValue() : 0.5,
                               juce::ModifierKeys::altModifier);

    // A meter only displays a value, so it never gets locking, value entry or random lock.
    if (parameter != nullptr && displayMode != DisplayMode::meter)
    {
        lockable = true;
        valueEntryEnabled = true;
        randomLockEnabled = true;
        setTooltip (parameter->getName (50));
    }

    setFilmstrip (filmstripImage, frameCount, false);

    labelGap = displayMode == DisplayMode::label ? 10.0f : 0.0f;
    // Extra width and label x are 0, so the frame and the label both start at the knob's left
    // edge.
    setKnobBounds (x, y, 0, 0, (int) labelGap);
}

void VorlanKnob::setParameter (juce::AudioProcessorParameter* parameterToUse)
{
    parameter = parameterToUse;
    // The name is cut to 50 characters, like the tooltip.
    knobName = parameter != nullptr ? parameter->getName (50) : juce::String();

    // The name replaces the label text only while nobody hovers, drags or edits, so a new
    // parameter does not overwrite a value the user is reading.
    if (showNameWhenIdle && ! isMouseOverOrDragging() && ! label.isMouseOverOrDragging()
        && ! label.isBeingEdited())
        label.setText (knobName, juce::dontSendNotification);
}

void VorlanKnob::setFilmstrip (const juce::Image& image, int frameCount, bool sideBySide)
{
    filmstrip = image;

    // A strip needs at least one frame: a count of 0 would divide the image by zero.
    if (image.isValid() && frameCount > 0)
    {
        numFrames = frameCount;
        // The highest frame index, which scales proportions: a 64-frame strip has frames 0 to 63.
        lastFrame = frameCount - 1;
        framesSideBySide = sideBySide;

        if (sideBySide)
        {
            // Frames side by side split the width, and stacked frames split the height: a 64-frame
            // stack 4096 pixels high gives 64-pixel frames.
            frameWidth = image.getWidth() / frameCount;
            frameHeight = image.getHeight();
        }
        else
        {
            frameWidth = image.getWidth();
            frameHeight = image.getHeight() / frameCount;
        }
    }
    else
    {
        // With numFrames at 0, paint draws nothing and getFrameIndex returns 0.
        numFrames = 0;
        lastFrame = 0;
    }

    if (displayMode == DisplayMode::label)
    {
        addAndMakeVisible (label);
        label.setFont (labelFont);
        label.setJustificationType (juce::Justification::centred);
        label.setText (knobName, juce::dontSendNotification);
        // The label opens its editor on a double click and keeps typed text when it loses focus.
        // The knob also hears the label's mouse events, so hovering the label counts for the knob.
        label.setEditable (false, true, false);
        label.addListener (this);
        label.addMouseListener (this, true);
    }
    else
    {
        label.setVisible (false);
    }

    repaint();
}

void VorlanKnob::setKnobBounds (int x, int y, int extraWidth, int labelXPosition, int gap)
{
    const auto scale = safeImageScale();

    if (displayMode != DisplayMode::label)
    {
        // Without a label, the knob is one frame divided by the scale and rounded: a 128-pixel
        // frame at scale 3 gives 43.
        setBounds (x, y,
                   (int) std::lround ((double) frameWidth / scale),
                   (int) std::lround ((double) frameHeight / scale));
        return;
    }

    imageOffsetX = (float) extraWidth * 0.5f;
    labelX = (float) labelXPosition;
    labelGap = (float) gap;
    // Label mode adds the gap and 16 pixels for the label: a 100 by 100 frame at scale 2 with a
    // gap of 10 gives 50 by 71.
    setBounds (x, y, (extraWidth + frameWidth) / scale, (int) ((labelGap + (float) frameHeight) / (float) scale + 16.0f));
    // The label sits 6 unscaled pixels below the frame: (100 + 6) / 2 = 53 for that frame.
    label.setBounds ((int) labelX, (frameHeight + 6) / scale, getWidth(), 16);
}

void VorlanKnob::setKnobRange (double minimum, double maximum, double interval)
{
    setRange (minimum, maximum, interval);
    // rangeLength has to change with the range, because getFrameIndex divides by it; a zero span
    // shows frame 0.
    rangeLength = maximum - minimum;
}

void VorlanKnob::setLookAndFeelAll (juce::LookAndFeel* newLookAndFeel)
{
    contextMenu.setLookAndFeel (newLookAndFeel);
    label.setLookAndFeel (newLookAndFeel);
}

float VorlanKnob::getValueForText (const juce::String& text) const
{
    // Without a parameter, any text reads as 0, so labelTextChanged then sets the value to 0.
    return parameter != nullptr ? parameter->getValueForText (text) : 0.0f;
}

void VorlanKnob::setLocked (bool state)
{
    if (lockable)
    {
        // Locking a lockable knob also sets its random lock and shows the icon; an unlockable knob
        // always hides the icon.
        locked = state;
        randomLocked = state;
        lockIcon.setVisible (state);
    }
    else
    {
        lockIcon.setVisible (false);
    }

    // Whenever random locking is enabled, the random lock follows the state, even on a knob that
    // is not lockable.
    if (randomLockEnabled)
        randomLocked = state;
}

juce::String VorlanKnob::getTextFromValue (double value)
{
    if (parameter == nullptr)
        return "na";

    // The parameter's text is limited to 4 characters.
    return parameter->getText ((float) value, 4);
}

//==============================================================================
int VorlanKnob::getFrameIndex() const
{
    // No frames or a zero span means frame 0, which also keeps the division below away from zero.
    if (numFrames < 1 || ! (rangeLength > 0.0))
        return 0;

    // Example: 0.5 in a range of 0 to 1 with 64 frames gives 0.5 × 63 = 31.5, which truncates to
    // frame 31.
    const auto proportion = (getValue() - getMinimum()) / rangeLength;
    if (! std::isfinite (proportion))
        return 0;

    // Truncation: only the maximum shows the last frame.
    return juce::jlimit (0, lastFrame, (int) (proportion * lastFrame));
}

void VorlanKnob::paint (juce::Graphics& g)
{
    // Without a usable strip, the knob paints nothing.
    if (! filmstrip.isValid() || numFrames < 1 || frameWidth < 1 || frameHeight < 1)
        return;

    const auto index = getFrameIndex();
    const auto scale = safeImageScale();
    // In a stacked strip of 64-pixel frames, frame 31 starts at y = 1984.
    const auto sourceX = framesSideBySide ? index * frameWidth : 0;
    const auto sourceY = framesSideBySide ? 0 : index * frameHeight;

    // Drawing a source rectangle keeps the work to one frame: the strip is neither copied
    // nor rescaled as a whole.
    g.drawImage (filmstrip,
                 (int) imageOffsetX, 0, frameWidth / scale, frameHeight / scale,
                 sourceX, sourceY, frameWidth, frameHeight,
                 false);
}

//==============================================================================
void VorlanKnob::showLabelValue()
{
    // timerCallback later puts the name back when showNameWhenIdle is set.
    label.setText (currentValueText(), juce::dontSendNotification);
}

void VorlanKnob::showPopupDisplay()
{
    // The popup is created once and then reused; its own timer destroys it, so the next call
    // creates a fresh one.
    if (popupDisplay == nullptr)
    {
        popupDisplay = std::make_unique<PopupDisplayComponent> (*this);
        popupDisplay->setAlwaysOnTop (true);
        popupDisplay->setAllowedPlacement (getLookAndFeel().getSliderPopupPlacement (*this));
        popupDisplay->setAllowedPlacement (popupPlacement);
        popupDisplay->setLookAndFeel (&getLookAndFeel());
        popupDisplay->setAlpha (bubbleAlpha);

        // It is added to bubbleParent, not to the knob, so it is positioned in the parent's space.
        if (bubbleParent != nullptr)
            bubbleParent->addChildComponent (*popupDisplay);
    }

    popupDisplay->setVisible (true);
    popupDisplay->text = currentValueText();
    // Placed around this knob at popupDistance, with an arrow of popupArrowLength.
    popupDisplay->setPosition (this, popupDistance, popupArrowLength);
    popupDisplay->repaint();
}

void VorlanKnob::updateValueBubble()
{
    auto& bubble = *valueBubble;
    // A running fade jumps to its end state before the bubble moves, so the animator does not pull
    // the bubble back to its old bounds.
    bubble.animator.cancelAnimation (&bubble, true);

    bubble.text = currentValueText();
    const auto w = bubble.font.getStringWidth (bubble.text);
    const auto h = bubble.font.getHeight();

    // Centred 5 pixels below the knob, then shifted by the offsets. Text 60 wide on a 40-wide knob
    // at x 100 gives x = 100 + (40 − 80) / 2 = 80 and a width of 81.
    bubble.setBounds ((int) bubbleOffsetX + getX() + (getWidth() - (w + 20)) / 2,
                      (int) bubbleOffsetY + getY() + getHeight() + 5,
                      w + 21,
                      (int) (h * 1.6f) + 3);
    bubble.repaint();

    // A bubble below full alpha has its hide timer stopped. Only a bubble already at 0 starts a
    // fade-in, so one that is fading in is left to finish.
    if (bubble.getAlpha() < bubbleAlpha)
    {
        bubble.stopTimer();
        if (bubble.getAlpha() <= 0.0f)
            fadeInBubble (bubble, bubble.animator, bubble.targetAlpha);
    }
}

void VorlanKnob::showValueBubble()
{
    if (valueBubble == nullptr)
    {
        // Created hidden at zero alpha, the state that fadeOutBubble leaves, so updateValueBubble
        // fades it in.
        valueBubble = std::make_unique<VorlanBubbleKnob> (*this);
        valueBubble->setAlwaysOnTop (true);
        valueBubble->setLookAndFeel (&getLookAndFeel());
        valueBubble->setAlpha (0.0f);
        valueBubble->setVisible (false);

        if (bubbleParent != nullptr)
            bubbleParent->addChildComponent (*valueBubble);
    }

    updateValueBubble();
}

void VorlanKnob::showValueEntry()
{
    // Value entry needs a parameter to read and write.
    if (parameter == nullptr)
        return;

    const bool created = valueEntryBubble == nullptr;

    if (created)
    {
        valueEntryBubble = std::make_unique<VorlanBubbleEditValueKnob> (*this);
        auto& bubble = *valueEntryBubble;
        bubble.setAlwaysOnTop (true);
        bubble.setLookAndFeel (&getLookAndFeel());
        bubble.setAlpha (0.0f);
        bubble.setVisible (false);
        bubble.setWantsKeyboardFocus (true);

        bubble.addAndMakeVisible (bubble.editor);
        bubble.editor.setJustification (juce::Justification::centred);
        bubble.editor.setText ("0", false);
        bubble.editor.addListener (&bubble);
        bubble.editor.setWantsKeyboardFocus (true);
        bubble.editor.setFont (juce::Font (14.0f, juce::Font::plain));
        bubble.editor.setColour (juce::TextEditor::textColourId, juce::Colour (0xff202020));

        if (bubbleParent != nullptr)
            bubbleParent->addChildComponent (bubble);
    }
    else if (! (valueEntryBubble->getAlpha() > bubbleAlpha))
    {
        // On an existing bubble, fadeIn stops a pending hide and restarts the fade only if the
        // alpha is 0.
        valueEntryBubble->fadeIn();
    }

    auto& bubble = *valueEntryBubble;
    // Up to 12 characters, the same form the editor shows after Return.
    const auto text = parameter->getText (parameter->getValue(), 12);

    // The width is valueEntryWidth if set, otherwise the knob width but at least 50. The bubble is
    // centred on the knob: a 40-wide knob at x 100 gives a 50-wide bubble at x 95.
    const auto w = valueEntryWidth > 0 ? valueEntryWidth : juce::jmax (50, getWidth());
    bubble.setBounds ((int) bubbleOffsetX + getX() - (w - getWidth()) / 2,
                      (int) bubbleOffsetY + getY() + getHeight() + 5,
                      w, 28);
    // The editor fills the bubble, raised 2 pixels.
    bubble.editor.setBounds (0, -2, bubble.getWidth(), bubble.getHeight());
    bubble.editor.setText (text, false);
    bubble.repaint();

    // A new bubble fades in only after its bounds and text are set.
    if (created)
        bubble.fadeIn();

    // With the text selected and focused, typing replaces the value at once.
    bubble.editor.selectAll();
    bubble.editor.grabKeyboardFocus();
}

void VorlanKnob::showContextMenu()
{
    // The menu is rebuilt on each opening, so the learn and lock items match the current state.
    contextMenu.clear();

    if (valueEntryEnabled)
    {
        contextMenu.addItem (editValueItem, "Edit Value");
        if (midiLearnEnabled || lockable)
            contextMenu.addSeparator();
    }

    if (midiLearnEnabled)
    {
        juce::PopupMenu learnMenu;
        // learnState 0 offers Learn; 1 shows a disabled Learning item with Stop; 2 offers to
        // remove learnedController. Any other value leaves the submenu empty.
        if (learnState == 0)
        {
            learnMenu.addItem (learnItem, "Learn...");
        }
        else if (learnState == 1)
        {
            learnMenu.addItem (learnItem, "Learning...", false);
            learnMenu.addItem (stopLearningItem, "Stop Learning");
        }
        else if (learnState == 2)
        {
            learnMenu.addItem (removeControllerItem, "Remove CC(" + juce::String (learnedController) + ")");
        }

        contextMenu.addSubMenu ("MIDI Learn", learnMenu);
        contextMenu.addSeparator();
    }

    if (lockable)
    {
        juce::PopupMenu lockMenu;
        LockMenu::addItems (lockMenu, locked, findColour (juce::Label::textColourId));
        contextMenu.addSubMenu ("Parameter Lock", lockMenu);
    }
}

void VorlanKnob::openContextMenu()
{
    showContextMenu();
    contextMenu.showMenuAsync (juce::PopupMenu::Options()
                                   .withTargetComponent (this)
                                   .withMousePosition()
                                   .withStandardItemHeight (24),
                               juce::ModalCallbackFunction::forComponent (knobMenuCallback, this));
}

void VorlanKnob::handleMenuResult (int result)
{
    switch (result)
    {
        // Lock and unlock change the knob and then send lockUpdate; the all items only send their
        // message.
        case LockMenu::lockItem:   setLocked (true);  sendActionMessage (ControlMessages::lockUpdate); break;
        case LockMenu::unlockItem: setLocked (false); sendActionMessage (ControlMessages::lockUpdate); break;
        case LockMenu::lockAllItem: sendActionMessage (ControlMessages::lockAll); break;
        case LockMenu::unlockAllItem: sendActionMessage (ControlMessages::unlockAll); break;
        // Learn sets learnState to 1, and Stop or Remove sets it back to 0, each with its own
        // message; Remove also sets controllerRemoved.
        case learnItem: learnState = 1; sendActionMessage (ControlMessages::midiLearning); break;
        case stopLearningItem: learnState = 0; sendActionMessage (ControlMessages::midiLearnCancel); break;
        case removeControllerItem: learnState = 0; controllerRemoved = true; sendActionMessage (ControlMessages::midiLearnRemoved); break;
        case editValueItem: showValueEntry(); break;
        default: break;
    }
}

//==============================================================================
void VorlanKnob::mouseEnter (const juce::MouseEvent&)
{
    // The label switches to the value 200 ms after the mouse enters, through timerCallback, if the
    // mouse is still over the knob.
    if (displayMode == DisplayMode::label)
        startTimer (labelTimerId, 200);

    sendActionMessage (ControlMessages::knobEntered);
}

void VorlanKnob::mouseExit (const juce::MouseEvent&)
{
    if (displayMode == DisplayMode::label)
    {
        // While the label is being edited no timer starts, so the name cannot replace the text
        // being typed.
        if (! label.isBeingEdited())
            startTimer (labelTimerId, 450);
    }
    else if (displayMode == DisplayMode::popup)
    {
        // The popup and the value bubble hide 500 ms after the mouse leaves.
        if (popupDisplay != nullptr)
            popupDisplay->startTimer (500);
    }
    else if (displayMode == DisplayMode::valueBubble)
    {
        if (valueBubble != nullptr)
            valueBubble->startTimer (500);
    }
}

void VorlanKnob::mouseDown (const juce::MouseEvent& e)
{
    auto mods = RealtimeModifiers::get();
    mouseIsDown = true;

    if (leftHandedMouse)
        mods = RealtimeModifiers::swapForLeftHand (mods);

    // Alt-click goes to the double-click handler, which resets the knob to the value set by
    // setDoubleClickReturnValue.
    if (mods.isAltDown())
    {
        juce::Slider::mouseDoubleClick (e);
        return;
    }

    if (valueEntryEnabled)
    {
        // Shift opens value entry and a right click opens the context menu; both return before the
        // slider sees the press.
        if (mods.isShiftDown())
        {
            showValueEntry();
            return;
        }

        if (mods.isRightButtonDown())
        {
            openContextMenu();
            return;
        }

        // A plain press hides an open entry bubble after 150 ms.
        if (valueEntryBubble != nullptr)
            valueEntryBubble->startTimer (150);
    }
    else if (mods.isRightButtonDown())
    {
        // Without value entry, the menu opens only if it would have lock or learn items; the right
        // click is swallowed either way.
        if (lockable || randomLockEnabled || midiLearnEnabled)
            openContextMenu();
        return;
    }

    if (displayMode == DisplayMode::popup)
    {
        if (popupDisplay == nullptr)
            showPopupDisplay();
    }
    else if (displayMode == DisplayMode::valueBubble)
    {
        // Pressing in bubble mode hides an open entry bubble after 250 ms and shows the value
        // bubble.
        if (valueEntryEnabled && valueEntryBubble != nullptr)
            valueEntryBubble->startTimer (250);
        showValueBubble();
    }

    juce::Slider::mouseDown (e);
}

void VorlanKnob::mouseDrag (const juce::MouseEvent& e)
{
    mouseIsDown = true;
    // The slider moves first, so the displays below show the new value.
    juce::Slider::mouseDrag (e);

    if (displayMode == DisplayMode::label)
    {
        showLabelValue();
    }
    else if (displayMode == DisplayMode::popup)
    {
        showPopupDisplay();
        popupDisplay->repaint();
    }
    else if (displayMode == DisplayMode::valueBubble && ! RealtimeModifiers::get().isShiftDown())
    {
        // Reached only while Shift is not held; a Shift drag leaves the value bubble as it is.
        if (valueEntryEnabled && valueEntryBubble != nullptr)
            valueEntryBubble->startTimer (150);
        showValueBubble();
    }

    // Dragging hides the entry bubble at once: its timer is cancelled and the fade starts now.
    if (valueEntryEnabled && valueEntryBubble != nullptr)
    {
        valueEntryBubble->stopTimer();
        fadeOutBubble (*valueEntryBubble, valueEntryBubble->animator);
    }
}

void VorlanKnob::mouseUp (const juce::MouseEvent& e)
{
    mouseIsDown = false;

    // The popup and the value bubble hide 500 ms after release; the label is left to its own
    // timer.
    if (displayMode == DisplayMode::popup && popupDisplay != nullptr)
        popupDisplay->startTimer (500);
    else if (displayMode == DisplayMode::valueBubble && valueBubble != nullptr)
        valueBubble->startTimer (500);

    juce::Slider::mouseUp (e);
}

void VorlanKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Double-clicks forwarded from the label do not reset the slider, so a double click on the
    // label only opens its editor.
    if (e.eventComponent == this)
        juce::Slider::mouseDoubleClick (e);

    // The bubble then shows the reset value for 600 ms.
    if (displayMode == DisplayMode::valueBubble && valueBubble != nullptr)
    {
        updateValueBubble();
        valueBubble->startTimer (600);
    }
}

void VorlanKnob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (displayMode == DisplayMode::label)
        showLabelValue();

    // A discrete parameter moves one step per wheel notch and wraps at the ends.
    if (parameter != nullptr && parameter->isDiscrete())
    {
        // Stepping needs two steps at least; with fewer there is nothing to step between
        // (and the step would be a division by zero).
        const auto steps = parameter->getNumSteps();
        if (steps >= 2)
        {
            // Steps are spread over 0 to 1 by steps − 1: 5 steps give 0.25.
            const auto step = 1.0 / (steps - 1);
            auto delta = wheel.deltaY > 0.0f ? step : -step;
            if (wheel.isReversed)
                delta = -delta;

            // Rounds to the nearest step. From 0.25, one notch up gives 0.5. From 1.0, it gives
            // 1.25, which is above the maximum and wraps to the minimum.
            auto newValue = step * std::round ((getValue() + delta) / step);
            if (newValue > getMaximum())
                newValue = getMinimum();
            else if (newValue < getMinimum())
                newValue = getMaximum();

            // Sent synchronously, so listeners see the new value before the displays below update.
            setValue (newValue, juce::sendNotificationSync);

            if (! showNameWhenIdle)
                showLabelValue();
        }
    }
    else
    {
        juce::Slider::mouseWheelMove (e, wheel);
    }

    if (displayMode == DisplayMode::popup)
    {
        const bool existed = popupDisplay != nullptr;
        showPopupDisplay();
        // Only a popup that already existed has its hide timer restarted.
        if (existed)
            popupDisplay->startTimer (500);
    }
    else if (displayMode == DisplayMode::valueBubble)
    {
        if (valueEntryEnabled && valueEntryBubble != nullptr)
            valueEntryBubble->startTimer (150);
        showValueBubble();
        // The value bubble hides 600 ms after the last wheel movement.
        valueBubble->startTimer (600);
    }
}

void VorlanKnob::visibilityChanged()
{
    // The icon shows only while the knob is visible and locked.
    lockIcon.setVisible (isVisible() && locked);
}

void VorlanKnob::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();
    contextMenu.setLookAndFeel (&getLookAndFeel());
}

//==============================================================================
void VorlanKnob::timerCallback (int timerID)
{
    // Timers with any other id are ignored.
    if (timerID != labelTimerId)
        return;

    // Editing stops the timer so the text being typed is left alone; editorHidden restarts it.
    if (label.isBeingEdited())
    {
        stopTimer (labelTimerId);
        return;
    }

    // While the mouse is over the knob or the label, the timer keeps running and refreshes the
    // value on each tick.
    if (isMouseOverOrDragging (false) || label.isMouseOver (false))
    {
        showLabelValue();
        return;
    }

    // Once the mouse has left, the name returns if showNameWhenIdle is set, and the timer ends.
    if (showNameWhenIdle)
        label.setText (knobName, juce::dontSendNotification);

    stopTimer (labelTimerId);
}

void VorlanKnob::labelTextChanged (juce::Label*)
{
    // The parameter turns the text into a value; NaN is the only result that keeps the current
    // one.
    const auto v = getValueForText (label.getText());

    // Text the parameter reads as no number keeps the value.
    if (! std::isnan (v))
        setValue (v, juce::sendNotification);

    // Shows the value as the slider now holds it, replacing whatever was typed.
    if (! showNameWhenIdle)
        showLabelValue();
}

void VorlanKnob::editorShown (juce::Label*, juce::TextEditor&)
{
    // While editing, the label is shifted left of centre by half of labelEditorWidth, plus labelX.
    label.setBounds (getWidth() / 2 - labelEditorWidth / 2 + (int) labelX,
                     (frameHeight + 6) / safeImageScale(), getWidth(), 16);
}

void VorlanKnob::editorHidden (juce::Label*, juce::TextEditor&)
{
    label.setBounds ((int) labelX, (frameHeight + 6) / safeImageScale(), getWidth(), 16);
    // 50 ms later, timerCallback decides between showing the value and the name again.
    startTimer (labelTimerId, 50);
}

} // namespace vorlan

/*
 * Implements an image button that either runs an action or toggles a bound parameter, with a lock
 * menu on right click or Ctrl click. setup or setupWithParameter places the button and sets its
 * images. setImageScale then sizes the button from the stored image size and places the lock icon.
 * Mouse handling takes its modifiers from RealtimeModifiers, and each lock menu choice reaches
 * action listeners as an action message.
 */
#include "VorlanButton.h"

#include "BinaryData.h"
#include "ControlMessages.h"
#include "LockMenu.h"
#include "RealtimeModifiers.h"

namespace vorlan
{

namespace
{
// The callback is bound with forComponent, which passes null once the button has been deleted, so
// a menu that closes late never reaches a dead button.
void buttonMenuCallback (int result, VorlanButton* button)
{
    if (button != nullptr)
        button->lockMenuCallback (result);
}
} // namespace

VorlanButton::VorlanButton()
    : juce::ImageButton (juce::String())
{
    // Loaded once here; setImageScale hands it to lockIcon each time it runs.
    lockImage = juce::ImageCache::getFromMemory (BinaryData::lock_png, BinaryData::lock_pngSize);
    lockMenu.setLookAndFeel (&getLookAndFeel());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

VorlanButton::~VorlanButton()
{
    // Cleared so the menu keeps no look-and-feel past the button's lifetime.
    lockMenu.setLookAndFeel (nullptr);
}

//==============================================================================
void VorlanButton::setImages (const juce::Image& offImage, const juce::Image& onImage, bool applyScale, float opacity)
{
    // The image slots are normal, over and down. The over slot stays empty, and the on image goes
    // in the down slot, which getCurrentImage returns while the toggle is on. All three use the
    // same opacity and no overlay colour.
    juce::ImageButton::setImages (true, true, true,
                                  offImage, opacity, juce::Colours::transparentBlack,
                                  juce::Image(), opacity, juce::Colours::transparentBlack,
                                  onImage, opacity, juce::Colours::transparentBlack,
                                  0.0f);
    // The full image size is kept so setImageScale can divide it.
    imageWidth = offImage.getWidth();
    imageHeight = offImage.getHeight();

    if (applyScale)
        setImageScale (imageScale);
}

void VorlanButton::setImageScale (int factor)
{
    // A factor outside 1 to 3 falls back to 1. A 150 by 90 image gives a 50 by 30 button at factor
    // 3, but a 150 by 90 button at factor 5.
    imageScale = (factor >= 1 && factor <= 3) ? factor : 1;
    setBounds (getX(), getY(), imageWidth / imageScale, imageHeight / imageScale);

    // With a parent, the icon goes into the parent, 2 pixels in from the button's corner in the
    // parent's coordinates. Without one, it becomes the button's own child at 2, 2.
    if (auto* parent = getParentComponent())
    {
        parent->addChildComponent (lockIcon);
        lockIcon.setBounds (getX() + 2, getY() + 2, 13, 13);
    }
    else
    {
        addChildComponent (lockIcon);
        lockIcon.setBounds (2, 2, 13, 13);
    }

    lockIcon.setImage (lockImage);
    // The icon lets clicks fall through to whatever lies under it, so clicking over it still
    // reaches the button.
    lockIcon.setInterceptsMouseClicks (false, false);
}

void VorlanButton::setup (const juce::Image& offImage, const juce::Image& onImage, int x, int y,
                          juce::Button::Listener* listener)
{
    // Only the position is meant here; the size changes once the images are set.
    setBounds (x, y, 50, 50);
    setImages (offImage, onImage, false, 1.0f);

    if (listener != nullptr)
        addListener (listener);

    imageWidth = offImage.getWidth();
    imageHeight = offImage.getHeight();
    // An action button fires on press, so its listener hears the click at mouse down, not at
    // release.
    setTriggeredOnMouseDown (true);
}

void VorlanButton::setupWithParameter (juce::AudioProcessorParameter* parameterToUse,
                                       const juce::Image& offImage, const juce::Image& onImage, int x, int y)
{
    setBounds (x, y, 50, 50);
    setImages (offImage, onImage, false, 1.0f);
    // Each click flips the toggle state, which selects between the off and on images.
    setClickingTogglesState (true);
    setTriggeredOnMouseDown (true);

    if (parameterToUse != nullptr)
    {
        // Only a bound button offers the lock menu.
        lockable = true;
        parameter = parameterToUse;
        // The normalised value is read as a boolean: anything above 0.5 is on, so exactly 0.5 is
        // off. No notification is sent, so listeners are not called during setup.
        setToggleState (parameter->getValue() > 0.5f, juce::dontSendNotification);
        setTooltip (parameter->getName (50));
    }
    else
    {
        parameter = nullptr;
    }

    setImageScale (imageScale);
    // Re-applied after setup so the menu uses the button's current look-and-feel.
    lockMenu.setLookAndFeel (&getLookAndFeel());
}

void VorlanButton::addListeners (juce::Button::Listener* buttonListener, juce::ActionListener* actionListener)
{
    if (buttonListener != nullptr)
        addListener (buttonListener);

    if (actionListener != nullptr)
        addActionListener (actionListener);
}

void VorlanButton::updateFromParameter()
{
    // Lets the owner bring a host change into the button without notifying listeners, so the
    // button's click handling does not run.
    if (parameter != nullptr)
        setToggleState (parameter->getValue() > 0.5f, juce::dontSendNotification);
}

//==============================================================================
juce::Image VorlanButton::getCurrentImage() const
{
    return getToggleState() ? getDownImage() : getNormalImage();
}

void VorlanButton::paintButton (juce::Graphics& g, bool, bool)
{
    // Only the toggle state picks the image: hovering and pressing change nothing.
    const auto image = getCurrentImage();
    const auto w = getWidth();
    const auto h = getHeight();

    // An invalid image or a zero-sized button draws nothing. A valid image also has a non-zero
    // width, so the ratio below never divides by zero.
    if (! image.isValid() || w <= 0 || h <= 0)
        return;

    // Scaled to fit, proportions kept, centred, as the image button lays it out.
    const auto imageRatio = (float) image.getHeight() / (float) image.getWidth();
    const auto destRatio = (float) h / (float) w;
    // Example: a 100 by 50 image in an 80 by 80 button has a ratio of 0.5, below 1.0. It is drawn
    // 80 wide and 40 high at offset 0, 20.
    const auto drawW = imageRatio > destRatio ? juce::roundToInt ((float) h / imageRatio) : w;
    const auto drawH = imageRatio > destRatio ? h : juce::roundToInt ((float) w * imageRatio);

    auto imageToDraw = image;
    // drawImageButton takes a non-const Image pointer, hence the local copy.
    getLookAndFeel().drawImageButton (g, &imageToDraw, (w - drawW) / 2, (h - drawH) / 2, drawW, drawH,
                                      juce::Colours::transparentBlack, 1.0f, *this);
}

//==============================================================================
void VorlanButton::mouseDown (const juce::MouseEvent& e)
{
    // With leftHandedMouse, the modifiers go through RealtimeModifiers::swapForLeftHand before the
    // right-button test.
    auto mods = RealtimeModifiers::get();
    if (leftHandedMouse)
        mods = RealtimeModifiers::swapForLeftHand (mods);

    // A right or Ctrl click never reaches the base class, so it neither toggles nor triggers. An
    // unlockable button simply swallows it.
    if (mods.isRightButtonDown() || mods.isCtrlDown())
    {
        if (lockable)
            showLockMenu();
        return;
    }

    // An action button shows its on image from the press; timerCallback turns it off again 80 ms
    // after the release.
    if (! getClickingTogglesState())
        setToggleState (true, juce::dontSendNotification);

    // Momentary mode sends 1 to the host at the press as one complete gesture; releaseMomentary
    // sends 0 later.
    if (momentary)
    {
        setToggleState (true, juce::dontSendNotification);
        if (parameter != nullptr)
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (1.0f);
            parameter->endChangeGesture();
        }
    }

    juce::Button::mouseDown (e);
}

void VorlanButton::mouseUp (const juce::MouseEvent& e)
{
    const auto mods = RealtimeModifiers::get();

    // A right or Ctrl release starts no timer and schedules no momentary release.
    if (! (mods.isRightButtonDown() || mods.isCtrlDown()))
    {
        if (! getClickingTogglesState())
            startTimer (80);

        if (momentary)
        {
            // The release runs 100 ms later through a SafePointer, so a button deleted in the
            // meantime is skipped.
            juce::Component::SafePointer<VorlanButton> safeThis (this);
            juce::Timer::callAfterDelay (100, [safeThis] {
                if (auto* button = safeThis.getComponent())
                    button->releaseMomentary();
            });
        }
    }

    juce::Button::mouseUp (e);
}

void VorlanButton::releaseMomentary()
{
    // Unlike the press, the release notifies listeners, so they see the button return to off.
    setToggleState (false, juce::sendNotification);
    if (parameter != nullptr)
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (0.0f);
        parameter->endChangeGesture();
    }
}

void VorlanButton::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Only a button bound to a parameter turns on the wheel. Any other button's click runs
    // an action (Randomize rewrites every unlocked parameter, Delete asks to delete the
    // preset, the news button opens its panel): scrolling over it must not do that.
    if (parameter == nullptr)
        return;

    // Wheel up or left turns the button on, and wheel down or right turns it off. Movements of
    // 0.01 or less on both axes change nothing. deltaY is tested first, so up combined with right
    // still turns it on.
    if (wheel.deltaY > 0.01f || wheel.deltaX < -0.01f)
        setToggleState (true, juce::sendNotification);
    else if (wheel.deltaY < -0.01f || wheel.deltaX > 0.01f)
        setToggleState (false, juce::sendNotification);
}

void VorlanButton::timerCallback()
{
    // The timer is one-shot: it stops after its first tick.
    setToggleState (false, juce::dontSendNotification);
    stopTimer();
}

void VorlanButton::visibilityChanged()
{
    juce::ImageButton::visibilityChanged();
    // The icon may live in the parent, so it has to follow the button's visibility by hand, and it
    // shows only while the button is locked.
    lockIcon.setVisible (isVisible() && locked);
}

void VorlanButton::lookAndFeelChanged()
{
    juce::ImageButton::lookAndFeelChanged();
    lockMenu.setLookAndFeel (&getLookAndFeel());
}

bool VorlanButton::keyPressed (const juce::KeyPress&)
{
    // Returning false passes every key on, so the button never reacts to the keyboard.
    return false;
}

//==============================================================================
void VorlanButton::showLockMenu()
{
    // The menu is rebuilt on each opening, so its lock or unlock item matches the current locked
    // flag.
    lockMenu.clear();
    LockMenu::addItems (lockMenu, locked, findColour (juce::Label::textColourId));

    // The menu opens asynchronously; the choice arrives later in lockMenuCallback, through
    // buttonMenuCallback.
    lockMenu.showMenuAsync (juce::PopupMenu::Options()
                                .withTargetComponent (this)
                                .withMousePosition()
                                .withStandardItemHeight (24),
                            juce::ModalCallbackFunction::forComponent (buttonMenuCallback, this));
}

void VorlanButton::lockMenuCallback (int result)
{
    switch (result)
    {
        // Lock and unlock change this button and then send lockUpdate. The icon is brought to the
        // front so it draws above its siblings. The all items change nothing here and only send
        // their message.
        case LockMenu::lockItem:
            locked = true;
            lockIcon.setVisible (true);
            lockIcon.toFront (false);
            sendActionMessage (ControlMessages::lockUpdate);
            break;
        case LockMenu::unlockItem:
            locked = false;
            lockIcon.setVisible (false);
            lockIcon.toFront (false);
            sendActionMessage (ControlMessages::lockUpdate);
            break;
        case LockMenu::lockAllItem: sendActionMessage (ControlMessages::lockAll); break;
        case LockMenu::unlockAllItem: sendActionMessage (ControlMessages::unlockAll); break;
        default: break;
    }
}

} // namespace vorlan

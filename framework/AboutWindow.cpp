/*
 * Shows an about overlay: a dimmed full-size backdrop with a centred rounded panel holding a logo,
 * nine labels laid out from a table, and a bubble that starts hidden. showWindow() re-centres and
 * rebuilds the content, fades the window in and resets the click counters. mouseDown() sorts each
 * click: clicks in the logo band advance a counter that fades the bubble in and changes its text
 * at set counts, clicks on the bubble fade it out, and any other click counts towards closing.
 */
#include "AboutWindow.h"

#include "BinaryData.h"
#include "MurmelProcessor.h"

namespace
{
constexpr int windowFadeMs = 35;
constexpr int bubbleFadeMs = 300;

struct LabelLayout
{
    int top;        // relative to the panel's top
    int height;
    float fontHeight;
    bool bold;
};

// Name, version, then three pairs of a bold heading over a plain line, then a closing note.
constexpr LabelLayout labelLayouts[9] = {
    { 73, 20, 16.0f, true },
    { 93, 20, 12.0f, false },
    { 125, 22, 14.0f, true },
    { 141, 22, 14.0f, false },
    { 170, 22, 14.0f, true },
    { 186, 22, 14.0f, false },
    { 215, 22, 14.0f, true },
    { 231, 22, 14.0f, false },
    { 268, 42, 14.0f, false },
};

juce::String labelText (int index)
{
    switch (index)
    {
        case 0: return JucePlugin_Name;
        case 1: return juce::String ("Version ") + MurmelProcessor::productVersion + " (Linux, " + "64-bit" + ")";
        case 2: return "Design and Development";
        case 3: return "Quenlow Audio";
        case 4: return "Sound Engine";
        case 5: return "Grains and Reverb";
        case 6: return "Graphics";
        case 7: return "Quenlow Design";
        case 8: return juce::String::fromUTF8 ("\xc2\xa9 Quenlow. All rights reserved.\nThank you for listening.");
        default: return {};
    }
}
} // namespace

AboutWindow::AboutWindow()
{
    // Labels pass clicks through, so a click on any text reaches the window's mouseDown().
    for (auto& label : labels)
        label.setInterceptsMouseClicks (false, false);

    bubble.setAlwaysOnTop (true);
    bubble.setAlpha (0.0f);
    bubble.setVisible (false);

    setAlwaysOnTop (true);
}

void AboutWindow::centrePanel()
{
    // Integer centring with the panel 2 px lower; e.g. a 500 px wide window and a 300 px panel
    // give panelX 100.
    panelX = (getWidth() - panelWidth) / 2;
    panelY = (getHeight() - panelHeight) / 2 + 2;
}

void AboutWindow::resized()
{
    centrePanel();
    layoutContent();
}

void AboutWindow::layoutContent()
{
    const auto x0 = panelX;
    const auto y0 = panelY;
    const auto textColour = getLookAndFeel().findColour (juce::Label::textColourId);

    // The logo is rebuilt from the embedded SVG on every layout, so the old one is removed first
    // to keep a single child; black in the drawing takes the label text colour.
    if (logo != nullptr)
        removeChildComponent (logo.get());

    logo = juce::Drawable::createFromImageData (BinaryData::quenlowlogo_svg, (size_t) BinaryData::quenlowlogo_svgSize);
    if (logo != nullptr)
    {
        logo->replaceColour (juce::Colours::black, textColour);
        addAndMakeVisible (*logo);
        logo->setTransformToFit (juce::Rectangle<int> (x0, y0 + 11, panelWidth, 48).toFloat(),
                                 juce::RectanglePlacement::centred);
    }

    for (size_t i = 0; i < labels.size(); ++i)
    {
        auto& label = labels[i];
        const auto& layout = labelLayouts[i];
        addAndMakeVisible (label);
        label.setBounds (x0, y0 + layout.top, panelWidth, layout.height);
        label.setJustificationType (juce::Justification::centred);
        label.setInterceptsMouseClicks (false, false);
        label.setFont (juce::Font (layout.fontHeight, layout.bold ? juce::Font::bold : juce::Font::plain));
        label.setText (labelText ((int) i), juce::dontSendNotification);
    }

    addChildComponent (bubble);
    // Each layout returns the bubble to its first text; it spans 77 to 117 px below the panel's
    // top, over the name and version rows.
    bubble.setBounds (x0 + 15, y0 + 77, panelWidth - 30, 40);
    bubble.text = firstBubbleText;
    bubble.repaint();

    const juce::Font bubbleFont (14.0f, juce::Font::plain);
    if (bubble.font != bubbleFont)
    {
        bubble.font = bubbleFont;
        bubble.repaint();
    }

    // Listening to the bubble and its children sends clicks on it to mouseDown() as well.
    bubble.addMouseListener (this, true);
}

void AboutWindow::showWindow (int numberOfClicksToClose)
{
    centrePanel();
    layoutContent();
    animator.fadeIn (this, windowFadeMs);

    clicksToClose = numberOfClicksToClose;
    clickCount = 0;
    logoClickCount = 0;

    // A bubble left visible from an earlier showing fades out; since the logo counter restarts at
    // 0 above, the bubble returns only after four more logo clicks.
    if (bubble.getAlpha() > 0.0f)
        bubbleAnimator.fadeOut (&bubble, bubbleFadeMs);
}

void AboutWindow::fadeOut()
{
    if (getAlpha() > 0.0f)
        animator.fadeOut (this, windowFadeMs);
}

void AboutWindow::mouseDown (const juce::MouseEvent& e)
{
    const auto x = e.x;
    const auto y = e.y;

    // The band matches the logo's bounds from layoutContent(), 11 to 59 px below the panel's top,
    // across the panel's full width; clicks there never count towards closing.
    if (x >= panelX && x <= panelX + panelWidth && y > panelY + 10 && y <= panelY + 59)
    {
        ++logoClickCount;

        switch (logoClickCount)
        {
            case 4:  bubbleAnimator.fadeIn (&bubble, bubbleFadeMs); break;
            case 6:  bubble.text = "Look behind you,\na Three-Headed Monkey!"; bubble.repaint(); break;
            case 8:  bubble.text = "Banana Hammock."; bubble.repaint(); break;
            case 10: bubble.text = "What happens if you\nclick it 42 times?"; bubble.repaint(); break;
            case 38: bubble.text = "The answer is..."; bubble.repaint(); break;
            case 42: bubble.text = "42"; bubble.repaint(); break;
            default: break;
        }
        return;
    }

    if (e.eventComponent == &bubble)
    {
        if (bubble.getAlpha() > 0.0f)
            bubbleAnimator.fadeOut (&bubble, bubbleFadeMs);
        return;
    }

    ++clickCount;
    // With clicksToClose 0 or 1, the first click outside the logo and bubble closes; the alpha
    // check keeps a hidden window from being faded again.
    if (clickCount >= clicksToClose && getAlpha() > 0.0f)
        animator.fadeOut (this, windowFadeMs);
}

void AboutWindow::paint (juce::Graphics& g)
{
    // Dims everything behind with half-transparent dark grey, then draws the panel inset by 1 px
    // so its 1 px outline stays inside panelWidth × panelHeight.
    g.fillAll (juce::Colour (0xff202020).withAlpha (0.5f));

    const auto panel = juce::Rectangle<float> ((float) panelX + 1.0f, (float) panelY + 1.0f,
                                               (float) panelWidth - 2.0f, (float) panelHeight - 2.0f);
    const auto light = juce::Colour (0xffd2d2d2);
    g.setColour (light.withAlpha (0.95f));
    g.fillRoundedRectangle (panel, 7.0f);
    g.setColour (light.darker (0.4f).withAlpha (0.45f));
    g.drawRoundedRectangle (panel, 7.0f, 1.0f);
}

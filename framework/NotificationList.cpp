/*
 * Builds the stacked list of notifications. Each NotificationEntry lays out a bold title and a
 * wrapped text, picks an icon from markers in the id, highlights on hover and opens its link when
 * clicked. addEntry places each entry in a fixed-height row below the previous one, grows the list
 * to fit, and clears the previous entry's last flag so that entry draws its separator.
 */
#include "NotificationList.h"

#include "BinaryData.h"

namespace vorlan
{

namespace
{
    const juce::Colour darkColour (0xff202020);
}

//==============================================================================
NotificationList::NotificationEntry::NotificationEntry() = default;
NotificationList::NotificationEntry::~NotificationEntry() = default;

void NotificationList::NotificationEntry::setContent (const juce::String& title, const juce::String& text,
                                                      const juce::String& linkToOpen, const juce::String& id)
{
    content.clear();
    content.append (title + "\n", juce::Font (14.0f, juce::Font::bold), darkColour);
    content.append (text + "\n", juce::Font (14.0f, juce::Font::plain), darkColour);
    content.setJustification (juce::Justification::left);
    content.setWordWrap (juce::AttributedString::byWord);

    link = linkToOpen;
    // An empty link or "#" shows the normal cursor instead of the pointing hand.
    setMouseCursor (link.isEmpty() || link == "#" ? juce::MouseCursor::NormalCursor
                                                  : juce::MouseCursor::PointingHandCursor);

    const void* data = BinaryData::newspaper_svg;
    int size = BinaryData::newspaper_svgSize;

    // The update marker is checked before the placeholder marker, so an id that contains both gets
    // the download icon. Any other id gets the newspaper icon.
    if (id.containsIgnoreCase (updateMarker))
    {
        data = BinaryData::download_svg;
        size = BinaryData::download_svgSize;
    }
    else if (id.containsIgnoreCase (placeholderMarker))
    {
        data = BinaryData::mehblank_svg;
        size = BinaryData::mehblank_svgSize;
    }

    icon = juce::Drawable::createFromImageData (data, (size_t) size);

    if (icon != nullptr)
    {
        addAndMakeVisible (*icon);
        // The icon fits a 15-pixel square at (5, 5), left of the text, which starts at x = 26.
        icon->setTransformToFit ({ 5.0f, 5.0f, 15.0f, 15.0f }, juce::RectanglePlacement::centred);
        icon->replaceColour (juce::Colours::black, darkColour);
    }

    repaint();
}

void NotificationList::NotificationEntry::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    if (hovered)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId).brighter (0.08f).withAlpha (0.95f));
        // The highlight stops 6 pixels above the bottom, so the separator at height - 3 stays
        // outside it.
        g.fillRoundedRectangle (0.0f, 0.0f, width, height - 6.0f, 7.0f);
    }

    content.draw (g, { 26.0f, 4.0f, width - 30.0f, height - 6.0f });

    if (! isLast)
    {
        g.setColour (darkColour);
        g.drawLine (0.0f, height - 3.0f, width, height - 3.0f, 1.0f);
    }
}

void NotificationList::NotificationEntry::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void NotificationList::NotificationEntry::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void NotificationList::NotificationEntry::mouseDown (const juce::MouseEvent&)
{
    browser.open (link);
}

//==============================================================================
NotificationList::NotificationList() = default;
NotificationList::~NotificationList() = default;

void NotificationList::addEntry (const juce::String& title, const juce::String& text,
                                 const juce::String& link, const juce::String& id)
{
    // The entries array owns each new entry. The returned pointer is only used here for layout.
    auto* entry = entries.add (std::make_unique<NotificationEntry>());
    addAndMakeVisible (*entry);
    // Row i starts at y = rowHeight * i and takes the list's current width.
    entry->setBounds (0, rowHeight * (entries.size() - 1), getWidth(), rowHeight);
    entry->setContent (title, text, link, id);
    setBounds (0, 0, getWidth(), rowHeight * entries.size());

    // Only the newest entry is left as last, so every earlier one draws its separator line.
    if (entries.size() > 1)
        entries[entries.size() - 2]->isLast = false;
}

void NotificationList::clear()
{
    entries.clear();
}

} // namespace vorlan

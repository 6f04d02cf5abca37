#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "BrowserLauncher.h"

#include <memory>

namespace vorlan
{

/** The rows of the news panel, stacked 64 pixels apart; draws nothing itself. */
class NotificationList : public juce::Component
{
public:
    static constexpr int rowHeight = 64;

    /** One row: an icon, a bold title over plain text, and a link that a click opens. */
    class NotificationEntry : public juce::Component
    {
    public:
        // A row's icon follows its id (compared ignoring case).
        static constexpr const char* updateMarker = "update";
        static constexpr const char* placeholderMarker = "placeholder";

        NotificationEntry();
        ~NotificationEntry() override;

        void setContent (const juce::String& title, const juce::String& text,
                         const juce::String& link, const juce::String& id);

        void paint (juce::Graphics& g) override;
        void mouseEnter (const juce::MouseEvent& event) override;
        void mouseExit (const juce::MouseEvent& event) override;
        void mouseDown (const juce::MouseEvent& event) override;

        /** Only web addresses are opened; "#" and empty links do nothing. */
        static bool isOpenableLink (const juce::String& link) { return BrowserLauncher::isOpenableLink (link); }

        bool isLast = true;
        bool hovered = false;
        juce::AttributedString content;
        std::unique_ptr<juce::Drawable> icon;
        juce::String link;

    private:
        BrowserLauncher browser;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationEntry)
    };

    NotificationList();
    ~NotificationList() override;

    /** Appends a row at the list's current width and grows the list to hold it. */
    void addEntry (const juce::String& title, const juce::String& text,
                   const juce::String& link, const juce::String& id);
    void clear();

    void paint (juce::Graphics&) override {}

    juce::OwnedArray<NotificationEntry> entries;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationList)
};

} // namespace vorlan

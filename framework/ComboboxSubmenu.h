#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "FolderListing.h"
#include "PluginSettings.h"

#include <functional>
#include <memory>
#include <set>

namespace vorlan
{

/** The preset browser: a label with the current preset's name and a popup menu of every
    ".qnp" file below the presets folder, folders as sub-menus. Choosing an item makes it
    the current preset and sends a change message; listeners ask getCurrentPresetPath.

    Preset items are numbered 1, 2, 3, ... depth-first (a folder's sub-folders before its own
    files); id 99999 is "Open presets folder". Every build walks the tree on the message
    thread, each folder once however many links lead to it (where it lives when that is in
    the tree), and reads no more than its budget; a click shows the menu of the last build. */
class ComboboxSubmenu : public juce::Component,
                        public juce::ChangeBroadcaster,
                        public juce::Timer
{
public:
    static constexpr int openFolderItemId = 99999;
    /** Preset ids stop here so that no preset can take the folder item's id. */
    static constexpr int lastPresetItemId = 99998;
    static constexpr int deferredRebuildMs = 1000;
    /** Sub-menus nest no deeper: no preset tree needs more, and a chain of folder links
        could otherwise nest the build (a recursion) as deep as the disk allows. */
    static constexpr int maxFolderDepth = 32;
    /** What one build may read, counted in directory entries (skipped names included): a
        build follows every Prev and Next, and a link to "/" would otherwise have it walk the
        whole disk. 10,000 presets in 100 folders read 10,302; beyond it nothing is listed. */
    static constexpr int maxEntriesPerBuild = 50000;
    /** And in time, for a slow file system (a network mount), where few entries take long. */
    static constexpr int maxBuildMilliseconds = 1000;

    ComboboxSubmenu();
    ~ComboboxSubmenu() override;

    /** Shows a preset in the label and selects its item. "Init" stands for no preset file. */
    void setCurrentPreset (const juce::String& path, bool textOnly, bool rebuild);
    /** The current preset's file, or "" when no listed preset is current. */
    juce::String getCurrentPresetPath() const;

    void nextPreset();
    void previousPreset();

    /** Builds the menu now, or (deferred) 1000 ms later with no current item until then. */
    void rebuildMenu (bool deferred);

    void setLookAndFeelAll (juce::LookAndFeel* newLookAndFeel);
    void setCustomRootFolder (const juce::String& folder);
    void setRootFolders (const juce::StringArray& folders);
    void setExcludedFolders (const juce::StringArray& folderNames);
    void setHideEmptyFolders (bool shouldHide);
    /** Takes effect at the next build. */
    void setWalkBudget (int maxEntries, int maxMilliseconds);
    void setLabelFont (const juce::Font& font);

    void handleMenuResult (int id);
    static void presetMenuCallback (int result, ComboboxSubmenu* box);

    void mouseDown (const juce::MouseEvent& event) override;
    void lookAndFeelChanged() override;
    void resized() override;

    // Read-only views for the window and the tests.
    const juce::PopupMenu& getPresetMenu() const noexcept   { return presetMenu; }
    const juce::StringArray& getPresetPaths() const noexcept { return presetPaths; }
    int getCurrentItemId() const noexcept                   { return currentItemId; }
    int getNextItemId() const noexcept                      { return nextItemId; }
    bool isMenuBuilt() const noexcept                       { return menuBuilt; }
    juce::String getLabelText() const                       { return label.getText(); }
    /** Directory entries the last build read, and whether its budget left some unread. */
    int getEntriesVisited() const noexcept                  { return entriesVisited; }
    bool wasWalkCut() const noexcept                        { return walkCut; }

    /** When set, a click calls this instead of opening the menu. */
    std::function<void (const juce::MouseEvent&)> onClick;

private:
    void timerCallback() override;

    void buildMenu();
    void showName (const juce::String& name);
    void buildMenuIfNeverBuilt();
    juce::File getRootFolder();
    using FolderSet = std::set<FolderListing::Identity>;
    /** What one build has read and met. */
    struct Walk;
    /** The folder's contents, read once per build; null when the budget ran out before it. */
    const FolderListing::Contents* contentsOf (const juce::File& folder, const FolderListing::Identity& identity,
                                               Walk& walk) const;
    bool isListed (const juce::File& folder, const FolderListing::Identity& identity, Walk& walk) const;
    /** depth: how many sub-menus deep the folder's own sub-menus stand (0 for a root). */
    void collectRealFolders (const FolderListing::Contents& contents, Walk& walk, int depth) const;
    void addFolderToMenu (const FolderListing::Contents& contents, juce::PopupMenu& menu, Walk& walk, int depth);
    void addFilesToMenu (const std::vector<FolderListing::Entry>& files, juce::PopupMenu& menu);
    void revealRootFolder();

    bool menuBuilt = false;
    juce::Label label;
    juce::PopupMenu presetMenu;
    juce::StringArray presetPaths;
    juce::String customRootFolder;
    juce::StringArray excludedFolders;
    bool hideEmptyFolders = false;
    juce::StringArray rootFolders;
    int nextItemId = 1;
    int currentItemId = 0;
    int maxEntriesToRead = maxEntriesPerBuild;
    int maxMillisecondsToRead = maxBuildMilliseconds;
    int entriesVisited = 0;
    bool walkCut = false;
    PluginSettings settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboboxSubmenu)
};

} // namespace vorlan

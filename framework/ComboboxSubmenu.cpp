#include "ComboboxSubmenu.h"

#include "ProgramLauncher.h"

#include <climits>
#include <map>

namespace vorlan
{

namespace
{
    constexpr const char* presetPattern = "*.qnp";
    constexpr const char* initPresetText = "Init";

    /** Paths saved on Windows: backslashes become slashes and upper-case drive prefixes go. */
    juce::String normaliseForeignPath (juce::String path)
    {
        path = path.replaceCharacter ('\\', '/');

        for (auto letter = 'C'; letter <= 'Z'; ++letter)
            path = path.replace (juce::String::charToString (letter) + ":", "");

        return path;
    }

    juce::File existingFileAt (const juce::String& path)
    {
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return {};

        const juce::File file (path);
        return file.existsAsFile() ? file : juce::File();
    }
}

//==============================================================================
ComboboxSubmenu::ComboboxSubmenu()
    : settings (juce::String (JucePlugin_Name).removeCharacters (" "),
                juce::String (JucePlugin_Manufacturer).removeCharacters (" "))
{
    label.setJustificationType (juce::Justification::centred);
    label.setFont (juce::Font (14.0f, juce::Font::plain));
    label.setColour (juce::Label::textColourId, juce::Colour (0xffd2d2d2));
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);

    presetMenu.setLookAndFeel (&getLookAndFeel());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ComboboxSubmenu::~ComboboxSubmenu()
{
    label.setLookAndFeel (nullptr);
    presetMenu.setLookAndFeel (nullptr);
}

//==============================================================================
void ComboboxSubmenu::setCurrentPreset (const juce::String& path, bool textOnly, bool rebuild)
{
    if (rebuild)
        buildMenu();

    if (textOnly)
    {
        showName (path);
        return;
    }

    if (path == initPresetText)
    {
        // The Init preset is not a file: nothing in the menu is current, so Save and Delete
        // never act on a file the user did not choose.
        label.setText (initPresetText, juce::dontSendNotification);
        currentItemId = 0;
        return;
    }

    // The lookup needs the list: a first call before any build would otherwise leave a
    // listed preset not current.
    if (! menuBuilt)
        buildMenu();

    // No Linux path is longer than PATH_MAX: a longer text (a host's state may carry
    // megabytes) names no file, and is neither looked up nor rewritten.
    if (path.getNumBytesAsUTF8() > (size_t) PATH_MAX)
    {
        showName (path.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false));
        return;
    }

    // A Linux file name may hold "\" or "D:"; only a path that names no file here is read as
    // one saved on Windows.
    auto file = existingFileAt (path);
    auto shownPath = path;

    if (file == juce::File())
    {
        shownPath = normaliseForeignPath (path);
        file = existingFileAt (shownPath);
    }

    if (file != juce::File())
    {
        showName (file.getFileNameWithoutExtension());
        currentItemId = presetPaths.indexOf (file.getFullPathName()) + 1;
    }
    else
    {
        showName (juce::File::createFileWithoutCheckingPath (shownPath).getFileNameWithoutExtension());
    }
}

void ComboboxSubmenu::showName (const juce::String& name)
{
    // No file name is longer than NAME_MAX; the label lays its whole text out on every
    // paint, which for a name of megabytes takes seconds.
    label.setText (name.substring (0, NAME_MAX), juce::dontSendNotification);
}

juce::String ComboboxSubmenu::getCurrentPresetPath() const
{
    if (currentItemId >= 1 && currentItemId < nextItemId)
        return presetPaths[currentItemId - 1];

    return {};
}

void ComboboxSubmenu::nextPreset()
{
    buildMenuIfNeverBuilt();
    auto id = currentItemId + 1;

    if (id >= nextItemId)
        id = 1;

    handleMenuResult (id);
}

void ComboboxSubmenu::previousPreset()
{
    buildMenuIfNeverBuilt();
    auto id = currentItemId - 1;

    if (id <= 0)
        id = nextItemId - 1;

    handleMenuResult (id);
}

void ComboboxSubmenu::rebuildMenu (bool deferred)
{
    if (! deferred)
    {
        buildMenu();
        return;
    }

    currentItemId = -1;
    startTimer (deferredRebuildMs);
}

void ComboboxSubmenu::buildMenuIfNeverBuilt()
{
    // A box that was never built (a fresh instance on "Init") would count ids against an
    // empty list: the step's id would name no preset, while the box's path, looked up once
    // the step has built the menu, would name one.
    if (! menuBuilt)
        buildMenu();
}

void ComboboxSubmenu::timerCallback()
{
    buildMenu();
    stopTimer();
}

//==============================================================================
void ComboboxSubmenu::setLookAndFeelAll (juce::LookAndFeel* newLookAndFeel)
{
    label.setLookAndFeel (newLookAndFeel);
    presetMenu.setLookAndFeel (newLookAndFeel);
}

void ComboboxSubmenu::setCustomRootFolder (const juce::String& folder)
{
    customRootFolder = folder;
    buildMenu();
}

void ComboboxSubmenu::setRootFolders (const juce::StringArray& folders)
{
    rootFolders = folders;
    buildMenu();
}

void ComboboxSubmenu::setExcludedFolders (const juce::StringArray& folderNames)
{
    excludedFolders = folderNames;
    buildMenu();
}

void ComboboxSubmenu::setHideEmptyFolders (bool shouldHide)
{
    hideEmptyFolders = shouldHide;
}

void ComboboxSubmenu::setWalkBudget (int maxEntries, int maxMilliseconds)
{
    maxEntriesToRead = maxEntries;
    maxMillisecondsToRead = maxMilliseconds;
}

void ComboboxSubmenu::setLabelFont (const juce::Font& font)
{
    label.setFont (font);
    label.repaint();
}

//==============================================================================
void ComboboxSubmenu::handleMenuResult (int id)
{
    if (id == openFolderItemId)
    {
        revealRootFolder();
        return;
    }

    currentItemId = id;
    const auto path = (id >= 1 && id < nextItemId) ? presetPaths[id - 1] : juce::String();
    setCurrentPreset (path, false, true);
    sendChangeMessage();
}

void ComboboxSubmenu::presetMenuCallback (int result, ComboboxSubmenu* box)
{
    // The menu holds the box weakly: a box deleted while its menu was open arrives as null.
    if (box == nullptr || result == 0)
        return;

    box->handleMenuResult (result);
}

void ComboboxSubmenu::mouseDown (const juce::MouseEvent& event)
{
    if (onClick)
    {
        onClick (event);
        return;
    }

    // A box that was never built (a fresh instance on "Init") would otherwise open nothing
    // at all; once built, a click shows the last build as it is.
    buildMenuIfNeverBuilt();

    presetMenu.showMenuAsync (juce::PopupMenu::Options()
                                  .withTargetComponent (this)
                                  .withMinimumWidth (getWidth())
                                  .withMaximumNumColumns (2)
                                  .withStandardItemHeight (24),
                              juce::ModalCallbackFunction::forComponent (presetMenuCallback, this));
}

void ComboboxSubmenu::lookAndFeelChanged()
{
    presetMenu.setLookAndFeel (&getLookAndFeel());
}

void ComboboxSubmenu::resized()
{
    label.setBounds (getLocalBounds());
}

//==============================================================================
juce::File ComboboxSubmenu::getRootFolder()
{
    const auto path = customRootFolder.isNotEmpty() ? customRootFolder : settings.getPresetsFolder();
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

struct ComboboxSubmenu::Walk
{
    WalkBudget budget;
    FolderSet realFolders, listedFolders;
    /** Each folder read once: the pass that finds where folders live reads them for the pass
        that lists them. */
    std::map<FolderListing::Identity, FolderListing::Contents> read;
};

void ComboboxSubmenu::buildMenu()
{
    presetMenu.clear();
    presetPaths.clear();
    nextItemId = 1;

    // Every folder is listed once per build, however many links lead to it: two links to one
    // folder on each level would otherwise double the walk with every level, and a link back
    // up the path would never end. A folder stands where it lives; links to it are left out.
    // A folder outside the tree stands at the first link met. The tree itself is read before
    // anything a link leads to, so a link to a huge tree spends the budget only after it.
    Walk walk { WalkBudget (maxEntriesToRead, maxMillisecondsToRead), {}, {}, {} };
    juce::Array<juce::File> roots;

    if (! rootFolders.isEmpty())
    {
        for (auto& folder : rootFolders)
            if (juce::File::isAbsolutePath (folder))
                roots.add (juce::File (folder));
    }
    else
    {
        roots.add (getRootFolder());
    }

    for (auto& root : roots)
    {
        FolderListing::Identity identity;

        if (root.isDirectory() && FolderListing::identify (root, identity) && walk.realFolders.insert (identity).second)
            if (const auto* contents = contentsOf (root, identity, walk))
                collectRealFolders (*contents, walk, 0);
    }

    for (auto& root : roots)
    {
        FolderListing::Identity identity;

        if (! root.isDirectory() || ! FolderListing::identify (root, identity) || ! walk.listedFolders.insert (identity).second)
            continue;

        if (const auto* contents = contentsOf (root, identity, walk))
        {
            addFolderToMenu (*contents, presetMenu, walk, 0);
            addFilesToMenu (contents->files, presetMenu);
        }
    }

    presetMenu.addSeparator();
    presetMenu.addItem (openFolderItemId, "Open presets folder", true, false);
    menuBuilt = true;
    entriesVisited = walk.budget.getEntriesVisited();
    walkCut = walk.budget.wasCut();
}

const FolderListing::Contents* ComboboxSubmenu::contentsOf (const juce::File& folder, const FolderListing::Identity& identity,
                                                            Walk& walk) const
{
    const auto found = walk.read.find (identity);

    if (found != walk.read.end())
        return &found->second;

    // A folder the budget has no room for is not listed at all, rather than listed as empty.
    if (! walk.budget.hasRoom())
        return nullptr;

    return &walk.read.emplace (identity, FolderListing::read (folder, presetPattern, walk.budget)).first->second;
}

bool ComboboxSubmenu::isListed (const juce::File& folder, const FolderListing::Identity& identity, Walk& walk) const
{
    if (! excludedFolders.isEmpty() && excludedFolders.contains (folder.getFileName()))
        return false;

    if (! hideEmptyFolders)
        return true;

    const auto* contents = contentsOf (folder, identity, walk);
    return contents != nullptr && (! contents->files.empty() || contents->matchingFolders > 0);
}

void ComboboxSubmenu::collectRealFolders (const FolderListing::Contents& contents, Walk& walk, int depth) const
{
    if (depth >= maxFolderDepth)
        return;

    for (auto& child : contents.folders)
        if (! child.isLink && isListed (child.file, child.identity, walk) && walk.realFolders.insert (child.identity).second)
            if (const auto* childContents = contentsOf (child.file, child.identity, walk))
                collectRealFolders (*childContents, walk, depth + 1);
}

void ComboboxSubmenu::addFolderToMenu (const FolderListing::Contents& contents, juce::PopupMenu& menu, Walk& walk, int depth)
{
    if (depth >= maxFolderDepth)
        return;

    for (auto& child : contents.folders)
    {
        auto subFolder = child.file;

        // A link stands for its target, whose name the sub-menu bears; a target whose name
        // cannot be read as text is left out with it.
        if (child.isLink)
        {
            if (walk.realFolders.count (child.identity) != 0)
                continue;

            subFolder = FolderListing::linkTarget (child.file);

            if (subFolder == juce::File() || ! subFolder.isDirectory())
                continue;
        }

        if (! isListed (subFolder, child.identity, walk) || walk.listedFolders.count (child.identity) != 0)
            continue;

        const auto* subContents = contentsOf (subFolder, child.identity, walk);

        if (subContents == nullptr)
            continue;

        walk.listedFolders.insert (child.identity);
        juce::PopupMenu subMenu;
        addFolderToMenu (*subContents, subMenu, walk, depth + 1);
        addFilesToMenu (subContents->files, subMenu);
        // The file system's root has no name of its own: a link to it bears the link's name.
        const auto name = subFolder.getFileName().isNotEmpty() ? subFolder.getFileName() : child.file.getFileName();
        // Moved, not copied: a copy at every level would copy the deepest items once per level.
        menu.addSubMenu (name, std::move (subMenu), true);
    }
}

void ComboboxSubmenu::addFilesToMenu (const std::vector<FolderListing::Entry>& files, juce::PopupMenu& menu)
{
    for (auto& child : files)
    {
        // Past the last preset id the rest is not listed: the next id is the folder item's.
        if (nextItemId > lastPresetItemId)
            return;

        const auto id = nextItemId++;
        menu.addItem (id, child.file.getFileNameWithoutExtension(), true, id == currentItemId);
        presetPaths.add (child.file.getFullPathName());
    }
}

void ComboboxSubmenu::revealRootFolder()
{
    const auto root = getRootFolder();

    if (root == juce::File())
        return;

    // juce::File::revealToUser hands the path to "sh -c" inside double quotes, where "$" and
    // "`" in a folder name still run commands; the file manager gets it as one argument here.
    ProgramLauncher::launch ("xdg-open", { root.getFullPathName() });
}

} // namespace vorlan

#include "ComboboxSubmenu.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace vorlan
{

namespace
{
    constexpr const char* presetPattern = "*.qnp";
    constexpr const char* initPresetText = "Init";

    bool compareNaturally (const juce::File& a, const juce::File& b)
    {
        return a.getFileName().compareNatural (b.getFileName(), false) < 0;
    }

    /** JUCE's directory walk on Linux matches wildcards ignoring case; Linux file names are
        case-sensitive, and so is the preset extension here. */
    bool matchesCase (const juce::File& file, const juce::String& pattern)
    {
        return file.getFileName().matchesWildcard (pattern, false);
    }

    juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToLookFor, const juce::String& pattern)
    {
        auto children = folder.findChildFiles (whatToLookFor, false, pattern, juce::File::FollowSymlinks::yes);
        children.removeIf ([&pattern] (const juce::File& f) { return ! matchesCase (f, pattern); });
        std::sort (children.begin(), children.end(), compareNaturally);
        return children;
    }

    /** The folder's path with every link resolved, so that a folder reached twice through
        links is recognised; empty when it cannot be resolved. */
    juce::String canonicalPath (const juce::File& folder)
    {
        char resolved[PATH_MAX];

        if (::realpath (folder.getFullPathName().toRawUTF8(), resolved) == nullptr)
            return {};

        return juce::String::fromUTF8 (resolved);
    }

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
        label.setText (path, juce::dontSendNotification);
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
        label.setText (file.getFileNameWithoutExtension(), juce::dontSendNotification);
        currentItemId = presetPaths.indexOf (file.getFullPathName()) + 1;
    }
    else
    {
        label.setText (juce::File::createFileWithoutCheckingPath (shownPath).getFileNameWithoutExtension(),
                       juce::dontSendNotification);
    }
}

juce::String ComboboxSubmenu::getCurrentPresetPath() const
{
    if (currentItemId >= 1 && currentItemId < nextItemId)
        return presetPaths[currentItemId - 1];

    return {};
}

void ComboboxSubmenu::nextPreset()
{
    auto id = currentItemId + 1;

    if (id >= nextItemId)
        id = 1;

    handleMenuResult (id);
}

void ComboboxSubmenu::previousPreset()
{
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
    if (! menuBuilt)
        rebuildMenu (false);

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

void ComboboxSubmenu::buildMenu()
{
    presetMenu.clear();
    presetPaths.clear();
    nextItemId = 1;

    auto addRoot = [this] (const juce::File& root)
    {
        if (! root.isDirectory())
            return;

        juce::StringArray foldersOnPath { canonicalPath (root) };
        addFolderToMenu (root, presetMenu, foldersOnPath);
        addFilesToMenu (root, presetMenu);
    };

    if (! rootFolders.isEmpty())
    {
        for (auto& folder : rootFolders)
            if (juce::File::isAbsolutePath (folder))
                addRoot (juce::File (folder));
    }
    else
    {
        addRoot (getRootFolder());
    }

    presetMenu.addSeparator();
    presetMenu.addItem (openFolderItemId, "Open presets folder", true, false);
    menuBuilt = true;
}

void ComboboxSubmenu::addFolderToMenu (const juce::File& folder, juce::PopupMenu& menu, juce::StringArray& foldersOnPath)
{
    for (auto subFolder : sortedChildren (folder, juce::File::findDirectories, "*"))
    {
        if (subFolder.isSymbolicLink())
        {
            const auto target = subFolder.getLinkedTarget();

            if (target.isDirectory())
                subFolder = target;
        }

        if (! subFolder.isDirectory())
            continue;

        if (! excludedFolders.isEmpty() && excludedFolders.contains (subFolder.getFileName()))
            continue;

        if (hideEmptyFolders && sortedChildren (subFolder, juce::File::findFilesAndDirectories, presetPattern).isEmpty())
            continue;

        // A link back to a folder on the current path would recurse without end.
        const auto canonical = canonicalPath (subFolder);

        if (canonical.isEmpty() || foldersOnPath.contains (canonical))
            continue;

        foldersOnPath.add (canonical);

        juce::PopupMenu subMenu;
        addFolderToMenu (subFolder, subMenu, foldersOnPath);
        addFilesToMenu (subFolder, subMenu);
        menu.addSubMenu (subFolder.getFileName(), subMenu, true);

        foldersOnPath.removeString (canonical);
    }
}

void ComboboxSubmenu::addFilesToMenu (const juce::File& folder, juce::PopupMenu& menu)
{
    for (auto& file : sortedChildren (folder, juce::File::findFiles, presetPattern))
    {
        // Past the last preset id the rest is not listed: the next id is the folder item's.
        if (nextItemId > lastPresetItemId)
            return;

        const auto id = nextItemId++;
        menu.addItem (id, file.getFileNameWithoutExtension(), true, id == currentItemId);
        presetPaths.add (file.getFullPathName());
    }
}

void ComboboxSubmenu::revealRootFolder()
{
    const auto root = getRootFolder();

    if (root == juce::File())
        return;

    // juce::File::revealToUser hands the path to "sh -c" inside double quotes, where "$" and
    // "`" in a folder name still run commands; the file manager gets it as one argument here.
    if (fileManager != nullptr)
        fileManager->isRunning(); // reaps an earlier one that has ended

    auto process = std::make_unique<juce::ChildProcess>();

    if (process->start (juce::StringArray { "xdg-open", root.getFullPathName() }, 0))
        fileManager = std::move (process);
}

} // namespace vorlan

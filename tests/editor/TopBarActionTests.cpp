/*
 * Drives the plug-in window's top bar (saving and deleting presets, the news panel and the links
 * menu) with shell scripts on PATH in place of the desktop's dialog and browser programs, and with
 * every message box recorded by a look-and-feel made the default. TopBarFixture's members are
 * built before SetUp runs, so PATH already points at the stubs when SetUp installs the recording
 * look-and-feel, opens the editor and empties the presets folder. A test clicks a button, the stub
 * dialog prints the path from its answer file, and the test pumps messages until the stub's
 * process has ended and been reaped. TearDown ends any box still open and lets the message loop
 * delete it before the fixture's look-and-feel is removed.
 */
#include "BrowserLauncher.h"
#include "ChildProcesses.h"
#include "EditorTestSupport.h"
#include "PluginNotifications.h"
#include "PresetMarker.h"

#include <cstdlib>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** Records every message box the framework builds (without an associated component the
    boxes use the default look-and-feel), then builds it as usual. */
struct RecordingLookAndFeel : public juce::LookAndFeel_V4
{
    // What the tests check of a box, taken before JUCE builds it.
    struct Box { juce::String title, message; juce::MessageBoxIconType icon; };

    // Records first and then delegates with every argument unchanged, so a box is counted at
    // creation, before it is shown or answered, and looks as it would without the recording.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType icon,
                                          int numButtons, juce::Component* associated) override
    {
        boxes.push_back ({ title, message, icon });
        return juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3,
                                                        icon, numButtons, associated);
    }

    // In creation order; tests clear it between cases and read the last entry or index it to find
    // a particular box.
    std::vector<Box> boxes;
};

// Scans the modal components from index 0 and returns the first AlertWindow among them, or null
// when none is open, so popup menus and other modal components are skipped.
juce::AlertWindow* findAlertWindow()
{
    auto& modal = *juce::ModalComponentManager::getInstance();

    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            return alert;

    return nullptr;
}

/** Answers the open message box with one of its buttons, the way a click would. */
bool answerAlert (const juce::String& buttonText)
{
    // The SafePointer turns null when the box is deleted, which is the condition the wait below
    // watches for.
    juce::Component::SafePointer<juce::AlertWindow> alert (findAlertWindow());

    if (alert == nullptr)
        return false;

    alert->triggerButtonClick (buttonText);

    // Dismissed boxes are deleted from the message loop, once their callbacks have run.
    return pumpMessagesUntil ([&] { return alert == nullptr; });
}

/** Stand-ins for the desktop's programs, first on PATH: "zenity" and "kdialog" record their
    process id, arguments and working directory and print the answer file's line (no answer
    file: exit 1, a cancelled dialog); "xdg-open" appends its argument count and arguments to a log.
    PATH holds nothing else but the system folders for "which" and "sh", after the stubs. */
struct DesktopStubs
{
    // A temporary file name is made into a directory for the scripts, and the old PATH is kept for
    // the destructor.
    DesktopStubs()
    {
        folder = juce::File::createTempFile ("murmel-desktop-stubs");
        folder.createDirectory();
        oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});

        // Each dialog stub writes its records and touches its ".done" file last, whether it
        // answers or not, so a test that waits for ".done" reads complete args and pwd files;
        // "IFS= read -r" returns the answer's first line with its spaces and backslashes as
        // written.
        for (auto name : { "zenity", "kdialog" })
            writeScript (name, "d='" + folder.getFullPathName() + "'\n"
                               "n='" + juce::String (name) + "'\n"
                               "echo $$ > \"$d/$n.pid\"\n"
                               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/$n.args\"\n"
                               "pwd > \"$d/$n.pwd\"\n"
                               "if [ -f \"$d/answer\" ]; then IFS= read -r line < \"$d/answer\"; printf '%s\\n' \"$line\"; : > \"$d/$n.done\"; exit 0; fi\n"
                               ": > \"$d/$n.done\"\n"
                               "exit 1\n");

        // One write per call: browsers started together must not mix their lines.
        writeScript ("xdg-open", "d='" + folder.getFullPathName() + "'\n"
                                 "line=\"$#\"\n"
                                 "for a in \"$@\"; do line=\"$line\t$a\"; done\n"
                                 "printf '%s\\n' \"$line\" >> \"$d/xdg-open.log\"\n");

        // The stubs folder comes first, so its scripts win over any program of the same name in
        // the two system folders listed after it.
        setenv ("PATH", (folder.getFullPathName() + ":/usr/bin:/bin").toRawUTF8(), 1);
        // The checks read only the zenity stub's files, so the session variable that can steer the
        // chooser to kdialog is removed.
        unsetenv ("KDE_FULL_SESSION");
    }

    ~DesktopStubs()
    {
        // PATH is restored before the folder goes, so nothing later in the process looks up
        // programs in a deleted directory.
        setenv ("PATH", oldPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // Adds the "#!/bin/sh" line, writes plain text with "\n" line endings, and sets mode 0755 so
    // the shell can execute the script.
    void writeScript (const juce::String& name, const juce::String& body)
    {
        auto script = folder.getChildFile (name);
        script.replaceWithText ("#!/bin/sh\n" + body, false, false, "\n");
        chmod (script.getFullPathName().toRawUTF8(), 0755);
    }

    // The trailing newline gives the stub's read a whole line; without the file (cancel) the stubs
    // exit with 1, a cancelled dialog.
    void answer (const juce::String& path) { folder.getChildFile ("answer").replaceWithText (path + "\n", false, false, "\n"); }
    void cancel()                          { folder.getChildFile ("answer").deleteFile(); }

    // Deletes the records of the last dialog, so dialogDone and the readers below only see the
    // next run.
    void forgetDialog()
    {
        for (auto name : { "zenity.pid", "zenity.args", "zenity.pwd", "zenity.done", "kdialog.pid", "kdialog.args", "kdialog.done" })
            folder.getChildFile (name).deleteFile();
    }

    // Only the zenity files are read; the pid is 0 while the file is missing, since an empty
    // string parses as 0.
    bool dialogDone() const { return folder.getChildFile ("zenity.done").exists(); }
    long dialogProcess() const { return folder.getChildFile ("zenity.pid").loadFileAsString().getLargeIntValue(); }
    // One argument per line as the stub printed them, with empty lines dropped.
    juce::StringArray dialogArguments() const
    {
        juce::StringArray lines;
        lines.addLines (folder.getChildFile ("zenity.args").loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }
    // Trimmed to drop the newline that pwd prints.
    juce::String dialogWorkingDirectory() const { return folder.getChildFile ("zenity.pwd").loadFileAsString().trim(); }

    // Each line is one xdg-open call: the argument count, then each argument after a tab.
    juce::StringArray browserCalls() const
    {
        juce::StringArray lines;
        lines.addLines (folder.getChildFile ("xdg-open.log").loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    juce::File folder;
    juce::String oldPath;
};

struct TopBarFixture : public EditorFixture
{
    void SetUp() override
    {
        // The default is set before the editor exists, so every box the editor builds without an
        // associated component goes through the recording look-and-feel.
        juce::LookAndFeel::setDefaultLookAndFeel (&boxes);
        EditorFixture::SetUp();
        openEditor();
        // The presets folder comes from the window's settings and is emptied, so each test starts
        // with no preset files.
        presets = juce::File (window().settings.getPresetsFolder());
        presets.deleteRecursively();
        presets.createDirectory();
    }

    void TearDown() override
    {
        // Each box still open is ended with result 0 until none is found.
        while (auto* alert = findAlertWindow())
            alert->exitModalState (0);

        // The boxes, which use this fixture's look-and-feel, are deleted from the message loop.
        EXPECT_TRUE (pumpPendingMessages());
        EditorFixture::TearDown();
        // A second pump runs what the editor's teardown posted; only then is the default
        // look-and-feel reset, since boxes deleted later would still refer to this fixture's
        // member.
        EXPECT_TRUE (pumpPendingMessages());
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** A valid preset file, made the preset box's current preset. */
    juce::File makeCurrentPreset (const juce::String& relativePath)
    {
        // The parent folder is made first because saving does not create folders; the processor's
        // current state is written, so the file is a valid preset.
        auto file = presets.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (processor->savePresetFile (file).wasOk());
        window().presetBox.setCurrentPreset (file.getFullPathName(), false, true);
        EXPECT_EQ (window().presetBox.getCurrentPresetPath(), file.getFullPathName());
        return file;
    }

    /** Clicks "Save Preset" and waits until the stand-in dialog has answered and JUCE's
        chooser has handed the answer over: its poll (every 100 ms) does that in the step
        that finds the dialog's process ended and reaps it. */
    void clickSaveAndWaitForDialog()
    {
        // Without forgetting, a ".done" left by the previous dialog would end the wait at once,
        // before the new dialog had answered.
        stubs.forgetDialog();
        window().saveButton.triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([this] { return stubs.dialogDone() && ! isUnreapedChildProcess (stubs.dialogProcess()); }))
            << describeChildProcesses();
    }

    // Declared before the stubs; both are built before SetUp and destroyed after TearDown, in
    // reverse order.
    RecordingLookAndFeel boxes;
    DesktopStubs stubs;
    juce::File presets;
};

juce::File trashFolder()
{
    // The trash the delete tests inspect is "Trash" under the environment's XDG_DATA_HOME.
    return juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}) + "/Trash");
}
} // namespace

//==============================================================================
TEST_F (TopBarFixture, SaveDialogProposalFollowsTheCurrentPreset)
{
    auto& w = window();

    struct Case
    {
        const char* name;
        const char* currentPreset;   // below the presets folder; empty: none
        bool removeFileAfterwards;
        const char* expectedFolder;  // below the presets folder
        const char* expectedName;
    };

    // Traced: "Pads/Bright.qnp" starts the dialog in Pads with that name; the marked and the
    // vanished paths start in the presets folder with only the file name; with no current preset
    // no ".qnp" name is proposed.
    const Case cases[] = {
        { "existing file is offered for overwriting", "Pads/Bright.qnp", false, "Pads", "Bright.qnp" },
        { "marked path is never overwritten", "FaCtOrY/Bright.qnp", false, "", "Bright.qnp" },
        { "file no longer there", "Pads/Gone.qnp", true, "", "Gone.qnp" },
        { "no current preset", "", false, "", nullptr },
    };

    // A known working directory is set before each click, so the test can tell that the dialog ran
    // elsewhere and that the host's directory came back.
    const auto hostDirectory = juce::File::createTempFile ("murmel-host-cwd");
    hostDirectory.createDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        presets.deleteRecursively();
        presets.createDirectory();

        if (juce::String (c.currentPreset).isNotEmpty())
        {
            const auto file = makeCurrentPreset (c.currentPreset);

            if (c.removeFileAfterwards)
                file.deleteFile();
        }
        else
        {
            // The menu is rebuilt, then the current preset cleared, to reach the state with
            // nothing selected.
            w.presetBox.rebuildMenu (false);
            w.presetBox.setCurrentPreset ({}, true, false);
            ASSERT_EQ (w.presetBox.getCurrentPresetPath(), juce::String());
        }

        ASSERT_TRUE (hostDirectory.setAsCurrentWorkingDirectory());
        // No answer file: the stub exits with 1 and the save is cancelled, so only the proposal is
        // under test.
        stubs.cancel();
        clickSaveAndWaitForDialog();

        const auto args = stubs.dialogArguments();
        EXPECT_TRUE (args.contains ("--file-selection"));
        EXPECT_TRUE (args.contains ("--save"));
        EXPECT_TRUE (args.contains ("--confirm-overwrite"));
        EXPECT_TRUE (args.contains ("--title=" + juce::String (MurmelPluginWindow::saveDialogTitle)));
        EXPECT_TRUE (args.contains ("--file-filter=*.qnp"));

        // The chooser starts the dialog in the proposal's folder through the working directory.
        const auto folder = juce::String (c.expectedFolder).isEmpty() ? presets : presets.getChildFile (c.expectedFolder);
        EXPECT_EQ (stubs.dialogWorkingDirectory(), folder.getFullPathName());

        // Without an expected name, a "--filename=" argument naming only a folder is allowed; one
        // ending in ".qnp" is not.
        if (c.expectedName != nullptr)
            EXPECT_TRUE (args.contains ("--filename=" + juce::String (c.expectedName))) << args.joinIntoString (" ");
        else
            for (auto& a : args)
                EXPECT_FALSE (a.startsWith ("--filename=") && a.endsWith (".qnp")) << a;

        // ... and the host's own working directory is back, the dialog having run.
        EXPECT_EQ (juce::File::getCurrentWorkingDirectory().getFullPathName(), hostDirectory.getFullPathName());
        // Cancelled: nothing saved, nothing changed.
        EXPECT_EQ (presets.findChildFiles (juce::File::findFiles, true, "*").size(),
                   juce::String (c.currentPreset).isNotEmpty() && ! c.removeFileAfterwards ? 1 : 0);
        EXPECT_TRUE (boxes.boxes.empty());
    }

    // The working directory leaves the temporary folder before that folder is deleted.
    juce::File ("/").setAsCurrentWorkingDirectory();
    hostDirectory.deleteRecursively();
}

TEST_F (TopBarFixture, SaveWritesTheChosenFileWithThePresetExtensionInsideTheChosenFolder)
{
    auto& w = window();
    // A changed parameter makes the saved text contain a "Mix=" entry that the checks look for.
    processor->mix->setValueNotifyingHost (0.3f);

    // Traced: "Loud.QNP" keeps its name with the extension in lower case, "My.Pad" gains ".qnp"
    // since ".Pad" is not the preset extension, and "Pads/x/../Dots" lands in Pads without
    // creating x.
    struct Case { const char* answer; const char* expected; };

    // Relative to the presets folder. A name typed with "/" is a path below the folder shown.
    const Case cases[] = {
        { "Warm", "Warm.qnp" },
        { "Warm2.qnp", "Warm2.qnp" },
        { "Loud.QNP", "Loud.qnp" },
        { "My.Pad", "My.Pad.qnp" },
        { "Pads/In Sub", "Pads/In Sub.qnp" },
        { "Pads/x/../Dots", "Pads/Dots.qnp" },
    };

    // Pads must exist beforehand because a save into a missing folder is refused; it is the one
    // entry counted at the end besides the six files (7 in all).
    presets.getChildFile ("Pads").createDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        // The stub prints an absolute path made of the presets folder and the typed name.
        stubs.answer (presets.getFullPathName() + "/" + c.answer);
        clickSaveAndWaitForDialog();

        const auto expected = presets.getChildFile (c.expected);
        ASSERT_TRUE (expected.existsAsFile());
        EXPECT_TRUE (expected.loadFileAsString().contains ("Mix="));
        EXPECT_EQ (processor->getCurrentPresetPath(), expected.getFullPathName());
        EXPECT_EQ (w.presetBox.getCurrentPresetPath(), expected.getFullPathName());
        EXPECT_EQ (w.presetBox.getLabelText(), expected.getFileNameWithoutExtension());
        EXPECT_TRUE (boxes.boxes.empty());
    }

    // Only the expected files: no file without the extension, no folder "x".
    EXPECT_EQ (presets.findChildFiles (juce::File::findFilesAndDirectories, true, "*").size(),
               (int) std::size (cases) + 1);
    // The ".." answer resolved the path as text; the folder it passed through was never made.
    EXPECT_FALSE (presets.getChildFile ("Pads/x").exists());
}

TEST_F (TopBarFixture, SaveRefusesFoldersThatDoNotExistAndAsksBeforeReplacingUnwarnedFiles)
{
    auto& w = window();

    // A name naming folders that do not exist: refused, no folder is made.
    stubs.answer (presets.getFullPathName() + "/New/Deeper/Name");
    // The answer names two missing folder levels; the error box must name the deepest missing
    // folder, and none of them may be created.
    clickSaveAndWaitForDialog();
    ASSERT_EQ (boxes.boxes.size(), 1u);
    EXPECT_EQ (boxes.boxes[0].title, juce::String (MurmelPluginWindow::saveFailedTitle));
    EXPECT_TRUE (boxes.boxes[0].message.contains (presets.getChildFile ("New/Deeper").getFullPathName()));
    EXPECT_FALSE (presets.getChildFile ("New").exists());
    ASSERT_TRUE (answerAlert ("OK"));

    // "Keep" becomes "Keep.qnp", which exists: the dialog's warning was about "Keep".
    const auto keep = presets.getChildFile ("Keep.qnp");
    // The file exists under the extended name only, so the dialog's overwrite check, done on
    // "Keep", never saw it.
    keep.replaceWithText ("original");
    const auto currentBefore = processor->getCurrentPresetPath();

    // Cancel runs first, so the file still holds "original" when OK shows that it gets
    // overwritten.
    for (auto button : { "Cancel", "OK" })
    {
        SCOPED_TRACE (button);
        boxes.boxes.clear();
        stubs.answer (presets.getFullPathName() + "/Keep");
        clickSaveAndWaitForDialog();
        ASSERT_EQ (boxes.boxes.size(), 1u);
        EXPECT_EQ (boxes.boxes[0].icon, juce::MessageBoxIconType::QuestionIcon);
        EXPECT_TRUE (boxes.boxes[0].message.contains ("Keep.qnp"));
        EXPECT_EQ (keep.loadFileAsString(), "original"); // nothing written before the answer
        ASSERT_TRUE (answerAlert (button));

        if (juce::String (button) == "Cancel")
        {
            EXPECT_EQ (keep.loadFileAsString(), "original");
            EXPECT_EQ (processor->getCurrentPresetPath(), currentBefore);
        }
        else
        {
            EXPECT_TRUE (keep.loadFileAsString().contains ("Mix="));
            EXPECT_EQ (processor->getCurrentPresetPath(), keep.getFullPathName());
            EXPECT_EQ (w.presetBox.getCurrentPresetPath(), keep.getFullPathName());
        }
    }

    // The name as typed never becomes a file of its own; only "Keep.qnp" was written.
    EXPECT_FALSE (presets.getChildFile ("Keep").exists());
}

TEST_F (TopBarFixture, FailedSaveShowsTheErrorAndLosesNothing)
{
    auto& w = window();
    const auto current = makeCurrentPreset ("Current.qnp");
    const auto currentText = current.loadFileAsString();
    // The processor's path is set too, so both the processor and the preset box are shown to keep
    // it after the failure.
    processor->setCurrentPresetPath (current.getFullPathName());

    // A folder where the file should go (not empty: JUCE would replace an empty one).
    presets.getChildFile ("Blocked.qnp/inside").create();
    stubs.answer (presets.getFullPathName() + "/Blocked.qnp");
    clickSaveAndWaitForDialog();

    ASSERT_EQ (boxes.boxes.size(), 1u);
    EXPECT_EQ (boxes.boxes[0].title, juce::String (MurmelPluginWindow::saveFailedTitle));
    // The box shows the fixed error text, with no icon and a single button, whatever the system
    // reported.
    EXPECT_EQ (boxes.boxes[0].message, juce::String (vorlan::PresetMarker::saveErrorText));
    EXPECT_EQ (boxes.boxes[0].icon, juce::MessageBoxIconType::NoIcon);
    ASSERT_NE (findAlertWindow(), nullptr);
    EXPECT_EQ (findAlertWindow()->getNumButtons(), 1);
    EXPECT_EQ (processor->getCurrentPresetPath(), current.getFullPathName());
    EXPECT_EQ (w.presetBox.getCurrentPresetPath(), current.getFullPathName());
    EXPECT_EQ (current.loadFileAsString(), currentText);
    EXPECT_TRUE (presets.getChildFile ("Blocked.qnp/inside").existsAsFile());
    ASSERT_TRUE (answerAlert ("OK"));

    // A folder the user may not write to (only meaningful without root's rights).
    if (geteuid() != 0)
    {
        boxes.boxes.clear();
        const auto locked = presets.getChildFile ("Locked");
        locked.createDirectory();
        const auto existing = locked.getChildFile ("Old.qnp");
        existing.replaceWithText ("old");
        // A read-only folder holding a read-only file: the file can be neither replaced nor
        // written in place.
        chmod (locked.getFullPathName().toRawUTF8(), 0555);
        chmod (existing.getFullPathName().toRawUTF8(), 0444);
        stubs.answer (existing.getFullPathName());
        clickSaveAndWaitForDialog();
        ASSERT_EQ (boxes.boxes.size(), 1u);
        EXPECT_EQ (boxes.boxes[0].message, juce::String (vorlan::PresetMarker::saveErrorText));
        EXPECT_EQ (existing.loadFileAsString(), "old");
        EXPECT_EQ (processor->getCurrentPresetPath(), current.getFullPathName());
        // Write permission is given back so the next SetUp can delete the folder.
        chmod (locked.getFullPathName().toRawUTF8(), 0755);
    }
}

//==============================================================================
TEST_F (TopBarFixture, DeleteAsksAboutTheCurrentPresetAndMovesItToTheTrash)
{
    auto& w = window();
    // The trash is removed so the first delete must create it.
    trashFolder().deleteRecursively();
    const auto preset = makeCurrentPreset (juce::String::fromUTF8 ("Pads/Warm Pad \xc3\xbc.qnp"));
    const auto content = preset.loadFileAsString();
    const auto processorPath = processor->getCurrentPresetPath();
    ASSERT_FALSE (trashFolder().exists());

    // Cancel leaves everything as it was.
    w.deleteButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([] { return findAlertWindow() != nullptr; }));
    ASSERT_EQ (boxes.boxes.size(), 1u);
    EXPECT_EQ (boxes.boxes[0].title, juce::String (MurmelPluginWindow::deleteTitle));
    // The question names the preset without folder or extension, between the fixed prefix and "?".
    EXPECT_EQ (boxes.boxes[0].message, juce::String (MurmelPluginWindow::deletePrefix) + juce::String::fromUTF8 ("Warm Pad \xc3\xbc") + "?");
    EXPECT_EQ (boxes.boxes[0].icon, juce::MessageBoxIconType::QuestionIcon);
    ASSERT_TRUE (answerAlert ("Cancel"));
    EXPECT_TRUE (preset.existsAsFile());
    // A current item id other than -1 means the preset box still has the preset selected.
    EXPECT_NE (w.presetBox.getCurrentItemId(), -1);
    EXPECT_FALSE (trashFolder().exists());

    // OK: into a trash that does not exist yet.
    w.deleteButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([] { return findAlertWindow() != nullptr; }));
    ASSERT_TRUE (answerAlert ("OK"));

    EXPECT_FALSE (preset.exists());
    const auto trashed = trashFolder().getChildFile ("files").getChildFile (preset.getFileName());
    ASSERT_TRUE (trashed.existsAsFile());
    EXPECT_EQ (trashed.loadFileAsString(), content);

    // The trash folder the delete created is readable only by its owner: mode 0700.
    struct stat info {};
    ASSERT_EQ (stat (trashFolder().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    const auto infoText = trashFolder().getChildFile ("info").getChildFile (preset.getFileName() + ".trashinfo").loadFileAsString();
    juce::StringArray lines;
    lines.addLines (infoText);
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 3) << infoText;
    EXPECT_EQ (lines[0], "[Trash Info]");
    // Path is the file's full path with the name percent-encoded, e.g. each space as "%20".
    EXPECT_EQ (lines[1], "Path=" + preset.getParentDirectory().getFullPathName() + "/Warm%20Pad%20%C3%BC.qnp");
    // DeletionDate is a local time to the second with no zone, as the regex spells out.
    EXPECT_TRUE (std::regex_match (lines[2].toStdString(), std::regex ("DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d")))
        << lines[2];

    EXPECT_EQ (w.presetBox.getCurrentItemId(), -1); // the rebuild is on its way
    // Deleting does not change the processor's own current preset path.
    EXPECT_EQ (processor->getCurrentPresetPath(), processorPath);
    // The asynchronous rebuild finds no presets, since the only one is now in the trash.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return w.presetBox.getPresetPaths().isEmpty() && w.presetBox.isMenuBuilt(); }));

    // The same name again, into the trash that now exists: a free name is taken.
    const auto again = makeCurrentPreset (juce::String::fromUTF8 ("Pads/Warm Pad \xc3\xbc.qnp"));
    // The trash already holds a file with this name, so the second one must get another name
    // rather than replace it.
    w.deleteButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([] { return findAlertWindow() != nullptr; }));
    ASSERT_TRUE (answerAlert ("OK"));
    EXPECT_FALSE (again.exists());
    EXPECT_TRUE (trashed.existsAsFile());
    const auto second = trashFolder().getChildFile ("files").findChildFiles (juce::File::findFiles, false, "*");
    EXPECT_EQ (second.size(), 2);
    EXPECT_EQ (trashFolder().getChildFile ("info").findChildFiles (juce::File::findFiles, false, "*.trashinfo").size(), 2);

    // Every trashed file, whatever name it got, has its own ".trashinfo" under that same name.
    for (auto& f : second)
        EXPECT_TRUE (trashFolder().getChildFile ("info").getChildFile (f.getFileName() + ".trashinfo").existsAsFile()) << f.getFileName();
}

TEST_F (TopBarFixture, DeleteActsOnThePresetNamedInTheQuestion)
{
    auto& w = window();
    const auto asked = makeCurrentPreset ("Asked.qnp");
    w.deleteButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([] { return findAlertWindow() != nullptr; }));

    // The user steps to another preset while the question is open.
    const auto other = makeCurrentPreset ("Other.qnp");
    // OK is answered after another preset became current; the file named in the question goes, so
    // the path is fixed when the question is asked.
    ASSERT_TRUE (answerAlert ("OK"));

    EXPECT_FALSE (asked.exists());
    EXPECT_TRUE (other.existsAsFile());
    EXPECT_TRUE (trashFolder().getChildFile ("files/Asked.qnp").existsAsFile());

    // Answered after the window has gone: the file named still goes, nothing else is touched.
    const auto late = makeCurrentPreset ("Late.qnp");
    w.deleteButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([] { return findAlertWindow() != nullptr; }));
    // The editor is destroyed while the box stays open; pumping runs its teardown messages before
    // the answer.
    editor.reset();
    ASSERT_TRUE (pumpPendingMessages());
    ASSERT_TRUE (answerAlert ("OK"));
    EXPECT_FALSE (late.exists());
    EXPECT_TRUE (trashFolder().getChildFile ("files/Late.qnp").existsAsFile());
    EXPECT_TRUE (other.existsAsFile());
}

TEST_F (TopBarFixture, DeleteThatCannotReachTheTrashSaysSoAndKeepsThePreset)
{
    auto& w = window();
    const auto preset = makeCurrentPreset ("Stays.qnp");
    // Something that is not a folder where the trash should be.
    trashFolder().deleteRecursively();
    // A plain file is put where the trash folder belongs, so the trash cannot be created.
    trashFolder().getParentDirectory().createDirectory();
    ASSERT_TRUE (trashFolder().replaceWithText ("not a folder"));

    w.deleteButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([] { return findAlertWindow() != nullptr; }));
    ASSERT_TRUE (answerAlert ("OK"));

    EXPECT_TRUE (preset.existsAsFile());
    // Two boxes: the question, then the failure box, which names the preset and stays open.
    ASSERT_EQ (boxes.boxes.size(), 2u);
    EXPECT_EQ (boxes.boxes[1].title, juce::String (MurmelPluginWindow::deleteFailedTitle));
    EXPECT_TRUE (boxes.boxes[1].message.contains ("Stays")) << boxes.boxes[1].message;
    EXPECT_NE (findAlertWindow(), nullptr);
    EXPECT_EQ (trashFolder().loadFileAsString(), "not a folder");
    // The preset box ends with no current item even though the file stayed.
    EXPECT_EQ (w.presetBox.getCurrentItemId(), -1);
}

TEST_F (TopBarFixture, DeleteWithoutCurrentPresetMovesNothing)
{
    auto& w = window();
    const auto file = presets.getChildFile ("Untouched.qnp");
    ASSERT_TRUE (processor->savePresetFile (file).wasOk());
    // The file exists but is not current, so the question has no name to show.
    w.presetBox.rebuildMenu (false);
    w.presetBox.setCurrentPreset ({}, true, false);
    ASSERT_EQ (w.presetBox.getCurrentPresetPath(), juce::String());

    w.deleteButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([] { return findAlertWindow() != nullptr; }));
    // With no current preset, the question is just the prefix and "?".
    EXPECT_EQ (boxes.boxes.back().message, juce::String (MurmelPluginWindow::deletePrefix) + "?");
    ASSERT_TRUE (answerAlert ("OK"));
    EXPECT_TRUE (file.existsAsFile());
    // OK moved nothing and raised no further box.
    EXPECT_EQ (boxes.boxes.size(), 1u);
    EXPECT_EQ (w.presetBox.getCurrentItemId(), -1);
}

//==============================================================================
TEST_F (TopBarFixture, NewsPanelShowsRecordsOrAPlaceholderAndClearsTheBadge)
{
    auto& w = window();
    auto& news = *processor->notifications;
    const auto cache = news.getCacheFile();

    struct Case
    {
        const char* name;
        bool withRecord;
        bool newsOn;
        juce::String title, link;
        bool badgeCleared;
    };

    // A record shows the update title with its version and links to the account page; without a
    // record a placeholder with link "#" appears; with news switched off the off title shows even
    // though a record exists, and the badge is kept.
    const Case cases[] = {
        { "record", true, true, juce::String (vorlan::PluginNotifications::updateTitle) + "9.1.0",
          vorlan::PluginNotifications::accountPage, true },
        { "no news", false, true, MurmelPluginWindow::noNewsTitle, "#", true },
        { "news off", true, false, MurmelPluginWindow::newsOffTitle, "#", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The cache holds one news record or nothing, and is parsed again for each case.
        cache.getParentDirectory().createDirectory();
        cache.replaceWithText (c.withRecord ? "<QuenlowNews latestVersion=\"9.1.0\" itemId=\"update-910#new\"/>" : "");
        news.parseNewsCache();
        ASSERT_EQ (news.getNumNotifications(), c.withRecord ? 1 : 0);

        // Another instance switches the setting in the shared file.
        vorlan::PluginSettings other ("Murmel", "Quenlow");
        // The news setting is changed in the shared global file by a separate settings object, as
        // another instance would; this test writes 1 for on and 0 for off.
        other.loadGlobalSettings (true);
        other.setGlobalInt ("QN-pn1", c.newsOn ? 1 : 0, true);

        const auto flagBefore = news.hasNewNotification();
        // Count 1 and a 20 by 20 size make the badge's clearing visible as a change of count and
        // size.
        w.notificationBadge.count = 1;
        w.notificationBadge.setSize (20, 20);
        // Hidden first, so each wait below sees this click's opening.
        w.notificationWindow.setVisible (false);

        // A second click must again show exactly one row, so the list is filled afresh rather than
        // added to.
        for (int click = 0; click < 2; ++click)
        {
            w.notificationsButton.triggerClick();
            ASSERT_TRUE (pumpMessagesUntil ([&] { return w.notificationWindow.isVisible(); }));

            auto& rows = w.notificationWindow.getList().entries;
            ASSERT_EQ (rows.size(), 1);
            EXPECT_TRUE (rows[0]->content.getText().startsWith (c.title + "\n")) << rows[0]->content.getText();
            EXPECT_EQ (rows[0]->link, c.link);
            // One row gives a panel height of 66.
            EXPECT_EQ (w.notificationWindow.getPanelBounds().getHeight(), 66);
        }

        if (c.badgeCleared)
        {
            EXPECT_EQ (w.notificationBadge.count, 0);
            // A cleared badge shrinks to 11 by 16 and the processor's new-news flag goes false.
            EXPECT_EQ (w.notificationBadge.getWidth(), 11);
            EXPECT_EQ (w.notificationBadge.getHeight(), 16);
            EXPECT_FALSE (news.hasNewNotification());
        }
        else
        {
            EXPECT_EQ (w.notificationBadge.count, 1);
            // With news off the flag stays as it was, and it was true before the click.
            EXPECT_EQ (news.hasNewNotification(), flagBefore);
            EXPECT_TRUE (flagBefore);
        }
    }
}

//==============================================================================
TEST_F (TopBarFixture, LinksOpenOnlyWebAddressesAsOneArgument)
{
    // The programs started run on as this process's children, so their end can be seen.
    ASSERT_TRUE (adoptOrphanedDescendants());

    auto& w = window();

    // The title's handler opens the links menu (modal at once; JUCE closes it again by itself
    // when another program has the focus, so it is counted inside the click).
    auto& modal = *juce::ModalComponentManager::getInstance();
    // The handler is wrapped so the modal count is read right after it returns, before the menu
    // can be closed again by a focus change.
    const auto modalBefore = modal.getNumModalComponents();
    int modalAfterClick = -1;
    const auto handler = w.titleButton.onClick;
    w.titleButton.onClick = [&] { handler(); modalAfterClick = modal.getNumModalComponents(); };
    w.titleButton.triggerClick();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return modalAfterClick >= 0; }));
    EXPECT_EQ (modalAfterClick, modalBefore + 1);
    // The menu is dismissed and the count must return, so no menu is left open for later checks.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return modal.getNumModalComponents() == modalBefore; }));

    juce::StringArray texts, addresses;

    // Each link item is enabled, unticked, has an image and an action, and the action is run
    // directly.
    for (juce::PopupMenu::MenuItemIterator it (w.linksMenu); it.next();)
    {
        auto& item = it.getItem();

        if (item.isSeparator)
            continue;

        texts.add (item.text);
        EXPECT_TRUE (item.isEnabled) << item.text;
        EXPECT_FALSE (item.isTicked) << item.text;
        EXPECT_NE (item.image, nullptr) << item.text;
        ASSERT_TRUE (item.action != nullptr) << item.text;
        item.action();
    }

    EXPECT_EQ (texts, juce::StringArray ({ "www.quenlow.com", "Join our Discord server", "Follow us on Instagram",
                                           "Follow us on Bluesky", "Follow us on Facebook", "Watch us on Youtube" }));
    // One browser call per link item.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stubs.browserCalls().size() == 6; }));

    for (auto& call : stubs.browserCalls())
    {
        juce::StringArray fields;
        fields.addTokens (call, "\t", {});
        // Each call carries one argument, an https address.
        ASSERT_EQ (fields.size(), 2) << call;
        EXPECT_EQ (fields[0], "1");
        EXPECT_TRUE (fields[1].startsWith ("https://")) << call;
    }

    // What a news record may carry: only http and https go out, each whole as one argument.
    const juce::String hostile ("https://a.example/?q=$(touch /tmp/murmel-pwned)&b=`id` \"x\"");
    // A link carrying shell syntax, quotes and spaces must reach xdg-open unchanged as one
    // argument; an upper-case scheme is accepted, and other schemes, empty text, "#", a leading
    // "-" that could be read as an option and an embedded newline are refused.
    struct Case { juce::String link; bool opens; };
    const Case cases[] = {
        { hostile, true },
        { "HTTP://upper.example/", true },
        { "javascript:alert(1)", false },
        { "", false },
        { "#", false },
        { "file:///etc/passwd", false },
        { "-https://option.example", false },
        { "https://a.example/\nsecond", false },
    };

    // open returns true only for the links it passed to the browser.
    vorlan::BrowserLauncher launcher;

    for (const auto& c : cases)
        EXPECT_EQ (launcher.open (c.link), c.opens) << c.link;

    // A row of the news panel opens through the same launcher.
    w.notificationWindow.clear();
    // The first row's link is refused and the second opens, both through the panel's click
    // handling.
    w.notificationWindow.addEntry ("t", "x", "javascript:alert(1)", "id");
    w.notificationWindow.addEntry ("t", "x", "https://row.example/", "id");
    auto& rows = w.notificationWindow.getList().entries;
    // One mouse event is built on row 0 and turned relative to row 1 for the second click.
    const auto event = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                         rows[0], rows[0], juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    rows[0]->mouseDown (event);
    rows[1]->mouseDown (event.getEventRelativeTo (rows[1]));

    // Every browser started has ended: no further (wrong) call is left to come.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return stubs.browserCalls().size() >= 9 && countRunningChildProcesses() == 0; }));
    // The calls after the six menu links are the three links that opened.
    const auto calls = stubs.browserCalls();
    ASSERT_EQ (calls.size(), 9);
    juce::StringArray opened;

    for (int i = 6; i < calls.size(); ++i)
    {
        juce::StringArray fields;
        fields.addTokens (calls[i], "\t", {});
        ASSERT_EQ (fields.size(), 2) << calls[i];
        EXPECT_EQ (fields[0], "1");
        opened.add (fields[1]);
    }

    // Browsers started together can finish in any order, hence the case-sensitive sort: "HTTP"
    // before "https", and "a.example" before "row.example".
    opened.sort (false);
    EXPECT_EQ (opened, juce::StringArray ({ "HTTP://upper.example/", "https://a.example/?q=$(touch /tmp/murmel-pwned)&b=`id` \"x\"",
                                            "https://row.example/" }));
    // The shell syntax in the link was never run.
    EXPECT_FALSE (juce::File ("/tmp/murmel-pwned").exists());
}

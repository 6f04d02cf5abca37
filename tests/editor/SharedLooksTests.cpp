#include "EditorTestSupport.h"
#include "PluginSettings.h"
#include "SharedData.h"

// Two instances of the plug-in meet only in the product settings file (each processor has
// its own settings object, and in a host that loads both deliverables not even the graphics
// cache is shared): whatever one of them stores, opening or using the other must not undo.
namespace
{
using Keys = vorlan::PluginSettings;

constexpr int ceilingMs = waitCeilingMs;
constexpr int regenerationCeilingMs = 120000; // a whole pass: slow under ThreadSanitizer

double storedLook (const char* key)
{
    vorlan::PluginSettings reader ("Murmel", "Quenlow");
    reader.loadProductSettings (true);
    return reader.getProductDouble (key, -9.0);
}

/** The Options menu's item at the end of the path of item texts, or null. The menu is built
    afresh, as it is each time it is shown. */
const juce::PopupMenu::Item* findOptionsItem (MurmelPluginWindow& w, const juce::StringArray& path)
{
    w.initMorePopupMenu();
    const auto* menu = &w.optionsMenu;
    const juce::PopupMenu::Item* found = nullptr;

    for (int i = 0; i < path.size() && menu != nullptr; ++i)
    {
        found = nullptr;

        for (juce::PopupMenu::MenuItemIterator it (*menu); it.next();)
            if (! it.getItem().isSeparator && it.getItem().text == path[i])
                found = &it.getItem();

        if (found == nullptr)
            return nullptr;

        menu = found->subMenu.get();
    }

    return found;
}

/** The menu item's action, as the shown Options menu runs it when it is chosen. */
void chooseFromOptions (MurmelPluginWindow& w, const juce::StringArray& path)
{
    const auto* item = findOptionsItem (w, path);
    ASSERT_NE (item, nullptr) << path.joinIntoString (" > ");
    ASSERT_TRUE (item->action != nullptr) << path.joinIntoString (" > ");
    item->action();
}

bool isTicked (MurmelPluginWindow& w, const juce::StringArray& path)
{
    const auto* item = findOptionsItem (w, path);
    return item != nullptr && item->isTicked;
}

/** A second instance, made by the factory like the fixture's, with an editor of its own. */
struct SecondInstance
{
    SecondInstance() : plugin (createPluginProcessor()), processor (dynamic_cast<MurmelProcessor*> (plugin.get())) {}

    ~SecondInstance()
    {
        editor.reset();
        plugin.reset();
    }

    MurmelEditor& openEditor()
    {
        editor.reset (dynamic_cast<MurmelEditor*> (processor->createEditor()));
        return *editor;
    }

    /** Opens the editor and waits for the save its opening schedules to have run. */
    MurmelEditor& openEditorAndLetItSave()
    {
        auto& e = openEditor();
        EXPECT_TRUE (e.isTimerRunning());
        EXPECT_TRUE (pumpMessagesUntil ([&] { return ! e.isTimerRunning(); }, ceilingMs));
        return e;
    }

    std::unique_ptr<juce::AudioProcessor> plugin;
    MurmelProcessor* processor;
    std::unique_ptr<MurmelEditor> editor;
};

struct SharedLooks : public EditorFixture
{
    void waitForOverlayToGo (MurmelPluginWindow& w)
    {
        ASSERT_TRUE (pumpMessagesUntil ([&] { return ! w.loadingOverlay.isVisible(); }, regenerationCeilingMs));
    }
};
} // namespace

// The user picks a brightness in one instance and closes it; opening the other instance,
// which still holds the brightness it read when it was made, keeps the user's choice.
TEST_F (SharedLooks, ABrightnessChosenInOneInstanceSurvivesOpeningAnother)
{
    SecondInstance other;
    ASSERT_NE (other.processor, nullptr);

    openEditor();
    chooseFromOptions (window(), { "Background", "Brightness", "+15%" });
    EXPECT_FLOAT_EQ ((float) storedLook (Keys::keyBrightness), 0.15f);
    waitForOverlayToGo (window());
    editor.reset();

    EXPECT_EQ (other.processor->brightness, 0.0f);
    auto& e = other.openEditorAndLetItSave();

    EXPECT_FLOAT_EQ ((float) storedLook (Keys::keyBrightness), 0.15f);
    EXPECT_FLOAT_EQ (other.processor->brightness, 0.15f);
    EXPECT_TRUE (isTicked (*e.getWindow(), { "Background", "Brightness", "+15%" }));
    // The graphics of this process already show these looks: nothing is regenerated.
    EXPECT_FALSE (e.getWindow()->loadingOverlay.isVisible());
    EXPECT_DOUBLE_EQ (storedLook (Keys::keyContrast), 0.0);
    EXPECT_DOUBLE_EQ (storedLook (Keys::keyWindowSize), 1.0);
}

// The reverse: a size chosen in one instance (by the menu or by dragging the corner) is the
// size the other opens at, and stays in the file.
TEST_F (SharedLooks, AWindowSizeChosenInOneInstanceSurvivesOpeningAnother)
{
    struct Row { const char* how; std::function<void (MurmelEditor&)> resize; };
    const Row rows[] = {
        { "menu item", [] (MurmelEditor& e) { chooseFromOptions (*e.getWindow(), { "Window Size", "Large" }); } },
        { "corner drag", [] (MurmelEditor& e)
          {
              e.setSize (600, 575);
              EXPECT_TRUE (pumpMessagesUntil ([&] { return ! e.isTimerRunning(); }, ceilingMs));
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.how);
        settingsFile().deleteFile();
        processor->uiScale = 1.0;
        SecondInstance other;
        ASSERT_NE (other.processor, nullptr);

        row.resize (openEditor());
        EXPECT_DOUBLE_EQ (storedLook (Keys::keyWindowSize), 1.25);
        editor.reset();

        EXPECT_DOUBLE_EQ (other.processor->uiScale, 1.0);
        auto& e = other.openEditorAndLetItSave();
        EXPECT_EQ (e.getWidth(), 600);
        EXPECT_EQ (e.getHeight(), 575);
        EXPECT_DOUBLE_EQ (other.processor->uiScale, 1.25);
        EXPECT_DOUBLE_EQ (storedLook (Keys::keyWindowSize), 1.25);
    }
}

// With both editors open, a choice in one stores only what was chosen there: the other
// instance's older brightness, contrast and size stay out of the file.
TEST_F (SharedLooks, AChoiceStoresOnlyTheLookThatWasChosen)
{
    SecondInstance other;
    ASSERT_NE (other.processor, nullptr);
    openEditor();
    auto& theirs = other.openEditorAndLetItSave();

    chooseFromOptions (*theirs.getWindow(), { "Background", "Brightness", "+15%" });
    chooseFromOptions (*theirs.getWindow(), { "Window Size", "Small" });
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! theirs.isTimerRunning(); }, ceilingMs));
    waitForOverlayToGo (*theirs.getWindow());

    ASSERT_FLOAT_EQ (processor->brightness, 0.0f);
    chooseFromOptions (window(), { "Background", "Contrast", "+20%" });
    EXPECT_FLOAT_EQ ((float) storedLook (Keys::keyContrast), 0.2f);
    EXPECT_FLOAT_EQ ((float) storedLook (Keys::keyBrightness), 0.15f);
    EXPECT_DOUBLE_EQ (storedLook (Keys::keyWindowSize), 0.75);
    waitForOverlayToGo (window());

    // Its own size choice is stored, and the other's brightness and this contrast stay.
    chooseFromOptions (window(), { "Window Size", "Large" });
    EXPECT_DOUBLE_EQ (storedLook (Keys::keyWindowSize), 1.25);
    EXPECT_FLOAT_EQ ((float) storedLook (Keys::keyBrightness), 0.15f);
    EXPECT_FLOAT_EQ ((float) storedLook (Keys::keyContrast), 0.2f);
}

// A resize closed before its save keeps its scale for the next opening of the same processor,
// even when another instance stored a size meanwhile; that opening then stores it.
TEST_F (SharedLooks, AnUnsavedResizeIsKeptForTheNextOpeningOfItsProcessor)
{
    SecondInstance other;
    ASSERT_NE (other.processor, nullptr);

    auto& e = openEditor();
    e.setSize (600, 575);
    editor.reset();
    EXPECT_DOUBLE_EQ (processor->uiScale, 1.25);

    chooseFromOptions (*other.openEditor().getWindow(), { "Window Size", "Small" });
    other.editor.reset();
    EXPECT_DOUBLE_EQ (storedLook (Keys::keyWindowSize), 0.75);

    auto& reopened = openEditor();
    EXPECT_EQ (reopened.getWidth(), 600);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return ! reopened.isTimerRunning(); }, ceilingMs));
    EXPECT_DOUBLE_EQ (storedLook (Keys::keyWindowSize), 1.25);

    // Once stored, it is an ordinary stored size: the other instance opens with it.
    EXPECT_EQ (other.openEditor().getWidth(), 600);
}

// Looks stored by an instance in another library (its own graphics cache, here: the file
// written behind this process's back): the opening editor takes them and its background
// follows, regenerated behind the overlay.
TEST_F (SharedLooks, LooksStoredElsewhereAreTakenAndDrawnAtOpening)
{
    ASSERT_EQ (processor->brightness, 0.0f);
    vorlan::PluginSettings elsewhere ("Murmel", "Quenlow");
    elsewhere.loadProductSettings (true);
    elsewhere.setProductDouble (Keys::keyBrightness, -0.25, false);
    elsewhere.setProductDouble (Keys::keyContrast, 0.1, false);
    elsewhere.setProductDouble (Keys::keyWindowSize, 0.75, false);
    ASSERT_TRUE (elsewhere.saveProductSettings());

    auto& e = openEditor();
    EXPECT_FLOAT_EQ (processor->brightness, -0.25f);
    EXPECT_FLOAT_EQ (processor->contrast, 0.1f);
    EXPECT_EQ (e.getWidth(), 360);
    EXPECT_TRUE (window().loadingOverlay.isVisible());
    waitForOverlayToGo (window());

    auto expected = SharedData::decodeEmbeddedImage (SharedData::background).createCopy();
    SharedData::adjustPixels (expected, -0.25f, 0.1f);

    for (const auto& p : { juce::Point<int> { 200, 300 }, juce::Point<int> { 480, 600 } })
        EXPECT_EQ (window().background.getImage().getPixelAt (p.x, p.y), expected.getPixelAt (p.x, p.y));

    EXPECT_TRUE (isTicked (window(), { "Background", "Brightness", "-25%" }));
    EXPECT_TRUE (isTicked (window(), { "Background", "Contrast", "+10%" }));
}

#include "PluginSettings.h"

#include "NumberText.h"
#include "XmlReader.h"

#include <sys/stat.h>

namespace vorlan
{

namespace
{
    juce::File followLink (const juce::File& file)
    {
        // One step only; juce resolves a relative target against the link's folder.
        return file.isSymbolicLink() ? file.getLinkedTarget() : file;
    }

    // Used for every folder this service promises to exist. Something that is not a
    // folder at that path is left alone; callers then fail on it quietly.
    juce::String resolveAndCreate (const juce::String& path)
    {
        const auto folder = followLink (juce::File (path));

        if (! folder.exists())
            folder.createDirectory();

        return folder.getFullPathName();
    }

    juce::String readEnvironment (const char* name)
    {
        return juce::SystemStats::getEnvironmentVariable (name, {});
    }
}

PluginSettings::PluginSettings (const juce::String& product, const juce::String& maker)
    : productName (product.removeCharacters (" ")),
      makerName (maker.removeCharacters (" "))
{
}

PluginSettings::~PluginSettings() = default;
PluginSettings::PluginSettings (PluginSettings&&) noexcept = default;
PluginSettings& PluginSettings::operator= (PluginSettings&&) noexcept = default;

//==============================================================================
juce::String PluginSettings::getDataFolder() const
{
    juce::String path;

    // A variable holding only blanks counts as unset, but a set value is used as is.
    const auto xdgDataHome = readEnvironment ("XDG_DATA_HOME");

    if (xdgDataHome.trim().isNotEmpty())
    {
        path = xdgDataHome + "/" + makerName;
    }
    else
    {
        const auto home = readEnvironment ("HOME");

        if (home.trim().isNotEmpty())
            path = home + "/.local/share/" + makerName;
        else
            path = "~/.local/share/" + makerName; // juce::File expands the tilde
    }

    return resolveAndCreate (path);
}

juce::String PluginSettings::getPresetsFolder() const
{
    return resolveAndCreate (getDataFolder() + presetsSubFolder + productName);
}

juce::String PluginSettings::getDefaultSamplesFolder() const
{
    return getDataFolder() + samplesSubFolder + productName;
}

juce::String PluginSettings::getSettingsFolder() const
{
    return resolveAndCreate (getDataFolder() + "/Settings");
}

juce::String PluginSettings::getLanguagesFolder (bool shared) const
{
    const auto base = getDataFolder() + "/Languages/";
    return resolveAndCreate (shared ? base : base + productName);
}

juce::String PluginSettings::getTempFolder() const
{
    return resolveAndCreate (getDataFolder() + "/Temp");
}

juce::String PluginSettings::getNewsFolder() const
{
    return resolveAndCreate (getTempFolder() + "/News");
}

juce::String PluginSettings::getProductSettingsFile() const
{
    return getSettingsFolder() + "/" + productName + ".qns";
}

juce::String PluginSettings::getGlobalSettingsFile() const
{
    return getSettingsFolder() + globalSettingsFileName;
}

juce::String PluginSettings::getNewsCacheFile() const
{
    return getNewsFolder() + "/" + productName + ".qnn";
}

juce::String PluginSettings::getCustomSamplesPath()
{
    loadProductSettings (true);
    auto path = productSettings->getStringAttribute (keyCustomSamplesPath, {});

    if (path.contains ("||"))
    {
        path = path.upToFirstOccurrenceOf ("||", false, false);
        productSettings->setAttribute (keyCustomSamplesPath, path);
        saveProductSettings();
    }

    return path;
}

juce::String PluginSettings::getSamplesFolder()
{
    const auto custom = getCustomSamplesPath();

    // A user-chosen folder is never created on the user's behalf.
    if (custom.isNotEmpty())
        return followLink (juce::File (custom)).getFullPathName();

    return resolveAndCreate (getDefaultSamplesFolder());
}

//==============================================================================
juce::String PluginSettings::getProductRootName() const
{
    return productName + "_GLOBAL_SETTINGS";
}

juce::XmlElement* PluginSettings::loadSettingsFile (std::unique_ptr<juce::XmlElement>& held,
                                                    bool& unreadable,
                                                    const juce::File& file,
                                                    const juce::String& rootName,
                                                    bool sortAttributes)
{
    // Created only where nothing stands at all: a dangling link would otherwise make its
    // target, wherever it points.
    if (! file.existsAsFile() && ! file.exists() && ! file.isSymbolicLink())
        file.create();

    // An empty, malformed, unreadable or not UTF-8 file (a folder in its place included)
    // parses to nothing; a save replaces it with the keys set since.
    held = XmlReader::parseFile (file);

    // Anything but a missing or empty file that gave no element holds something a save
    // would destroy.
    struct stat info {};
    const auto path = file.getFullPathName();
    unreadable = held == nullptr && ::lstat (path.toRawUTF8(), &info) == 0
                 && ! (S_ISREG (info.st_mode) && info.st_size == 0);

    if (held == nullptr)
        held = std::make_unique<juce::XmlElement> (rootName);

    if (sortAttributes)
    {
        juce::StringArray names;

        for (int i = 0; i < held->getNumAttributes(); ++i)
            names.add (held->getAttributeName (i));

        names.sort (true);

        // Only attributes are settings; child elements and text are dropped.
        auto sorted = std::make_unique<juce::XmlElement> (held->getTagName());

        for (const auto& name : names)
            sorted->setAttribute (name, held->getStringAttribute (name));

        held = std::move (sorted);
    }

    return held.get();
}

bool PluginSettings::saveSettingsFile (const juce::XmlElement* element, const juce::File& file, bool& unreadable)
{
    if (element == nullptr)
        return false;

    // A file the last load could not read (a stray byte from a hand edit, one too large)
    // is moved aside rather than lost to the few keys set since. Only a regular file:
    // the write itself leaves a folder in place, and replaces a link, not its target.
    struct stat info {};
    const auto path = file.getFullPathName();

    if (unreadable && ::lstat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode))
    {
        // When it cannot be moved (the name beside it is taken by a folder, the folder
        // refuses the rename) the save goes on and replaces it: the user's choices are
        // stored rather than refused for ever because of a file nobody can read.
        (void) ::rename (path.toRawUTF8(), (path + unreadableFileSuffix).toRawUTF8());
    }

    if (! element->writeTo (file, juce::XmlElement::TextFormat()))
        return false;

    unreadable = false;
    return true;
}

juce::XmlElement* PluginSettings::loadProductSettings (bool sortAttributes)
{
    return loadSettingsFile (productSettings, productFileUnreadable, juce::File (getProductSettingsFile()),
                             getProductRootName(), sortAttributes);
}

juce::XmlElement* PluginSettings::loadGlobalSettings (bool sortAttributes)
{
    return loadSettingsFile (globalSettings, globalFileUnreadable, juce::File (getGlobalSettingsFile()),
                             globalSettingsRootName, sortAttributes);
}

bool PluginSettings::saveProductSettings()
{
    if (productSettings == nullptr)
        loadProductSettings (true);

    return saveSettingsFile (productSettings.get(), juce::File (getProductSettingsFile()), productFileUnreadable);
}

void PluginSettings::saveGlobalSettings()
{
    if (globalSettings == nullptr)
        loadGlobalSettings (true);

    saveSettingsFile (globalSettings.get(), juce::File (getGlobalSettingsFile()), globalFileUnreadable);
}

juce::XmlElement& PluginSettings::getProductElement()
{
    if (productSettings == nullptr)
        loadProductSettings (true);

    return *productSettings;
}

juce::XmlElement& PluginSettings::getGlobalElement()
{
    if (globalSettings == nullptr)
        loadGlobalSettings (true);

    return *globalSettings;
}

//==============================================================================
juce::String PluginSettings::getProductString (const juce::String& key, const juce::String& defaultValue)
{
    return getProductElement().getStringAttribute (key, defaultValue);
}

bool PluginSettings::getProductBool (const juce::String& key, bool defaultValue)
{
    return getProductElement().getBoolAttribute (key, defaultValue);
}

int PluginSettings::getProductInt (const juce::String& key, int defaultValue)
{
    return NumberText::getIntAttribute (getProductElement(), key, defaultValue);
}

double PluginSettings::getProductDouble (const juce::String& key, double defaultValue)
{
    return NumberText::getDoubleAttribute (getProductElement(), key, defaultValue);
}

void PluginSettings::setProductString (const juce::String& key, const juce::String& value, bool saveNow)
{
    getProductElement().setAttribute (key, value);

    if (saveNow)
        saveProductSettings();
}

void PluginSettings::setProductInt (const juce::String& key, int value, bool saveNow)
{
    getProductElement().setAttribute (key, value);

    if (saveNow)
        saveProductSettings();
}

void PluginSettings::setProductDouble (const juce::String& key, double value, bool saveNow)
{
    getProductElement().setAttribute (key, value);

    if (saveNow)
        saveProductSettings();
}

juce::String PluginSettings::getGlobalString (const juce::String& key, const juce::String& defaultValue)
{
    return getGlobalElement().getStringAttribute (key, defaultValue);
}

bool PluginSettings::getGlobalBool (const juce::String& key, bool defaultValue)
{
    return getGlobalElement().getBoolAttribute (key, defaultValue);
}

int PluginSettings::getGlobalInt (const juce::String& key, int defaultValue)
{
    return NumberText::getIntAttribute (getGlobalElement(), key, defaultValue);
}

double PluginSettings::getGlobalDouble (const juce::String& key, double defaultValue)
{
    return NumberText::getDoubleAttribute (getGlobalElement(), key, defaultValue);
}

void PluginSettings::setGlobalString (const juce::String& key, const juce::String& value, bool saveNow)
{
    getGlobalElement().setAttribute (key, value);

    if (saveNow)
        saveGlobalSettings();
}

void PluginSettings::setGlobalInt (const juce::String& key, int value, bool saveNow)
{
    getGlobalElement().setAttribute (key, value);

    if (saveNow)
        saveGlobalSettings();
}

void PluginSettings::setGlobalDouble (const juce::String& key, double value, bool saveNow)
{
    getGlobalElement().setAttribute (key, value);

    if (saveNow)
        saveGlobalSettings();
}

} // namespace vorlan

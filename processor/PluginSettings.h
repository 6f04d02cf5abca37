#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace vorlan
{

/** Per-user paths and settings files of the maker's plug-ins on Linux.

    Every owner keeps its own instance by value; instances share nothing in memory
    and meet only in the files on disk. Each holds a parsed copy of the product
    settings file and of the maker-wide settings file, read on first use or on an
    explicit load. A writer must reload, set its keys without saving and then save
    once, otherwise it writes back its stale copy of keys that others changed.

    Every path operation recomputes its path from the environment and creates the
    folders it names when they are missing; none of them belongs on the audio thread.
    Nothing here throws or reports errors: unreadable files read as empty, failed
    folder creation or writes show up only as later file operations failing. */
class PluginSettings
{
public:
    // Setting keys, shared by every reader and writer of a setting.
    // Product settings file:
    static constexpr const char* keyWindowSize        = "WindowSize";        // double, default 1.0
    static constexpr const char* keyBrightness        = "Brightness";        // double, default 0.0
    static constexpr const char* keyContrast          = "Contrast";          // double, default 0.0
    static constexpr const char* keyCustomSamplesPath = "CustomSamplesPath"; // string, default empty

    static constexpr const char* unreadableFileSuffix = ".unreadable";
    // Maker-wide settings file (booleans stored as 0 / 1):
    static constexpr const char* keyLeftHandedMouse   = "QN-LHMouse";        // default false
    static constexpr const char* keyAccelerateGui     = "QN-AccelerateGUI";  // default false
    static constexpr const char* keyNewsNotifications = "QN-pn1";            // default true

    /** Both names are used without spaces in every path ("Murmel", "Quenlow"). */
    PluginSettings (const juce::String& productName, const juce::String& makerName);
    ~PluginSettings();

    /** The names used in every path and file name, without spaces. */
    const juce::String& getProductName() const noexcept { return productName; }
    const juce::String& getMakerName() const noexcept   { return makerName; }

    PluginSettings (PluginSettings&&) noexcept;
    PluginSettings& operator= (PluginSettings&&) noexcept;

    //==============================================================================
    // Paths (full path names).
    juce::String getDataFolder() const;
    juce::String getPresetsFolder() const;
    /** Not created here; getSamplesFolder() creates it when it is the one in use. */
    juce::String getDefaultSamplesFolder() const;
    juce::String getSettingsFolder() const;
    juce::String getLanguagesFolder (bool shared) const;
    juce::String getTempFolder() const;
    juce::String getNewsFolder() const;
    juce::String getProductSettingsFile() const;
    juce::String getGlobalSettingsFile() const;
    juce::String getNewsCacheFile() const;

    /** "CustomSamplesPath" of the product file, re-read from disk on every call.
        Older builds stored extra text after "||"; that tail is cut off and the
        cleaned value saved back. */
    juce::String getCustomSamplesPath();
    /** The custom samples path when one is set (nothing created), otherwise the
        default samples folder (created when missing). */
    juce::String getSamplesFolder();

    //==============================================================================
    // Settings files. A load (re)reads the file, creating an empty one when it is
    // missing; the returned element is never null.
    juce::XmlElement* loadProductSettings (bool sortAttributes);
    juce::XmlElement* loadGlobalSettings (bool sortAttributes);

    /** True when the product file was written. */
    bool saveProductSettings();
    void saveGlobalSettings();

    /** True when the last load of the file found something it could not read (not a
        regular file, too large, not UTF-8, malformed or refused XML) rather than a missing
        or empty file. Saving would replace that with the few keys set since: writers
        that act without the user's asking leave such a file alone. A save that does
        replace a regular file of that kind first keeps it beside the new one, under its
        name followed by unreadableFileSuffix (one copy, replaced by the next such file).
        When it cannot be moved there (that name is a folder, say), the save replaces it
        all the same and it is lost. */
    bool isProductFileUnreadable() const noexcept   { return productFileUnreadable; }
    bool isGlobalFileUnreadable() const noexcept    { return globalFileUnreadable; }

    //==============================================================================
    // Typed access; the first access to a file loads it (sorted) when nothing is held.
    juce::String getProductString (const juce::String& key, const juce::String& defaultValue);
    bool         getProductBool   (const juce::String& key, bool defaultValue);
    int          getProductInt    (const juce::String& key, int defaultValue);
    double       getProductDouble (const juce::String& key, double defaultValue);

    void setProductString (const juce::String& key, const juce::String& value, bool saveNow);
    void setProductInt    (const juce::String& key, int value, bool saveNow);
    void setProductDouble (const juce::String& key, double value, bool saveNow);

    juce::String getGlobalString (const juce::String& key, const juce::String& defaultValue);
    bool         getGlobalBool   (const juce::String& key, bool defaultValue);
    int          getGlobalInt    (const juce::String& key, int defaultValue);
    double       getGlobalDouble (const juce::String& key, double defaultValue);

    void setGlobalString (const juce::String& key, const juce::String& value, bool saveNow);
    void setGlobalInt    (const juce::String& key, int value, bool saveNow);
    void setGlobalDouble (const juce::String& key, double value, bool saveNow);

private:
    // Sub-folder texts between the data folder and the product name. Presets saved by
    // one build are only found by another that uses the same text, so never change them.
    static constexpr const char* presetsSubFolder = "/Presets/";
    static constexpr const char* samplesSubFolder = "/Samples/";

    static constexpr const char* globalSettingsFileName = "/Quenlow.qns";
    static constexpr const char* globalSettingsRootName = "QUENLOW_GLOBAL_SETTINGS";

    juce::String productName;
    juce::String makerName;
    std::unique_ptr<juce::XmlElement> productSettings;
    std::unique_ptr<juce::XmlElement> globalSettings;
    bool productFileUnreadable = false;
    bool globalFileUnreadable = false;

    juce::String getProductRootName() const;
    juce::XmlElement& getProductElement();
    juce::XmlElement& getGlobalElement();

    static juce::XmlElement* loadSettingsFile (std::unique_ptr<juce::XmlElement>& held,
                                               bool& unreadable,
                                               const juce::File& file,
                                               const juce::String& rootName,
                                               bool sortAttributes);
    static bool saveSettingsFile (const juce::XmlElement* element, const juce::File& file, bool& unreadable);

    JUCE_LEAK_DETECTOR (PluginSettings)
};

} // namespace vorlan

#include "VorlanProcessor.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

VorlanProcessor::VorlanProcessor (const juce::String& productName, const juce::String& makerName)
    : settings (productName.removeCharacters (" "), makerName.removeCharacters (" "))
{
}

VorlanProcessor::~VorlanProcessor() = default;

bool VorlanProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.isEmpty() || layouts.outputBuses.isEmpty())
        return false;

    const auto ins = layouts.getMainInputChannelSet().size();
    const auto outs = layouts.getMainOutputChannelSet().size();

    return (ins == 1 && outs == 1) || (ins == 1 && outs == 2) || (ins == 2 && outs == 2);
}

void VorlanProcessor::setBypassedWithRamp (bool shouldBypass)
{
    bypassRequested = shouldBypass;

    if (shouldBypass == bypassed)
        return;

    bypassed = shouldBypass;
    fullyBypassed = false;

    if (shouldBypass)
    {
        wetFadeOut.restart();
        dryFadeIn.restart();
    }
    else
    {
        wetFadeIn.restart();
        dryFadeOut.restart();
    }
}

void VorlanProcessor::markParametersChanged (const juce::String&, float) noexcept
{
    parametersChanged.store (true, std::memory_order_seq_cst);
}

juce::String VorlanProcessor::getCurrentPresetPath() const
{
    const juce::ScopedLock sl (hostStateLock);
    return currentPresetPath;
}

bool VorlanProcessor::takeStoredUiLooks()
{
    settings.loadProductSettings (true);

    if (settings.isProductFileUnreadable())
        return false;

    // NaN stands for a key the file lacks; an infinity is no setting anyone made.
    auto stored = [this] (int look, const char* key, double low, double high, double& value)
    {
        if ((chosenUiLooks & look) != 0)
            return false;

        const auto v = settings.getProductDouble (key, std::numeric_limits<double>::quiet_NaN());

        if (! std::isfinite (v))
            return false;

        value = juce::jlimit (low, high, v);
        return true;
    };

    double value = 0.0;
    bool tookBackground = false;

    if (stored (windowSizeLook, vorlan::PluginSettings::keyWindowSize, 0.5, 2.0, value))
        uiScale = value;

    if (stored (brightnessLook, vorlan::PluginSettings::keyBrightness, -0.5, 0.5, value))
    {
        brightness = (float) value;
        tookBackground = true;
    }

    if (stored (contrastLook, vorlan::PluginSettings::keyContrast, -0.5, 0.5, value))
    {
        contrast = (float) value;
        tookBackground = true;
    }

    return tookBackground;
}

void VorlanProcessor::storeUiLooks (bool userChoice)
{
    auto* stored = settings.loadProductSettings (true);

    if (! userChoice && settings.isProductFileUnreadable())
        return;

    // A look not chosen here may have been chosen since in another instance: this one's
    // older value is written only where the file has none.
    bool changed = false;
    auto store = [&] (int look, const char* key, double value)
    {
        if ((chosenUiLooks & look) == 0 && stored->hasAttribute (key))
            return;

        settings.setProductDouble (key, value, false);
        changed = true;
    };

    store (windowSizeLook, vorlan::PluginSettings::keyWindowSize, juce::jlimit (0.5, 2.0, uiScale));
    store (brightnessLook, vorlan::PluginSettings::keyBrightness, (double) brightness);
    store (contrastLook, vorlan::PluginSettings::keyContrast, (double) contrast);

    // A failed write keeps the choices for the next attempt.
    if (changed && settings.saveProductSettings())
        chosenUiLooks = 0;
}

void VorlanProcessor::setCurrentPresetPath (const juce::String& path)
{
    const juce::ScopedLock sl (hostStateLock);
    currentPresetPath = path;
}

juce::StringArray VorlanProcessor::getLockedParameters() const
{
    const juce::ScopedLock sl (hostStateLock);
    return lockedParameters;
}

juce::String VorlanProcessor::getParameterLockText() const
{
    const juce::ScopedLock sl (hostStateLock);
    return parameterLockText;
}

void VorlanProcessor::setLockedParameters (const juce::StringArray& names)
{
    const juce::ScopedLock sl (hostStateLock);
    lockedParameters = names;
    parameterLockText = names.joinIntoString ("|");
}

void VorlanProcessor::setParameterLockText (const juce::String& text)
{
    // The text comes from a host state and may hold anything: only the names of this
    // processor's parameters lock something, each once. One pass over the bytes and never
    // an entry per bar, so that megabytes of bars load as fast as a short list. The text
    // itself is kept as it came, and a saved session writes back what it read.
    std::vector<std::string> names;

    for (auto* parameter : getParameters())
        if (parameter != nullptr)
            names.push_back (parameter->getName (50).toStdString());

    juce::StringArray locked;
    std::vector<bool> seen (names.size(), false);
    // memchr within the known end: strchr would measure the rest of the text at every bar
    // where a checking C library (a sanitizer's) does, one pass per name.
    const char* token = text.toRawUTF8();
    const char* const end = token + std::strlen (token);

    for (;;)
    {
        const auto* bar = static_cast<const char*> (std::memchr (token, '|', (size_t) (end - token)));
        const auto length = (size_t) ((bar != nullptr ? bar : end) - token);

        for (size_t i = 0; i < names.size(); ++i)
        {
            if (! seen[i] && names[i].size() == length && std::memcmp (names[i].data(), token, length) == 0)
            {
                seen[i] = true;
                locked.add (juce::String (names[i]));
            }
        }

        if (bar == nullptr)
            break;

        token = bar + 1;
    }

    const juce::ScopedLock sl (hostStateLock);
    lockedParameters = std::move (locked);
    parameterLockText = text;
}

bool VorlanProcessor::isParameterLocked (const juce::String& name) const
{
    const juce::ScopedLock sl (hostStateLock);
    return lockedParameters.contains (name);
}

int VorlanProcessor::getSaveCounter() const
{
    const juce::ScopedLock sl (hostStateLock);
    return saveCounter;
}

void VorlanProcessor::setSaveCounter (int value)
{
    const juce::ScopedLock sl (hostStateLock);
    saveCounter = value;
}

int VorlanProcessor::incrementSaveCounter()
{
    // The counter comes from outside (a restored state may hold any int). It stops at
    // INT_MAX rather than wrapping: it never goes below a value a host or a reader of the
    // state has seen, and a later state is never mistaken for an older one.
    const juce::ScopedLock sl (hostStateLock);

    if (saveCounter < std::numeric_limits<int>::max())
        ++saveCounter;

    return saveCounter;
}

/*
 * Implements the Murmel effect: engines with pitch, feedback and wet settings (one per channel, or
 * one on the side signal in mid/side mode), a JUCE reverb, a post-reverb gain, a dry/wet mix and a
 * ramped power switch. Parameter changes go to markParametersChanged, and processBlock applies
 * them to the DSP at the start of a block when parametersChanged is set. One settings element,
 * with one attribute per parameter, serves host state, preset files and the clipboard, and all of
 * them are read back through loadSettingsXml. prepareToPlay must run before processBlock.
 */
#include "MurmelProcessor.h"

#include "NumberText.h"
#include "PresetMarker.h"
#include "XmlReader.h"

#include <cmath>

namespace
{
    float clampPreference (double value, double low, double high)
    {
        if (value < low)  return (float) low;
        if (value > high) return (float) high;
        return (float) value;
    }

    // NaN passes every clamp unchanged and an infinity is no setting anyone made:
    // a stored value that is not finite reads as the default.
    double readFinitePreference (vorlan::PluginSettings& settings, const char* key, double defaultValue)
    {
        const auto value = settings.getProductDouble (key, defaultValue);
        return std::isfinite (value) ? value : defaultValue;
    }
}

//==============================================================================
juce::AudioProcessor::BusesProperties MurmelProcessor::makeBuses()
{
    // VST2 hosts get "<bus> L" / "<bus> R" as channel labels, copied into an 8-byte
    // short label with room for 9: names this short keep every label and its zero
    // within 8 bytes, whatever the host's struct looks like.
    return BusesProperties()
        .withInput ("In", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Out", juce::AudioChannelSet::stereo(), true);
}

MurmelProcessor::MurmelProcessor (const vorlan::ProcessorUiServices& uiServices)
    : juce::AudioProcessor (makeBuses()),
      VorlanProcessor ("Murmel", "Quenlow"),
      midBuffer (1, 0),
      sideBuffer (1, 0),
      notifications (uiServices.createNotifications (newsFeedName)),
      sharedData (uiServices.getSharedData())
{
    setCurrentPresetPath (initialPresetText);
    setBypassedWithRamp (false);
    loadUiPreferences (uiServices);
    lookAndFeel = uiServices.createLookAndFeel();

    // Every change, from host or editor, reaches markParametersChanged through this callback,
    // which captures this.
    auto callback = [this] (const juce::String& name, float value) { markParametersChanged (name, value); };

    midSide = new vorlan::VorlanParameterBool ({ "MidSide", 1 }, false, callback, { "off", "on" });
    addParameter (midSide);
    diffusion = new vorlan::VorlanParameterBool ({ "Diffusion", 1 }, false, callback, { "SMALL", "BIG" });
    addParameter (diffusion);
    // Three choices with the normalised default 0.5. applyParametersToDsp maps plain index 0 to
    // -12 semitones, index 2 to +12 and anything else to none, so the labels follow that order.
    pitch = new vorlan::VorlanParameterChoice ({ "Pitch", 1 }, 0.5f, callback, { "-12", "OFF", "+12" }, true);
    addParameter (pitch);
    balance = new vorlan::VorlanParameterFloat ({ "Balance", 1 }, 0.5f, callback, 0, false, 0.0f, 1.0f);
    addParameter (balance);
    mix = new vorlan::VorlanParameterFloat ({ "Mix", 1 }, 1.0f, callback, 0, false, 0.0f, 1.0f);
    addParameter (mix);
    bypass = new vorlan::VorlanParameterBool ({ "Bypass", 1 }, true, callback, { "off", "on" });
    addParameter (bypass);

    // Runs after all six parameters are added, because it walks getParameters.
    loadInitPreset();

    // Reads a fresh cache now; the download runs on the checker's own thread.
    uiServices.checkForNews (*notifications);
}

MurmelProcessor::~MurmelProcessor() = default;

void MurmelProcessor::loadUiPreferences (const vorlan::ProcessorUiServices& uiServices)
{
    settings.loadGlobalSettings (true);
    leftHandedMouse = settings.getGlobalBool (vorlan::PluginSettings::keyLeftHandedMouse, false);
    accelerateGui = settings.getGlobalBool (vorlan::PluginSettings::keyAccelerateGui, false);

    settings.loadProductSettings (true);
    const auto scale = readFinitePreference (settings, vorlan::PluginSettings::keyWindowSize, 1.0);
    // Scale is held in 0.5 .. 2.0: a stored 3.0 reads as 2.0, and 0.2 reads as 0.5.
    uiScale = scale < 0.5 ? 0.5 : juce::jmin (scale, 2.0);
    // Both values are held in -0.5 .. 0.5. When both are zero there is nothing to adjust, so the
    // shared background is left alone.
    brightness = clampPreference (readFinitePreference (settings, vorlan::PluginSettings::keyBrightness, 0.0), -0.5, 0.5);
    contrast = clampPreference (readFinitePreference (settings, vorlan::PluginSettings::keyContrast, 0.0), -0.5, 0.5);

    if (brightness == 0.0f && contrast == 0.0f)
        return;

    // The background every window of the process shows follows the stored values at once.
    uiServices.applyAdjustmentsNow (*sharedData, brightness, contrast);
}

//==============================================================================
// Audio path

void MurmelProcessor::setBypassedWithRamp (bool shouldBypass)
{
    VorlanProcessor::setBypassedWithRamp (shouldBypass);
}

void MurmelProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // The fallbacks keep the fade steps below finite: a zero rate would make 1 / (0.02 *
    // sampleRate) infinite.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0; // NaN fails the test too
    blockSize = maximumExpectedSamplesPerBlock >= 1 ? maximumExpectedSamplesPerBlock : 256;

    // Allocates for the announced block size here, so processBlock's own call stays within this
    // allocation for blocks no longer than that.
    ensureScratchBuffers (blockSize);

    for (auto* parameter : getParameters())
    {
        if (auto* f = dynamic_cast<vorlan::VorlanParameterFloat*> (parameter))
        {
            f->plainSmoother.reset (sampleRate, 0.01);
            f->normalisedSmoother.reset (sampleRate, 0.01);
        }
        else if (auto* b = dynamic_cast<vorlan::VorlanParameterBool*> (parameter))
        {
            b->smoother.reset (sampleRate, 0.01);
        }
    }

    // The reciprocal of 20 ms in samples, for example 1 / 960 at 48 kHz, shared by all four bypass
    // ramps.
    const auto bypassStep = 1.0f / (float) (0.02 * sampleRate);

    for (auto* ramp : { &wetFadeIn, &dryFadeIn })
    {
        ramp->fadingOut = 0;
        ramp->gain = 1.0f;
        ramp->step = bypassStep;
    }

    for (auto* ramp : { &wetFadeOut, &dryFadeOut })
    {
        ramp->fadingOut = 1;
        ramp->gain = ramp->floor;
        ramp->step = bypassStep;
    }

    // The mid/side crossfade uses 5 ms each way, for example 1 / 240 at 48 kHz.
    const auto modeStep = 1.0f / (float) (sampleRate * 0.005);
    modeFadeIn.fadingOut = 0;
    modeFadeIn.gain = modeFadeIn.floor;
    modeFadeIn.step = modeStep;
    modeFadeOut.fadingOut = 1;
    modeFadeOut.gain = 1.0f;
    modeFadeOut.step = modeStep;

    postReverbGain.reset (sampleRate, 0.01);

    for (auto& engine : engines)
        engine.prepare (sampleRate);

    reverb.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    outputLevel.prepare ((int) sampleRate, 150.0, 1000.0, 1.0);

    // The settings reach the DSP first and reset runs after them. parametersChanged is then
    // cleared, so the first block does not apply the same settings again.
    applyParametersToDsp();
    reset();
    parametersChanged.store (false, std::memory_order_seq_cst);
}

void MurmelProcessor::ensureScratchBuffers (int numSamples)
{
    // Keeps the allocation once made: memory grows only for a block longer than any before.
    stereoScratch.setSize (2, numSamples, false, false, true);
    dryBuffer.setSize (2, numSamples, false, false, true);
    midBuffer.setSize (1, numSamples, false, false, true);
    sideBuffer.setSize (1, numSamples, false, false, true);
}

void MurmelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto n = buffer.getNumSamples();
    const auto ins = getTotalNumInputChannels();
    const auto outs = getTotalNumOutputChannels();

    // Output channels with no input behind them are cleared, for example channel 1 for a mono
    // input with a stereo output. At most two inputs count.
    for (auto ch = juce::jmin (ins, 2); ch < juce::jmin (outs, buffer.getNumChannels()); ++ch)
        buffer.clear (ch, 0, n);

    // exchange reads and clears the flag in one step, so a change marked while the DSP is being
    // updated raises the flag again for the next block.
    if (parametersChanged.exchange (false))
        applyParametersToDsp();

    ensureScratchBuffers (n);

    // Only the 2-in/2-out layout and mono-in layouts are processed. Any other layout leaves the
    // buffer as it is, apart from the channels cleared above.
    if (ins == 2 && outs == 2)
    {
        processEffect (buffer, n);
    }
    else if (ins == 1 && (outs == 1 || outs == 2))
    {
        // The mono input is doubled into both scratch channels; for a mono output only the left
        // channel is copied back.
        if (n > 0)
        {
            stereoScratch.copyFrom (0, 0, buffer, 0, 0, n);
            stereoScratch.copyFrom (1, 0, buffer, 0, 0, n);
        }

        processEffect (stereoScratch, n);

        if (n > 0)
            for (int ch = 0; ch < outs; ++ch)
                buffer.copyFrom (ch, 0, stereoScratch, ch, 0, n);
    }
}

void MurmelProcessor::applyParametersToDsp()
{
    const auto pitchIndex = juce::roundToInt (pitch->getPlainValue());
    const auto semitones = pitchIndex == 0 ? -12.0f : (pitchIndex == 2 ? 12.0f : 0.0f);
    const auto big = diffusion->getPlainValue() >= 0.5f;
    const auto b = balance->getPlainValue();
    // Below the middle, balance keeps the engines fully wet. Above it, wet falls linearly to 0 at
    // 1, so 0.75 gives 0.5.
    const auto wet = b < 0.5f ? 1.0f : (float) (((double) b - 0.5) * -2.0 + 1.0);

    for (auto& engine : engines)
    {
        engine.setPitch (semitones);
        engine.setFeedback (big ? 0.32f : 0.07f);
        engine.setWetMix (wet);
    }

    reverbParameters.roomSize = big ? 0.85f : 0.62f;
    reverbParameters.damping = big ? 0.2f : 0.52f;

    // The reverb mirrors this: up to 0.5 its wet level equals the balance and its dry level is
    // 0.5. Above 0.5, wet stays at 0.5 and dry falls to 0 at 1, so 0.75 gives 0.25.
    if (b > 0.5f)
    {
        reverbParameters.wetLevel = 0.5f;
        reverbParameters.dryLevel = (float) (0.5 - ((double) b - 0.5));
    }
    else
    {
        reverbParameters.wetLevel = b;
        reverbParameters.dryLevel = 0.5f;
    }

    reverb.setParameters (reverbParameters);
    postReverbGain.setTargetValue (big ? 0.7f : 1.0f);

    // "Bypass" is a power switch: the effect runs while it is on; NaN counts as off.
    setBypassedWithRamp (! (bypass->getPlainValue() >= 0.5f));
}

void MurmelProcessor::updateMidSideSwitch()
{
    // Switching is a three-state sequence advanced once per block: fade the old mode out, then
    // clear all three engines and change mode once that fade has ended, then fade in.
    const int target = midSide->getPlainValue() >= 0.5f ? 1 : 0;

    if (midSideMode == target)
        return;

    switch (modeSwitchState)
    {
        case ModeSwitchState::idle:
            modeFadeOut.restart();
            modeSwitchState = ModeSwitchState::fadingOut;
            break;

        case ModeSwitchState::fadingOut:
            // Waits block by block until the fade-out ends, so the new mode starts from cleared
            // engines.
            if (modeFadeOut.isRunning())
                return;

            engines[2].clear();
            engines[0].clear();
            engines[1].clear();
            modeFadeIn.restart();
            midSideMode = target;
            modeSwitchState = ModeSwitchState::fadingIn;
            break;

        // A switch asked for during a fade-in waits until that fade ends. The state then goes
        // idle, and the next block starts the fade-out.
        case ModeSwitchState::fadingIn:
            if (! modeFadeIn.isRunning())
                modeSwitchState = ModeSwitchState::idle;
            break;
    }
}

void MurmelProcessor::processEffect (juce::AudioBuffer<float>& buffer, int n)
{
    juce::ScopedNoDenormals noDenormals;

    // Once fully bypassed nothing is processed: the input stays in the buffer unchanged and the
    // meter is fed silence.
    if (fullyBypassed)
    {
        dryBuffer.clear();
        outputLevel.processBlock (n, dryBuffer.getArrayOfReadPointers(), false);
        return;
    }

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    // The dry copy is taken before any processing, because both the mix and the bypass crossfade
    // read it.
    if (n >= 1)
    {
        dryBuffer.copyFrom (0, 0, buffer, 0, 0, n);
        dryBuffer.copyFrom (1, 0, buffer, 1, 0, n);
    }

    updateMidSideSwitch();

    if (midSideMode == 0)
    {
        engines[0].process (left, n);
        engines[1].process (right, n);
    }
    else
    {
        auto* mid = midBuffer.getWritePointer (0);
        auto* side = sideBuffer.getWritePointer (0);

        // Mid is the average of the channels and side is half their difference. Only the side goes
        // through engine 2; in stereo mode engines 0 and 1 take one channel each.
        for (int i = 0; i < n; ++i)
        {
            mid[i] = (left[i] + right[i]) * 0.5f;
            side[i] = 0.5f * (left[i] - right[i]);
        }

        engines[2].process (side, n);

        // The mid is scaled by a fixed factor and the processed side is doubled: left gets mid
        // plus side, right gets mid minus side.
        for (int i = 0; i < n; ++i)
        {
            const auto m = (float) (0.393973 * (double) mid[i]);
            const auto s2 = side[i] + side[i];
            left[i] = s2 + m;
            right[i] = m - s2;
        }
    }

    // The fading-in state lasts until the next switch; once the fade-in has finished it
    // multiplies nothing, so its loop is skipped.
    if (modeSwitchState == ModeSwitchState::fadingOut)
        modeFadeOut.apply (buffer, n);
    else if (modeSwitchState == ModeSwitchState::fadingIn && modeFadeIn.isRunning())
        modeFadeIn.apply (buffer, n);

    bool foundNonFinite = false;

    // A sample where either channel is not finite is silenced on both channels. All engines are
    // then cleared once for the block, however many samples were hit.
    for (int i = 0; i < n; ++i)
    {
        if (! std::isfinite (left[i]) || ! std::isfinite (right[i]))
        {
            left[i] = 0.0f;
            right[i] = 0.0f;
            foundNonFinite = true;
        }
    }

    if (foundNonFinite)
    {
        engines[2].clear();
        engines[0].clear();
        engines[1].clear();
    }

    if (n > 0)
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), 2, (size_t) n);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    for (int i = 0; i < n; ++i)
    {
        const auto g = postReverbGain.getNextValue();
        left[i] *= g;
        right[i] *= g;
    }

    const auto* dry0 = dryBuffer.getReadPointer (0);
    const auto* dry1 = dryBuffer.getReadPointer (1);

    // Mix is smoothed per sample as out = dry + (wet - dry) * m, so 0 gives dry, 1 gives fully wet
    // and 0.5 gives the average.
    for (int i = 0; i < n; ++i)
    {
        const auto m = mix->plainSmoother.getNextValue();
        left[i] = (left[i] - dry0[i]) * m + dry0[i];
        right[i] = (right[i] - dry1[i]) * m + dry1[i];
    }

    outputLevel.processBlock (n, buffer.getArrayOfReadPointers(), false);

    // While the switch is off, the wet signal fades out over the fading-in dry. When both ramps
    // are done, the wet is cleared and only dry remains, and fullyBypassed skips processing from
    // the next block on.
    if (bypassed)
    {
        if (wetFadeOut.isRunning() || dryFadeIn.isRunning())
        {
            wetFadeOut.apply (buffer, n);
            dryFadeIn.apply (dryBuffer, n);
            bufferTools.addStereo (buffer, dryBuffer, n);
        }
        else
        {
            buffer.clear (0, 0, n);
            buffer.clear (1, 0, n);
            bufferTools.addStereo (buffer, dryBuffer, n);
            fullyBypassed = true;
        }
    }
    else if (wetFadeIn.isRunning() || dryFadeOut.isRunning())
    {
        // While the switch is on and a ramp runs, the wet signal fades in over the fading dry.
        // After that the buffer holds the mixed signal alone.
        wetFadeIn.apply (buffer, n);
        dryFadeOut.apply (dryBuffer, n);
        bufferTools.addStereo (buffer, dryBuffer, n);
    }
}

//==============================================================================
// Settings element, host state, presets and clipboard

juce::String MurmelProcessor::getSettingsTagName() const
{
    return settingsTagName;
}

juce::XmlElement MurmelProcessor::createSettingsXml()
{
    const juce::ScopedLock sl (getCallbackLock());

    juce::XmlElement xml (getSettingsTagName());

    // One attribute per parameter, named by its name of up to 50 characters with the blanks
    // removed and holding the normalised value.
    for (auto* parameter : getParameters())
        if (parameter != nullptr)
            xml.setAttribute (parameter->getName (50).removeCharacters (" "), (double) parameter->getValue());

    xml.setAttribute ("Version", productVersion);
    return xml;
}

void MurmelProcessor::loadSettingsXml (const juce::XmlElement* xml, bool respectLocks, SettingsOrigin origin)
{
    // Processing stays suspended for the whole load, so no block runs on a half-applied set. A
    // null or foreign element changes nothing.
    suspendProcessing (true);

    if (xml != nullptr && xml->hasTagName (getSettingsTagName()))
    {
        // Locks are read before the callback lock is taken. When locks are respected, Bypass and
        // every locked parameter, matched by full name, keep their values.
        const auto locked = respectLocks ? getLockedParameters() : juce::StringArray();
        const juce::ScopedLock sl (getCallbackLock());

        for (auto* parameter : getParameters())
        {
            if (parameter == nullptr)
                continue;

            // Stored under the name without blanks, which is the parameter's ID.
            const auto& name = static_cast<juce::RangedAudioParameter*> (parameter)->paramID;

            if (respectLocks && (name == "Bypass" || locked.contains (parameter->getName (50))))
                continue;

            // A missing attribute reads as the parameter's default, and so does a non-finite
            // value. The cast above relies on every parameter being a juce::RangedAudioParameter.
            auto value = (float) vorlan::NumberText::getDoubleAttribute (*xml, name, (double) parameter->getDefaultValue());

            if (! std::isfinite (value))
                value = parameter->getDefaultValue();

            if (origin == SettingsOrigin::hostRestore)
            {
                // setValue still runs the change callback, so the audio path picks the value
                // up; the editor follows through its refresh timer.
                parameter->setValue (value);
                continue;
            }

            // Every origin other than hostRestore is told to the host, with each value inside its
            // own gesture.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (value);
            parameter->endChangeGesture();
        }
    }

    suspendProcessing (false);
}

void MurmelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Host state adds three things to the settings element: the preset path, a save counter
    // increased on each save, and the lock text.
    auto xml = createSettingsXml();
    xml.setAttribute ("Preset", getCurrentPresetPath());
    xml.setAttribute ("Parameter", incrementSaveCounter());
    xml.setAttribute ("ParameterLock", getParameterLockText());
    copyXmlToBinary (xml, destData);
}

void MurmelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreHostState (data, sizeInBytes);
}

bool MurmelProcessor::restoreHostState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;

    const auto xml = vorlan::XmlReader::parseBinary (data, sizeInBytes);

    // Another element (another product's state, foreign data) must not replace the preset
    // path, counter and locks either: the next saved state would differ from the last.
    if (xml == nullptr || ! xml->hasTagName (getSettingsTagName()))
        return false;

    setCurrentPresetPath (xml->getStringAttribute ("Preset"));
    setSaveCounter (vorlan::NumberText::getIntAttribute (*xml, "Parameter", 0));
    setParameterLockText (xml->getStringAttribute ("ParameterLock"));
    // A host restore ignores locks, and its origin sends no gestures or host notifications back.
    loadSettingsXml (xml.get(), false, SettingsOrigin::hostRestore);
    return true;
}

juce::Result MurmelProcessor::savePresetFile (const juce::File& target)
{
    const auto xml = createSettingsXml();

    if (! target.exists())
        target.create();

    xml.writeTo (target, {});

    // Success is judged by PresetMarker::fileHasMarker on the written file, not by the result of
    // writeTo.
    if (vorlan::PresetMarker::fileHasMarker (target, vorlan::PresetMarker::savedMarker))
        return juce::Result::ok();

    return juce::Result::fail (vorlan::PresetMarker::saveErrorText);
}

void MurmelProcessor::loadPresetFile (const juce::File& file)
{
    // The path becomes current before the marker check, so a refused file still counts as the
    // current preset.
    setCurrentPresetPath (file.getFullPathName());

    if (! vorlan::PresetMarker::fileHasMarker (file, vorlan::PresetMarker::loadMarker))
        return;

    const auto xml = vorlan::XmlReader::parseFile (file);
    loadSettingsXml (xml.get(), true);
}

void MurmelProcessor::loadInitPreset()
{
    // If Init.qnp exists in the presets folder, it is loaded with locks respected and its loaded
    // values become the parameters' new defaults.
    const auto file = juce::File (settings.getPresetsFolder() + "/Init.qnp");

    if (file.existsAsFile())
    {
        loadPresetFile (file);

        for (auto* parameter : getParameters())
        {
            const auto value = parameter->getValue();

            if (auto* f = dynamic_cast<vorlan::VorlanParameterFloat*> (parameter))
                f->setDefaultValue (value);
            else if (auto* c = dynamic_cast<vorlan::VorlanParameterChoice*> (parameter))
                c->setDefaultValue (value);
            else if (auto* b = dynamic_cast<vorlan::VorlanParameterBool*> (parameter))
                b->setDefaultValue (value);
        }
    }
    else
    {
        // Without that file, every parameter is set to its own default and the host is told.
        for (auto* parameter : getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }
}

void MurmelProcessor::copySettingsToClipboard()
{
    juce::SystemClipboard::copyTextToClipboard (createSettingsXml().toString());
}

void MurmelProcessor::pasteSettingsFromClipboard()
{
    const auto xml = vorlan::XmlReader::parseText (juce::SystemClipboard::getTextFromClipboard());
    // Pasting ignores locks. Text that does not parse gives a null element, which changes nothing.
    loadSettingsXml (xml.get(), false);
}

/*
 * A stereo pass-through with six parameters. It saves state as one XML element holding an
 * attribute per parameter name (at most 50 characters) with its normalised value. Loading sets
 * every parameter back through setValueNotifyingHost inside a begin/end gesture pair, so each
 * restored value reaches the host as a change. createEditor hands back a new GuiTestEditor.
 */
#include "GuiTestProcessor.h"
#include "GuiTestEditor.h"

GuiTestProcessor::GuiTestProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    addParameter (new juce::AudioParameterBool ({ "MidSide", 1 }, "MidSide", false));
    addParameter (new juce::AudioParameterBool ({ "Diffusion", 1 }, "Diffusion", false));
    // Default index 1 selects "OFF", the middle of the three choices.
    addParameter (new juce::AudioParameterChoice ({ "Pitch", 1 }, "Pitch", { "-12", "OFF", "+12" }, 1));
    addParameter (new juce::AudioParameterFloat ({ "Balance", 1 }, "Balance", 0.0f, 1.0f, 0.5f));
    addParameter (new juce::AudioParameterFloat ({ "Mix", 1 }, "Mix", 0.0f, 1.0f, 1.0f));
    addParameter (new juce::AudioParameterBool ({ "Bypass", 1 }, "Bypass", true));
}

void GuiTestProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml ("GuiTestState");

    // getValue gives the normalised 0 to 1 value, not the displayed one.
    for (auto* parameter : getParameters())
        xml.setAttribute (parameter->getName (50), (double) parameter->getValue());

    copyXmlToBinary (xml, destData);
}

void GuiTestProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // Data that does not parse leaves every parameter as it is.
    if (xml == nullptr)
        return;

    // Under the callback lock, as the product applies its state: the entry layer must
    // not call the host from inside it.
    suspendProcessing (true);
    {
        // Processing is suspended first, then the callback lock is held, so no processBlock runs
        // while the values change and every host notification is made from inside the lock.
        const juce::ScopedLock sl (getCallbackLock());

        for (auto* parameter : getParameters())
        {
            parameter->beginChangeGesture();
            // A parameter missing from the saved XML goes back to its default, e.g. Mix to 1.0 and
            // Bypass to on (1.0).
            parameter->setValueNotifyingHost ((float) xml->getDoubleAttribute (parameter->getName (50), parameter->getDefaultValue()));
            parameter->endChangeGesture();
        }
    }
    suspendProcessing (false);
}

bool GuiTestProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only stereo in and stereo out; a mono or surround layout is refused.
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* GuiTestProcessor::createEditor()
{
    return new GuiTestEditor (*this);
}

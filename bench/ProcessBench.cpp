// Feeds a 48 kHz stereo stream (noise, then silence) through the processor at several block
// sizes, in stereo and mid/side mode, and through a juce::dsp::Reverb alone with the
// product's reverb settings. Prints ns per stereo frame, the real-time factor and the ratio
// of the whole plug-in to the reverb alone.

#include "MurmelProcessor.h"

#include <cstdio>
#include <functional>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int seconds = 10;

    juce::AudioBuffer<float> makeStream()
    {
        // Half noise, half silence (decaying tails must stay cheap).
        juce::AudioBuffer<float> stream (2, (int) rate * seconds);
        stream.clear();
        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < stream.getNumSamples() / 2; ++i)
                stream.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.5f);
        return stream;
    }

    /** Best of three runs, in ns per stereo frame. */
    double measure (const juce::AudioBuffer<float>& stream, int block,
                    const std::function<void (juce::AudioBuffer<float>&)>& process,
                    const std::function<void()>& prepare)
    {
        double best = 1.0e30;
        juce::AudioBuffer<float> work (2, block);

        for (int run = 0; run < 3; ++run)
        {
            prepare();
            double elapsed = 0.0;

            for (int start = 0; start + block <= stream.getNumSamples(); start += block)
            {
                work.copyFrom (0, 0, stream, 0, start, block);
                work.copyFrom (1, 0, stream, 1, start, block);
                const auto t0 = juce::Time::getHighResolutionTicks();
                process (work);
                elapsed += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0);
            }

            best = juce::jmin (best, elapsed * 1.0e9 / (double) stream.getNumSamples());
        }

        return best;
    }
}

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto stream = makeStream();
    juce::MidiBuffer midi;

    std::printf ("%-10s %-9s %12s %12s %14s\n", "block", "mode", "ns/frame", "x realtime", "vs reverb");

    for (int block : { 64, 256, 1024 })
    {
        // The reverb alone, with the product's settings (Diffusion SMALL, Balance 0.5).
        juce::dsp::Reverb reverb;
        juce::Reverb::Parameters settings;
        settings.roomSize = 0.62f;
        settings.damping = 0.52f;
        settings.wetLevel = 0.5f;
        settings.dryLevel = 0.5f;

        const auto reverbNs = measure (stream, block,
            [&] (juce::AudioBuffer<float>& b)
            {
                juce::ScopedNoDenormals noDenormals;
                juce::dsp::AudioBlock<float> audio (b);
                reverb.process (juce::dsp::ProcessContextReplacing<float> (audio));
            },
            [&]
            {
                reverb.prepare ({ rate, (juce::uint32) block, 2 });
                reverb.setParameters (settings);
            });

        std::printf ("%-10d %-9s %12.1f %12.1f %14s\n", block, "reverb", reverbNs, 1.0e9 / rate / reverbNs, "1.00");

        for (bool midSide : { false, true })
        {
            std::unique_ptr<juce::AudioProcessor> plugin;

            const auto ns = measure (stream, block,
                [&] (juce::AudioBuffer<float>& b) { plugin->processBlock (b, midi); },
                [&]
                {
                    plugin.reset (createPluginProcessor());
                    auto& murmel = dynamic_cast<MurmelProcessor&> (*plugin);
                    murmel.midSide->setValueNotifyingHost (midSide ? 1.0f : 0.0f);
                    plugin->prepareToPlay (rate, block);
                });

            std::printf ("%-10d %-9s %12.1f %12.1f %14.2f\n", block, midSide ? "mid/side" : "stereo",
                         ns, 1.0e9 / rate / ns, ns / reverbNs);
        }
    }

    return 0;
}

// Feeds a 48 kHz stereo stream through the processor at several block sizes, in stereo and
// mid/side mode, and through a juce::dsp::Reverb alone with the product's reverb settings.
// Prints ns per stereo frame and the ratio of the whole plug-in to the reverb alone, for
// two signals:
//   "gated"      noise, then silence: decaying tails must stay cheap;
//   "continuous" noise plus tones that never fall silent: the steady cost, which no
//                silence shortcut can hide.
//
// Usage: murmel_bench [runs [block [signal [mode]]]]
//   runs   passes per case (default 5)
//   block  one block size instead of 64, 256 and 1024
//   signal "gated" or "continuous" (default: both)
//   mode   "stereo", "midside" or "reverb" (default: all; for profiling one case)

#include "MurmelProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
    constexpr double rate = 48000.0;
    constexpr int seconds = 10;

    juce::AudioBuffer<float> makeGatedStream()
    {
        // Half noise, half silence.
        juce::AudioBuffer<float> stream (2, (int) rate * seconds);
        stream.clear();
        juce::Random random (1);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < stream.getNumSamples() / 2; ++i)
                stream.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * 0.5f);
        return stream;
    }

    juce::AudioBuffer<float> makeContinuousStream()
    {
        // Quiet noise under three tones per channel, different left and right so that the
        // side signal is never zero either.
        juce::AudioBuffer<float> stream (2, (int) rate * seconds);
        juce::Random random (2);
        const double tones[2][3] = { { 110.0, 440.0, 1375.0 }, { 165.0, 523.25, 2210.0 } };
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < stream.getNumSamples(); ++i)
            {
                const double t = (double) i / rate;
                double s = 0.0;
                for (double f : tones[ch])
                    s += 0.12 * std::sin (2.0 * juce::MathConstants<double>::pi * f * t);
                stream.setSample (ch, i, (float) s + (random.nextFloat() * 2.0f - 1.0f) * 0.1f);
            }
        }
        return stream;
    }

    struct Timing
    {
        double bestPass;   // ns per stereo frame of the fastest whole pass
        double bestBlocks; // ns per stereo frame summing each block's fastest time
    };

    /** Times several passes over the stream. Every pass does the same work block for block
        (the engines are seeded), so besides the fastest whole pass, each block's best time
        over the passes is summed: a pass interrupted by other work on a busy machine then
        only loses the blocks it was interrupted in (this reads low for very short blocks,
        whose best times are the luckiest). checksum gets a hash of the output bits of the
        last pass (equal hashes from two builds mean bit-identical output). */
    Timing measure (const juce::AudioBuffer<float>& stream, int block, int runs,
                    const std::function<void (juce::AudioBuffer<float>&)>& process,
                    const std::function<void()>& prepare, juce::uint64* checksum = nullptr)
    {
        juce::AudioBuffer<float> work (2, block);
        const int numBlocks = stream.getNumSamples() / block;
        std::vector<double> best ((size_t) numBlocks, 1.0e30);
        juce::uint64 hash = 14695981039346656037ull;
        double bestPass = 1.0e30;

        for (int run = 0; run < runs; ++run)
        {
            prepare();
            double pass = 0.0;

            for (int b = 0; b < numBlocks; ++b)
            {
                const int start = b * block;
                work.copyFrom (0, 0, stream, 0, start, block);
                work.copyFrom (1, 0, stream, 1, start, block);
                const auto t0 = juce::Time::getHighResolutionTicks();
                process (work);
                const auto elapsed = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0);
                best[(size_t) b] = juce::jmin (best[(size_t) b], elapsed);
                pass += elapsed;

                if (checksum != nullptr && run == runs - 1)
                {
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        for (int i = 0; i < block; ++i)
                        {
                            juce::uint32 bits;
                            const float v = work.getSample (ch, i);
                            std::memcpy (&bits, &v, sizeof (bits));
                            hash = (hash ^ bits) * 1099511628211ull;
                        }
                    }
                }
            }

            bestPass = juce::jmin (bestPass, pass);
        }

        if (checksum != nullptr)
            *checksum = hash;

        double total = 0.0;

        for (auto t : best)
            total += t;

        const auto frames = (double) (numBlocks * block);
        return { bestPass * 1.0e9 / frames, total * 1.0e9 / frames };
    }

    bool wanted (const char* filter, const char* name)
    {
        return filter == nullptr || std::strcmp (filter, name) == 0;
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const int runs = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 5;
    const int onlyBlock = argc > 2 ? std::atoi (argv[2]) : 0;
    const char* onlySignal = argc > 3 ? argv[3] : nullptr;
    const char* onlyMode = argc > 4 ? argv[4] : nullptr;

    struct Signal { const char* name; juce::AudioBuffer<float> stream; };
    std::vector<Signal> signals;

    if (wanted (onlySignal, "gated"))
        signals.push_back ({ "gated", makeGatedStream() });

    if (wanted (onlySignal, "continuous"))
        signals.push_back ({ "continuous", makeContinuousStream() });

    juce::MidiBuffer midi;
    std::vector<int> blocks { 64, 256, 1024 };

    if (onlyBlock > 0)
        blocks = { onlyBlock };

    std::printf ("%d passes per case; ns per stereo frame of the best pass and of each block's best time summed,\n"
                 "each also as a ratio to the reverb alone (engines seeded: equal output hashes mean bit-identical output)\n"
                 "%-11s %-6s %-9s %10s %10s %11s %11s\n", runs, "signal", "block", "mode", "pass ns", "blocks ns", "pass ratio", "block ratio");

    for (const auto& signal : signals)
    {
        for (int block : blocks)
        {
            // The reverb alone, with the product's settings (Diffusion SMALL, Balance 0.5).
            juce::dsp::Reverb reverb;
            juce::Reverb::Parameters settings;
            settings.roomSize = 0.62f;
            settings.damping = 0.52f;
            settings.wetLevel = 0.5f;
            settings.dryLevel = 0.5f;

            Timing reverbNs { 0.0, 0.0 };

            if (onlyMode == nullptr || std::strcmp (onlyMode, "reverb") == 0 || onlyBlock == 0)
            {
                reverbNs = measure (signal.stream, block, runs,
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

                std::printf ("%-11s %-6d %-9s %10.1f %10.1f %11s %11s\n", signal.name, block, "reverb",
                             reverbNs.bestPass, reverbNs.bestBlocks, "1.00", "1.00");
            }

            for (bool midSide : { false, true })
            {
                if (! wanted (onlyMode, midSide ? "midside" : "stereo"))
                    continue;

                std::unique_ptr<juce::AudioProcessor> plugin;
                juce::uint64 checksum = 0;

                const auto ns = measure (signal.stream, block, runs,
                    [&] (juce::AudioBuffer<float>& b) { plugin->processBlock (b, midi); },
                    [&]
                    {
                        plugin.reset (createPluginProcessor());
                        auto& murmel = dynamic_cast<MurmelProcessor&> (*plugin);
                        murmel.midSide->setValueNotifyingHost (midSide ? 1.0f : 0.0f);

                        for (int e = 0; e < 3; ++e)
                            murmel.engines[e].setRandomSeedForTesting (1000 + e);

                        plugin->prepareToPlay (rate, block);
                    }, &checksum);

                std::printf ("%-11s %-6d %-9s %10.1f %10.1f %11.2f %11.2f   output %016llx\n", signal.name, block,
                             midSide ? "mid/side" : "stereo", ns.bestPass, ns.bestBlocks,
                             reverbNs.bestPass > 0.0 ? ns.bestPass / reverbNs.bestPass : 0.0,
                             reverbNs.bestBlocks > 0.0 ? ns.bestBlocks / reverbNs.bestBlocks : 0.0,
                             (unsigned long long) checksum);
            }
        }
    }

    return 0;
}

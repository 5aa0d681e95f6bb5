// The settings every figure in bench/ is measured on: 48 kHz, a cutoff that
// the modulation input swings by about half its value, the resonance moving
// between just below and just past self-oscillation, the default noise level.
#pragma once

#include <vector>

#include "ZelkaChannels.h"
#include "ZelkaProcessing.h"

namespace bench {

constexpr float kRate = 48000.0f;
// Samples per cycle of blocks: a benchmark runs the same inputs round and round.
constexpr int kCycleSamples = 4096;

struct Settings {
    float gain, frequency, resonance, type, noiseLevel;
};

// Settings of the block that starts at sample index `first` of the cycle: the
// resonance changes every 1024 samples, and the block after a change ramps it.
Settings settingsAt(int first);

struct Signals {
    int n = 0;                      // block length
    int blocks = 0;                 // blocks per cycle
    std::vector<float> input, mod;  // blocks * n samples
    float* inputOf(int b) { return input.data() + b * n; }
    float* modOf(int b) { return mod.data() + b * n; }
};

Signals makeSignals(int n);

// A state after one second of processing, the ramps settled.
ZelkaState warmState(int seed);

// One block b of the signals through a function of filter's signature
// (filter itself, or the plain transcription of the tests).
template <class Filter>
inline void runBlock(Filter process, Signals& sig, int b, float* out, ZelkaState* s)
{
    const Settings p = settingsAt(b * sig.n);
    process(p.gain, p.frequency, p.resonance, p.type, p.noiseLevel, sig.inputOf(b), out,
            sig.modOf(b), sig.n, kRate, s);
}

inline void runFilter(Signals& sig, int b, float* out, ZelkaState* s)
{
    runBlock(ZelkaProcessing::filter, sig, b, out, s);
}

// A one-channel object's block, as the plug-in filters it: through
// ZelkaChannels, which takes the one-channel path of the width in use.
inline void filterOneChannel(float inputGain, float frequency, float resonance, float type,
                             float noiseLevel, float* input, float* output, float* frequencyMod,
                             int n, float sampleRate, ZelkaState* state)
{
    ZelkaChannels::filter(inputGain, frequency, resonance, type, noiseLevel, input, output,
                          frequencyMod, 1, n, sampleRate, &state, 1);
}

}  // namespace bench

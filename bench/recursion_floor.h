// The latency floor of the filter: its only loop-carried chain (the
// resonance loop through both stages and the output soft clip) run over
// arrays that hold everything else, computed beforehand. No bit-exact filter
// can be faster per sample than this kernel.
#pragma once

#include <vector>

#include "ZelkaProcessing.h"

namespace bench {

// Per-sample terms of one block that do not depend on the filter's history.
struct RecursionInputs {
    int n = 0;
    std::vector<double> k0, k1, oneMinusK1, k2, resonance, drive, hp, noise2, noise3, noise4;
    double lastInput = 0.0;
};

// Everything filter computes for one block apart from the recursion: ramps,
// the four draws per sample, the modulated cutoff, the lookup, the input
// terms. Advances the generator and the ramp fields of `state` as filter
// does; the history fields are left alone.
RecursionInputs precomputeBlock(float inputGain, float frequency, float resonance, float type,
                                float noiseLevel, const float* input, const float* frequencyMod,
                                int n, float sampleRate, ZelkaState* state);

struct History {
    double stage1, stage2, prevOutput2, prevOutput1;
};

// The recursion alone: writes n output samples and advances the history.
void recursionFloor(const RecursionInputs& in, History* h, float* output);

}  // namespace bench

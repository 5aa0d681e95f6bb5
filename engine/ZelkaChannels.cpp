#include "ZelkaChannels.h"

#include <cstddef>

void ZelkaChannels::filter(float inputGain, float frequency, float resonance, float type,
                           float noiseLevel, float* input, float* output, float* frequencyMod,
                           int modulationChannels, int n, float sampleRate,
                           ZelkaState* const* states, int channels)
{
    // Last to first: channel k writes over modulation channel k only after
    // every channel that reads it, as Pd's own objects do when they re-use
    // the shorter input.
    const ptrdiff_t length = n;
    for (int k = channels - 1; k >= 0; --k)
        ZelkaProcessing::filter(inputGain, frequency, resonance, type, noiseLevel,
                                input + k * length, output + k * length,
                                frequencyMod + (k % modulationChannels) * length, n, sampleRate,
                                states[k]);
}

// The channels of one multichannel object: independent filters that share
// the block's parameters.
#pragma once

#include "ZelkaProcessing.h"

class ZelkaChannels {
public:
    // Filters `channels` channels of n samples, exactly as
    // ZelkaProcessing::filter would one at a time from the last channel to
    // the first: channel k reads input + k * n and frequencyMod +
    // (k % modulationChannels) * n, writes output + k * n and keeps its
    // state in *states[k]. output may alias input, or frequencyMod, as Pd
    // hands a multichannel object its buffers.
    static void filter(float inputGain, float frequency, float resonance, float type,
                       float noiseLevel, float* input, float* output, float* frequencyMod,
                       int modulationChannels, int n, float sampleRate, ZelkaState* const* states,
                       int channels);
    // Channels filtered side by side in SIMD lanes: 4 with AVX2, 2 with SSE2
    // or NEON, 1 elsewhere; fixed at load, ZELKA_LANES=2 or 1 forces fewer.
    static int lanes();
    // Samples of a one-channel object whose history-free work is made in
    // one vector ahead of the recursion: 4 with 4 lanes (in blocks of 4
    // samples or more; shorter ones run the scalar filter), else 1 (the
    // scalar filter itself).
    static int oneChannelRun();
};

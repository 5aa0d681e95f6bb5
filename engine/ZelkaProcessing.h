// Block processing of the two-stage resonant filter.
#pragma once

#include "NoiseGen.h"

struct ZelkaState {
    double currentFrequency;  // Hz; ramp start for the next block
    double currentType;       // 0 lowpass routing, 1 highpass routing
    double currentResonance;  // [0, 10]
    double noiseAmplitude;    // factor on every noise draw, >= 1e-5
    double stage1;
    double stage2;  // [-1, 1]
    double prevInput;
    double prevOutput2;  // unscaled output two samples back
    double prevOutput1;  // unscaled output one sample back
    NoiseGenState noiseState;
};

class ZelkaProcessing {
public:
    // value if |value| >= 1e-6, otherwise +0.0 (NaN included).
    static double checkValue(double value);
    // Zeroes the filter and seeds the state's generator from the clock.
    static void initialize(ZelkaState* state);
    // Empties the filter's history, as a block whose history is not finite
    // ends; the parameters' ramp starts and the generator stay as they are.
    static void clearHistory(ZelkaState* state)
    {
        state->stage1 = 0.0;
        state->stage2 = 0.0;
        state->prevInput = 0.0;
        state->prevOutput2 = 0.0;
        state->prevOutput1 = 0.0;
    }
    // One block of n samples. output may alias input or frequencyMod.
    //   frequency  Hz, clamped to [sampleRate * 2^-17, sampleRate * 0.4911875]
    //   resonance  clamped to [0, 10]; self-oscillation from 1
    //   type       < 0.5 lowpass routing, >= 0.5 highpass routing
    //   noiseLevel amplitude of the injected noise is 0.05 * noiseLevel, >= 1e-5
    static void filter(float inputGain, float frequency, float resonance, float type,
                       float noiseLevel, float* input, float* output, float* frequencyMod, int n,
                       float sampleRate, ZelkaState* state);
};

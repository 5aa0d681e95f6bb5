// A plain per-sample transcription of the filter's block steps, kept apart
// from the engine so that any rework of ZelkaProcessing::filter can be
// checked against it bit for bit.
#pragma once

#include "ZelkaProcessing.h"

namespace reference {

void filter(float inputGain, float frequency, float resonance, float type, float noiseLevel,
            const float* input, float* output, const float* frequencyMod, int n, float sampleRate,
            ZelkaState* state);

}  // namespace reference

/*
 * Splits the filter's work on a block in two, so that the part where a sample depends on earlier
 * outputs can be run alone. precomputeBlock walks the samples once and stores each one's terms;
 * recursionFloor feeds them to recursionStep and carries the history. Blocks must be precomputed
 * in order, since ramps, generator and last input pass from one to the next through the state, but
 * their results can be replayed later.
 */
#include "recursion_floor.h"

#include "ZelkLut.h"
#include "ZelkaArithmetic.h"

namespace bench {

RecursionInputs precomputeBlock(float inputGain, float frequency, float resonance, float type,
                                float noiseLevel, const float* input, const float* frequencyMod,
                                int n, float sampleRate, ZelkaState* state)
{
    RecursionInputs r;
    r.n = n;
    for (auto* v : {&r.k0, &r.k1, &r.oneMinusK1, &r.k2, &r.resonance, &r.drive, &r.hp, &r.noise2,
                    &r.noise3, &r.noise4})
        v->resize(n);
    const ZelkaBlock b =
        blockSetUp(inputGain, frequency, resonance, type, noiseLevel, n, sampleRate);
    // Taken from the state's current values, so this must come before they are overwritten with
    // the targets below.
    const Ramps<double> steps = rampSteps(b, *state);
    Ramps<double> now = rampStart<false>(*state);
    double prevInput = state->prevInput;
    for (int i = 0; i < n; ++i) {
        // Stepped before use: sample 0 already sees the start value plus one step, sample 3 plus
        // four.
        rampStep(now, steps);
        const double m = frequencyMod[i];
        const double g1 = NoiseGen::rnor(&state->noiseState);
        double k[3];
        ZelkLut::getCoefficients(
            modulatedCutoff<double>(g1, now.amplitude, m, now.frequency, b.minF, b.maxF, b.invRate),
            b.rate, k);
        // Separate statements fix the order of the draws; as arguments of one call their order
        // would be unspecified.
        const double g2 = NoiseGen::rnor(&state->noiseState);
        const double g3 = NoiseGen::rnor(&state->noiseState);
        const double g4 = NoiseGen::rnor(&state->noiseState);
        const double xIn = input[i];
        const Terms<double> t =
            termsOf<double>(k[0], k[1], k[2], xIn, prevInput, now, g2, g3, g4, b.gain, b.hpGain);
        r.k0[i] = t.k0;
        r.k1[i] = t.k1;
        r.oneMinusK1[i] = t.oneMinusK1;
        r.k2[i] = t.k2;
        r.resonance[i] = t.resonance;
        r.drive[i] = t.drive;
        r.hp[i] = t.highpass;
        r.noise2[i] = t.noise2;
        r.noise3[i] = t.noise3;
        r.noise4[i] = t.noise4;
        prevInput = xIn;
    }
    r.lastInput = prevInput;
    // The targets are stored, not the running sums, so rounding from the repeated additions does
    // not reach the next block.
    state->currentFrequency = b.frequencyTarget;
    state->currentType = b.typeTarget;
    state->currentResonance = b.resonanceTarget;
    state->noiseAmplitude = b.amplitudeTarget;
    state->prevInput = prevInput;
    return r;
}

void recursionFloor(const RecursionInputs& in, History* h, float* output)
{
    ::History<double> history{h->stage1, h->stage2, h->prevOutput2, h->prevOutput1};
    for (int i = 0; i < in.n; ++i) {
        const Terms<double> t{in.k0[i],        in.k1[i],    in.oneMinusK1[i], in.k2[i],
                              in.resonance[i], in.drive[i], in.hp[i],         in.noise2[i],
                              in.noise3[i],    in.noise4[i]};
        output[i] = static_cast<float>(recursionStep(t, history));
    }
    h->stage1 = history.stage1;
    h->stage2 = history.stage2;
    h->prevOutput2 = history.prevOutput2;
    h->prevOutput1 = history.prevOutput1;
}

}  // namespace bench

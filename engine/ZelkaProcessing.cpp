#include "ZelkaProcessing.h"

#include "ZelkLut.h"
#include "ZelkaArithmetic.h"

namespace {

// Samples per chunk. Each chunk is processed in two halves: first everything
// that does not depend on the filter's history (the draws, the ramps, the
// modulated cutoff, the lookups) into small arrays on the stack, then the
// recursion over them. The recursion is a chain of dependent operations that
// keeps the processor waiting; with short chunks the next chunk's first half
// is within the processor's reach while it waits, and runs in that time.
// Outside the calls everything stays in registers. 4, 8 and 16 measure the
// same; the tail of a block runs as chunks of one sample.
constexpr int kChunk = 8;

// What the chunks carry from one to the next.
struct Running {
    Ramps<double> ramps;
    History<double> history;
    double prevInput;
};

// The Len samples of a chunk. All of the chunk's reads of input and
// frequencyMod happen before its first write to output, and sample j writes
// output[j] only, so output may alias either input.
//
// Ramp false: all four steps are +0.0, and the running values are held
// (rampStart).
template <bool Ramp, int Len>
__attribute__((always_inline)) inline void
processChunk(const ZelkaBlock& b, const Ramps<double>& steps, Running& r, NoiseGenState* noise,
             const float* input, float* output, const float* frequencyMod)
{
    // Four draws per sample, in the order the samples use them: modulation,
    // first stage, second stage, output. Nothing else touches the generator.
    double g1[Len], g2[Len], g3[Len], g4[Len];
#pragma GCC unroll 16
    for (int j = 0; j < Len; ++j) {
        g1[j] = NoiseGen::rnor(noise);
        g2[j] = NoiseGen::rnor(noise);
        g3[j] = NoiseGen::rnor(noise);
        g4[j] = NoiseGen::rnor(noise);
    }

    Ramps<double> ramped[Len];
    if (Ramp) {
        for (int j = 0; j < Len; ++j) {
            rampStep(r.ramps, steps);
            ramped[j] = r.ramps;
        }
    }

    double cutoff[Len];
    for (int j = 0; j < Len; ++j) {
        const Ramps<double>& now = Ramp ? ramped[j] : r.ramps;
        cutoff[j] = modulatedCutoff<double>(g1[j], now.amplitude, frequencyMod[j], now.frequency,
                                            b.minF, b.maxF, b.invRate);
    }

    double k[Len][3];
#pragma GCC unroll 16
    for (int j = 0; j < Len; ++j)
        ZelkLut::getCoefficients(cutoff[j], b.rate, k[j]);

    History<double> h = r.history;
    double prevInput = r.prevInput;
#pragma GCC unroll 16
    for (int j = 0; j < Len; ++j) {
        const Ramps<double>& now = Ramp ? ramped[j] : r.ramps;
        const double xIn = input[j];
        const Terms<double> t = termsOf<double>(k[j][0], k[j][1], k[j][2], xIn, prevInput, now,
                                                g2[j], g3[j], g4[j], b.gain, b.hpGain);
        output[j] = static_cast<float>(recursionStep(t, h));
        prevInput = xIn;
    }
    r.history = h;
    r.prevInput = prevInput;
}

template <bool Ramp>
void processBlock(const ZelkaBlock& b, const Ramps<double>& steps, Running& r, NoiseGenState* noise,
                  const float* input, float* output, const float* frequencyMod, int n)
{
    int i = 0;
    for (; i + kChunk <= n; i += kChunk)
        processChunk<Ramp, kChunk>(b, steps, r, noise, input + i, output + i, frequencyMod + i);
    for (; i < n; ++i)
        processChunk<Ramp, 1>(b, steps, r, noise, input + i, output + i, frequencyMod + i);
}

}  // namespace

double ZelkaProcessing::checkValue(double value)
{
    return checkStep(value);
}

void ZelkaProcessing::initialize(ZelkaState* state)
{
    state->currentFrequency = 0.0;
    state->currentType = 0.0;
    state->currentResonance = 0.0;
    state->noiseAmplitude = 0.0;
    clearHistory(state);
    NoiseGen::initialize(&state->noiseState);
}

void ZelkaProcessing::filter(float inputGain, float frequency, float resonance, float type,
                             float noiseLevel, float* input, float* output, float* frequencyMod,
                             int n, float sampleRate, ZelkaState* state)
{
    if (n <= 0)
        return;
    const ZelkaBlock b =
        blockSetUp(inputGain, frequency, resonance, type, noiseLevel, n, sampleRate);
    const Ramps<double> steps = rampSteps(b, *state);
    Running run{{}, historyOf(*state), state->prevInput};
    NoiseGenState* noise = &state->noiseState;
    if (ramping(steps)) {
        run.ramps = rampStart<false>(*state);
        processBlock<true>(b, steps, run, noise, input, output, frequencyMod, n);
    } else {
        run.ramps = rampStart<true>(*state);
        processBlock<false>(b, steps, run, noise, input, output, frequencyMod, n);
    }
    endBlock(b, run.history, run.prevInput, output, *state);
}

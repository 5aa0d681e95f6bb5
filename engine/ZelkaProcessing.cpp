#include "ZelkaProcessing.h"

#include <cmath>

#include "ZelkLut.h"

// Every operation below is one IEEE double operation in the order written;
// the parentheses are part of the arithmetic and must not be regrouped.
namespace {

constexpr double kInputScale = 1.5789473684210527;  // nearest double to 30/19
// Nearest double to (1/6)^(1/3): (u * (u * u)) * -2 with u = kCubeScale * x is
// -x^3/3 to rounding. A cube root computed at run time can miss it by an ulp.
constexpr double kCubeScale = 0.5503212081491045;
// 1.5 * 0.95 in double arithmetic, one ulp below the double nearest 1.425.
constexpr double kOutputScale = 1.4249999999999998;

// Every NaN output sample becomes this one quiet NaN, 0x7fc00000: sign
// clear, no payload. Where two NaNs meet in an operation, which one it
// passes on depends on the operand order that the compiler chose and on the
// processor (x86's own NaN is 0xffc00000, ARM's and PowerPC's 0x7fc00000);
// with the rule the NaN samples of a render carry the same bits on every
// path and every processor. Finite and infinite samples stay as they are.
// A NaN output is a NaN y, which the next sample's feedback carries into
// stage1 for good: only a block that ends with a history that is not finite
// can hold one, and only there does the pass run.
void writeOneNaN(float* output, int n)
{
    for (int i = 0; i < n; ++i)
        if (output[i] != output[i])
            output[i] = __builtin_nanf("");
}

// Samples per chunk. Each chunk is processed in two halves: first everything
// that does not depend on the filter's history (the draws, the ramps, the
// modulated cutoff, the lookups) into small arrays on the stack, then the
// recursion over them. The recursion is a chain of dependent operations that
// keeps the processor waiting; with short chunks the next chunk's first half
// is within the processor's reach while it waits, and runs in that time.
// Outside the calls everything stays in registers. 4, 8 and 16 measure the
// same; the tail of a block runs as chunks of one sample.
constexpr int kChunk = 8;

// Per-block values that every sample uses.
struct BlockConstants {
    double rate, invRate, minF, maxF;
    double dF, dT, dR, dA;
    double gain, hpGain;
};

// The running copies of the record's fields.
struct Running {
    double currentFrequency, currentType, currentResonance, noiseAmplitude;
    double stage1, stage2, prevInput, prevOutput2, prevOutput1;
};

// fc * invRate, with fc the running cutoff modulated by g1 * noiseAmplitude
// + m of itself and soft-limited into [minF, maxF]. Without branches: the
// quotient and the limiter are evaluated for every sample and kept only where
// the room exceeds 0.1, which gives the same values as evaluating them only
// there, and no sign change of the deviation costs a mispredicted branch.
inline double modulatedCutoff(double g1, double noiseAmplitude, double m, double currentFrequency,
                              const BlockConstants& b)
{
    const double dev = (g1 * noiseAmplitude + m) * currentFrequency;
    // Soft limiter x - x^3/3 scaled by 1.5 * room: meets the limit on the
    // side of the deviation with zero slope.
    const double room = dev >= 0.0 ? b.maxF - currentFrequency : currentFrequency - b.minF;
    double x = dev / room;
    x = x < 1.0 ? x : 1.0;
    x = x > -1.0 ? x : -1.0;
    const double u = kCubeScale * x;
    const double limited = ((1.5 * room) * (x + (u * (u * u)) * -2.0)) + currentFrequency;
    const double fc = room > 0.1 ? limited : currentFrequency;
    return fc * b.invRate;
}

// The Len samples of a chunk. All of the chunk's reads of
// input and frequencyMod happen before its first write to output, and
// sample j writes output[j] only, so output may alias either input.
//
// Ramp false: all four steps are +0.0. The running values then stay at what
// the first addition of +0.0 made of them (the stored value, or +0.0 for a
// stored -0.0), and the caller has already made that addition.
template <bool Ramp, int Len>
__attribute__((always_inline)) inline void processChunk(const BlockConstants& b, Running& r,
                                                        NoiseGenState* noise, const float* input,
                                                        float* output, const float* frequencyMod)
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

    // Ramps, by the same repeated additions.
    double frequency[Len], type[Len], resonance[Len], amplitude[Len];
    if (Ramp) {
        double currentFrequency = r.currentFrequency, currentType = r.currentType;
        double currentResonance = r.currentResonance, noiseAmplitude = r.noiseAmplitude;
        for (int j = 0; j < Len; ++j) {
            currentFrequency += b.dF;
            currentType += b.dT;
            currentResonance += b.dR;
            noiseAmplitude += b.dA;
            frequency[j] = currentFrequency;
            type[j] = currentType;
            resonance[j] = currentResonance;
            amplitude[j] = noiseAmplitude;
        }
        r.currentFrequency = currentFrequency;
        r.currentType = currentType;
        r.currentResonance = currentResonance;
        r.noiseAmplitude = noiseAmplitude;
    }

    double cutoff[Len];
    for (int j = 0; j < Len; ++j) {
        const double currentFrequency = Ramp ? frequency[j] : r.currentFrequency;
        const double noiseAmplitude = Ramp ? amplitude[j] : r.noiseAmplitude;
        cutoff[j] = modulatedCutoff(g1[j], noiseAmplitude, frequencyMod[j], currentFrequency, b);
    }

    double k[Len][3];
#pragma GCC unroll 16
    for (int j = 0; j < Len; ++j)
        ZelkLut::getCoefficients(cutoff[j], b.rate, k[j]);

    // The recursion, with the input terms that feed it.
    const double gain = b.gain, hpGain = b.hpGain;
    double stage1 = r.stage1, stage2 = r.stage2, prevInput = r.prevInput;
    double prevOutput2 = r.prevOutput2, prevOutput1 = r.prevOutput1;
#pragma GCC unroll 16
    for (int j = 0; j < Len; ++j) {
        const double typeNow = Ramp ? type[j] : r.currentType;
        const double resonanceNow = Ramp ? resonance[j] : r.currentResonance;
        const double amplitudeNow = Ramp ? amplitude[j] : r.noiseAmplitude;
        const double k0 = k[j][0], k1 = k[j][1], k2 = k[j][2];
        const double xIn = input[j];
        const double lp = ((1.0 - k0) * xIn) * kInputScale;
        const double fb = ((prevOutput1 - prevOutput2) * resonanceNow) * k2;
        stage1 = g2[j] * amplitudeNow + ((lp * gain) * (1.0 - typeNow) + (fb + stage1 * k0));
        const double hp = ((xIn - prevInput) * typeNow) * hpGain;
        const double v = (1.0 - k1) * stage1 + (g3[j] * amplitudeNow + (hp + stage2 * k1));
        const double t = 1.0 < v ? 1.0 : v;
        stage2 = -1.0 > t ? -1.0 : t;
        const double u = kCubeScale * stage2;
        const double y = (g4[j] * amplitudeNow + (u * (u * u)) * -2.0) + stage2;
        output[j] = static_cast<float>(kOutputScale * y);
        prevOutput2 = prevOutput1;
        prevOutput1 = y;
        prevInput = xIn;
    }
    r.stage1 = stage1;
    r.stage2 = stage2;
    r.prevInput = prevInput;
    r.prevOutput2 = prevOutput2;
    r.prevOutput1 = prevOutput1;
}

template <bool Ramp>
void processBlock(const BlockConstants& b, Running& r, NoiseGenState* noise, const float* input,
                  float* output, const float* frequencyMod, int n)
{
    int i = 0;
    for (; i + kChunk <= n; i += kChunk)
        processChunk<Ramp, kChunk>(b, r, noise, input + i, output + i, frequencyMod + i);
    for (; i < n; ++i)
        processChunk<Ramp, 1>(b, r, noise, input + i, output + i, frequencyMod + i);
}

}  // namespace

double ZelkaProcessing::checkValue(double value)
{
    return std::fabs(value) >= 1e-6 ? value : 0.0;
}

void ZelkaProcessing::initialize(ZelkaState* state)
{
    state->currentFrequency = 0.0;
    state->currentType = 0.0;
    state->currentResonance = 0.0;
    state->noiseAmplitude = 0.0;
    state->stage1 = 0.0;
    state->stage2 = 0.0;
    state->prevInput = 0.0;
    state->prevOutput2 = 0.0;
    state->prevOutput1 = 0.0;
    NoiseGen::initialize(&state->noiseState);
}

void ZelkaProcessing::filter(float inputGain, float frequency, float resonance, float type,
                             float noiseLevel, float* input, float* output, float* frequencyMod,
                             int n, float sampleRate, ZelkaState* state)
{
    if (n <= 0)
        return;

    const double rate = sampleRate;
    const double minF = ZelkLut::getMinFreq(rate);
    const double maxF = ZelkLut::getMaxFreq(rate);

    // NaN fails both comparisons and gets the upper limit.
    const double f = frequency;
    double frequencyTarget;
    if (minF > f)
        frequencyTarget = static_cast<float>(minF);
    else if (maxF >= f)
        frequencyTarget = f;
    else
        frequencyTarget = static_cast<float>(maxF);

    float r = resonance < 10.0f ? resonance : 10.0f;
    r = r > 0.0f ? r : 0.0f;
    const double resonanceTarget = r;

    Running run{state->currentFrequency, state->currentType, state->currentResonance,
                state->noiseAmplitude,   state->stage1,      state->stage2,
                state->prevInput,        state->prevOutput2, state->prevOutput1};

    const double invRate = 1.0 / rate;
    const double typeTarget = type >= 0.5f ? 1.0 : 0.0;
    const double a = static_cast<double>(noiseLevel) * 0.05;
    const double amplitudeTarget = a > 1e-5 ? a : 1e-5;
    const double invN = 1.0 / static_cast<double>(n);
    BlockConstants b;
    b.rate = rate;
    b.invRate = invRate;
    b.minF = minF;
    b.maxF = maxF;
    b.dF = checkValue((frequencyTarget - run.currentFrequency) * invN);
    b.dT = checkValue((typeTarget - run.currentType) * invN);
    b.dR = checkValue((resonanceTarget - run.currentResonance) * invN);
    b.dA = checkValue((amplitudeTarget - run.noiseAmplitude) * invN);
    b.gain = inputGain;
    b.hpGain = kInputScale * b.gain;

    NoiseGenState* noise = &state->noiseState;
    if (b.dF != 0.0 || b.dT != 0.0 || b.dR != 0.0 || b.dA != 0.0) {
        processBlock<true>(b, run, noise, input, output, frequencyMod, n);
    } else {
        // The first addition of the four +0.0 steps, which no later one changes.
        run.currentFrequency += 0.0;
        run.currentType += 0.0;
        run.currentResonance += 0.0;
        run.noiseAmplitude += 0.0;
        processBlock<false>(b, run, noise, input, output, frequencyMod, n);
    }

    double stage1 = run.stage1, stage2 = run.stage2, prevInput = run.prevInput;
    double prevOutput2 = run.prevOutput2, prevOutput1 = run.prevOutput1;
    // One bad input sample would otherwise poison the history for good.
    if (!std::isfinite(stage1) || !std::isfinite(stage2) || !std::isfinite(prevInput) ||
        !std::isfinite(prevOutput2) || !std::isfinite(prevOutput1)) {
        writeOneNaN(output, n);
        stage1 = 0.0;
        stage2 = 0.0;
        prevInput = 0.0;
        prevOutput2 = 0.0;
        prevOutput1 = 0.0;
    }
    state->currentFrequency = frequencyTarget;
    state->currentType = typeTarget;
    state->currentResonance = resonanceTarget;
    state->noiseAmplitude = amplitudeTarget;
    state->stage1 = stage1;
    state->stage2 = stage2;
    state->prevInput = prevInput;
    state->prevOutput2 = prevOutput2;
    state->prevOutput1 = prevOutput1;
}

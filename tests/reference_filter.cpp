/*
 * Runs the two-stage filter one sample at a time. Per block, filter() has setUp() turn the
 * parameters into clamped targets and per-sample ramps, calls step() for each sample on a local
 * copy of the state, then snaps the ramped parameters to their targets and writes the copy back.
 * The stages, the last input, two outputs and the noise generator carry over between blocks, so
 * blocks must run in order.
 */
#include "reference_filter.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "ZelkLut.h"

namespace reference {

namespace {

struct Block {
    double rate, minF, maxF, invRate, invN;
    double fT, rT, tT, aT;
    double dF, dT, dR, dA;
    double gain, hpGain;
};

// Drops tiny or NaN ramp steps. With 64 samples, a difference of 0.00005 gives about 7.8e-7 per
// sample and becomes 0; filter() closes the gap by snapping to the target after the block.
double keepStep(double v)
{
    if (std::isnan(v) || std::fabs(v) < 1e-6)
        return 0.0;
    return v;
}

Block setUp(float inputGain, float frequency, float resonance, float type, float noiseLevel, int n,
            float sampleRate, const ZelkaState& s)
{
    Block b;
    b.rate = static_cast<double>(sampleRate);
    b.minF = ZelkLut::getMinFreq(b.rate);
    b.maxF = ZelkLut::getMaxFreq(b.rate);

    const double f = static_cast<double>(frequency);
    if (b.minF > f)
        b.fT = static_cast<double>(static_cast<float>(b.minF));
    else if (b.maxF >= f)
        b.fT = f;
    else
        b.fT = static_cast<double>(static_cast<float>(b.maxF));

    float r = resonance;
    // The negated tests also catch NaN, which becomes 10.
    if (!(r < 10.0f))
        r = 10.0f;
    if (!(r > 0.0f))
        r = 0.0f;
    b.rT = static_cast<double>(r);

    b.invRate = 1.0 / b.rate;
    b.tT = (type >= 0.5f) ? 1.0 : 0.0;
    const double a = static_cast<double>(noiseLevel) * 0.05;
    b.aT = (a > 1e-5) ? a : 1e-5;
    b.invN = 1.0 / static_cast<double>(n);

    b.dF = keepStep((b.fT - s.currentFrequency) * b.invN);
    b.dT = keepStep((b.tT - s.currentType) * b.invN);
    b.dR = keepStep((b.rT - s.currentResonance) * b.invN);
    b.dA = keepStep((b.aT - s.noiseAmplitude) * b.invN);

    b.gain = static_cast<double>(inputGain);
    b.hpGain = 1.5789473684210527 * b.gain;
    return b;
}

float step(const Block& b, ZelkaState& s, double m, float in)
{
    // Parameters advance before use, so the first of 64 samples is already 1/64 of the way along.
    s.currentFrequency = s.currentFrequency + b.dF;
    s.currentType = s.currentType + b.dT;
    s.currentResonance = s.currentResonance + b.dR;
    s.noiseAmplitude = s.noiseAmplitude + b.dA;

    // Four normals are drawn per sample from one generator; changing their order or number changes
    // every later sample.
    const double g1 = NoiseGen::rnor(&s.noiseState);
    const double dev = (g1 * s.noiseAmplitude + m) * s.currentFrequency;

    double room;
    if (dev >= 0.0)
        room = b.maxF - s.currentFrequency;
    else
        room = s.currentFrequency - b.minF;

    double fc;
    // Skips the division when little or no room is left, including a slightly negative room from
    // the float rounding.
    if (room > 0.1) {
        double x = dev / room;
        if (!(x < 1.0))
            x = 1.0;
        if (!(x > -1.0))
            x = -1.0;
        // Soft limit, about 1.5 * room * (x - x^3 / 3): x = 1 gives exactly the whole room, so
        // modulation bends smoothly towards the frequency limit.
        const double u = 0.5503212081491045 * x;
        const double cube = (u * (u * u)) * -2.0;
        fc = ((1.5 * room) * (x + cube)) + s.currentFrequency;
    } else {
        fc = s.currentFrequency;
    }

    double k[3];
    ZelkLut::getCoefficients(fc * b.invRate, b.rate, k);

    const double xIn = static_cast<double>(in);
    const double lp = ((1.0 - k[0]) * xIn) * 1.5789473684210527;
    const double fb = ((s.prevOutput1 - s.prevOutput2) * s.currentResonance) * k[2];
    const double g2 = NoiseGen::rnor(&s.noiseState);
    // Type 0 feeds the input to the first stage; type 1 feeds the input's difference to the
    // second.
    const double drive = (lp * b.gain) * (1.0 - s.currentType);
    const double loop = fb + s.stage1 * k[0];
    s.stage1 = g2 * s.noiseAmplitude + (drive + loop);

    const double g3 = NoiseGen::rnor(&s.noiseState);
    const double hp = ((xIn - s.prevInput) * s.currentType) * b.hpGain;
    const double tail = g3 * s.noiseAmplitude + (hp + s.stage2 * k[1]);
    const double v = (1.0 - k[1]) * s.stage1 + tail;
    double t = v;
    // Both comparisons are false for NaN, which therefore stays in stage2 until filter() clears
    // it.
    if (1.0 < v)
        t = 1.0;
    s.stage2 = t;
    if (-1.0 > t)
        s.stage2 = -1.0;

    const double g4 = NoiseGen::rnor(&s.noiseState);
    const double u = 0.5503212081491045 * s.stage2;
    const double y = (g4 * s.noiseAmplitude + (u * (u * u)) * -2.0) + s.stage2;
    float out = static_cast<float>(1.4249999999999998 * y);
    // A NaN sample is written as the one quiet NaN with sign clear and no
    // payload, whatever NaN the arithmetic made.
    if (std::isnan(out)) {
        const uint32_t quiet = 0x7fc00000u;
        std::memcpy(&out, &quiet, sizeof out);
    }

    s.prevOutput2 = s.prevOutput1;
    // Feedback uses y before the output gain: stage2 = 1 without noise stores about 0.667 and
    // outputs about 0.95.
    s.prevOutput1 = y;
    s.prevInput = xIn;
    return out;
}

}  // namespace

void filter(float inputGain, float frequency, float resonance, float type, float noiseLevel,
            const float* input, float* output, const float* frequencyMod, int n, float sampleRate,
            ZelkaState* state)
{
    // Leaves the state untouched and keeps setUp() from dividing by zero.
    if (n <= 0)
        return;
    const Block b = setUp(inputGain, frequency, resonance, type, noiseLevel, n, sampleRate, *state);
    ZelkaState s = *state;
    for (int i = 0; i < n; ++i) {
        const double m = static_cast<double>(frequencyMod[i]);
        const float in = input[i];
        output[i] = step(b, s, m, in);
    }
    const double history[] = {s.stage1, s.stage2, s.prevInput, s.prevOutput2, s.prevOutput1};
    for (double h : history) {
        if (!std::isfinite(h)) {
            // One non-finite value clears all five, since they feed each other; the noise
            // generator keeps its position.
            s.stage1 = s.stage2 = s.prevInput = s.prevOutput2 = s.prevOutput1 = 0.0;
            break;
        }
    }
    s.currentFrequency = b.fT;
    s.currentType = b.tT;
    s.currentResonance = b.rT;
    s.noiseAmplitude = b.aT;
    state->currentFrequency = s.currentFrequency;
    state->currentType = s.currentType;
    state->currentResonance = s.currentResonance;
    state->noiseAmplitude = s.noiseAmplitude;
    state->stage1 = s.stage1;
    state->stage2 = s.stage2;
    state->prevInput = s.prevInput;
    state->prevOutput2 = s.prevOutput2;
    state->prevOutput1 = s.prevOutput1;
    state->noiseState = s.noiseState;
}

}  // namespace reference

/*
 * Splits one block of the filter into work that needs no feedback history and work that does.
 * precomputeBlock runs the parameter ramps, noise draws, cutoff modulation and coefficient lookup,
 * and leaves per-sample arrays. recursionFloor then walks those arrays, carrying just four doubles
 * from sample to sample. Blocks must be precomputed in order, since each starts from the
 * generator, ramp ends and last input that the previous one left in the state.
 */
#include "recursion_floor.h"

#include <cmath>

#include "ZelkLut.h"

namespace bench {

namespace {
constexpr double kInputScale = 1.5789473684210527;
constexpr double kCubeScale = 0.5503212081491045;
constexpr double kOutputScale = 1.4249999999999998;
}  // namespace

RecursionInputs precomputeBlock(float inputGain, float frequency, float resonance, float type,
                                float noiseLevel, const float* input, const float* frequencyMod,
                                int n, float sampleRate, ZelkaState* state)
{
    RecursionInputs r;
    r.n = n;
    for (auto* v : {&r.k0, &r.k1, &r.oneMinusK1, &r.k2, &r.resonance, &r.drive, &r.hp, &r.noise2,
                    &r.noise3, &r.noise4})
        v->resize(n);
    const double rate = sampleRate;
    const double minF = ZelkLut::getMinFreq(rate);
    const double maxF = ZelkLut::getMaxFreq(rate);
    const double f = frequency;
    // A NaN frequency fails both comparisons and gets the upper limit.
    const double fT = minF > f    ? static_cast<float>(minF)
                      : maxF >= f ? f
                                  : static_cast<float>(maxF);
    float rc = resonance < 10.0f ? resonance : 10.0f;
    rc = rc > 0.0f ? rc : 0.0f;
    const double rT = rc;
    const double invRate = 1.0 / rate;
    const double tT = type >= 0.5f ? 1.0 : 0.0;
    const double a = static_cast<double>(noiseLevel) * 0.05;
    const double aT = a > 1e-5 ? a : 1e-5;
    const double invN = 1.0 / static_cast<double>(n);
    const double dF = ZelkaProcessing::checkValue((fT - state->currentFrequency) * invN);
    const double dT = ZelkaProcessing::checkValue((tT - state->currentType) * invN);
    const double dR = ZelkaProcessing::checkValue((rT - state->currentResonance) * invN);
    const double dA = ZelkaProcessing::checkValue((aT - state->noiseAmplitude) * invN);
    const double gain = inputGain;
    const double hpGain = kInputScale * gain;

    double freq = state->currentFrequency, typ = state->currentType, res = state->currentResonance,
           amp = state->noiseAmplitude;
    double prevInput = state->prevInput;
    for (int i = 0; i < n; ++i) {
        // The ramps step before use: 0 to 1 over four samples gives 0.25, 0.5, 0.75, 1.
        freq += dF;
        typ += dT;
        res += dR;
        amp += dA;
        const double m = frequencyMod[i];
        // The four draws share one sequential generator, so their order (cutoff, noise2, noise3,
        // noise4) decides which term gets which number.
        const double g1 = NoiseGen::rnor(&state->noiseState);
        const double dev = (g1 * amp + m) * freq;
        const double room = dev >= 0.0 ? maxF - freq : freq - minF;
        double fc = freq;
        // With almost no room left, the cutoff stays on its ramp and the division by room is
        // skipped.
        if (room > 0.1) {
            double x = dev / room;
            x = x < 1.0 ? x : 1.0;
            x = x > -1.0 ? x : -1.0;
            const double u = kCubeScale * x;
            // 2 * u^3 is x^3 / 3, so x = 1 gives 2/3 and the factor 1.5 turns that into the whole
            // room: full deviation just reaches the limit.
            fc = ((1.5 * room) * (x + (u * (u * u)) * -2.0)) + freq;
        }
        double k[3];
        ZelkLut::getCoefficients(fc * invRate, rate, k);
        const double xIn = input[i];
        const double lp = ((1.0 - k[0]) * xIn) * kInputScale;
        r.k0[i] = k[0];
        r.k1[i] = k[1];
        r.oneMinusK1[i] = 1.0 - k[1];
        r.k2[i] = k[2];
        r.resonance[i] = res;
        // Type 0 leaves only this term and type 1 only hp; both contribute while the type ramps.
        r.drive[i] = (lp * gain) * (1.0 - typ);
        r.noise2[i] = NoiseGen::rnor(&state->noiseState) * amp;
        r.noise3[i] = NoiseGen::rnor(&state->noiseState) * amp;
        r.hp[i] = ((xIn - prevInput) * typ) * hpGain;
        r.noise4[i] = NoiseGen::rnor(&state->noiseState) * amp;
        prevInput = xIn;
    }
    r.lastInput = prevInput;
    // Storing the targets, not the ramped sums, keeps rounding errors from building up over
    // blocks.
    state->currentFrequency = fT;
    state->currentType = tT;
    state->currentResonance = rT;
    state->noiseAmplitude = aT;
    state->prevInput = prevInput;
    return r;
}

void recursionFloor(const RecursionInputs& in, History* h, float* output)
{
    double stage1 = h->stage1, stage2 = h->stage2;
    double prevOutput2 = h->prevOutput2, prevOutput1 = h->prevOutput1;
    const double* k0 = in.k0.data();
    const double* k1 = in.k1.data();
    const double* oneMinusK1 = in.oneMinusK1.data();
    const double* k2 = in.k2.data();
    const double* resonance = in.resonance.data();
    const double* drive = in.drive.data();
    const double* hp = in.hp.data();
    const double* noise2 = in.noise2.data();
    const double* noise3 = in.noise3.data();
    const double* noise4 = in.noise4.data();
    for (int i = 0; i < in.n; ++i) {
        // The feedback is the difference of the last two outputs, taken before kOutputScale and
        // with their noise included.
        const double fb = ((prevOutput1 - prevOutput2) * resonance[i]) * k2[i];
        stage1 = noise2[i] + (drive[i] + (fb + stage1 * k0[i]));
        const double v = oneMinusK1[i] * stage1 + (noise3[i] + (hp[i] + stage2 * k1[i]));
        const double t = 1.0 < v ? 1.0 : v;
        // The clamped value is what the next sample's stage2 starts from. It also bounds the cubic
        // below: at 1 that gives 2/3, or 0.95 after scaling, plus noise.
        stage2 = -1.0 > t ? -1.0 : t;
        const double u = kCubeScale * stage2;
        const double y = (noise4[i] + (u * (u * u)) * -2.0) + stage2;
        output[i] = static_cast<float>(kOutputScale * y);
        prevOutput2 = prevOutput1;
        prevOutput1 = y;
    }
    h->stage1 = stage1;
    h->stage2 = stage2;
    h->prevOutput2 = prevOutput2;
    h->prevOutput1 = prevOutput1;
}

}  // namespace bench

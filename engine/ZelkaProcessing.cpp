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

    double currentFrequency = state->currentFrequency;
    double currentType = state->currentType;
    double currentResonance = state->currentResonance;
    double noiseAmplitude = state->noiseAmplitude;
    double stage1 = state->stage1;
    double stage2 = state->stage2;
    double prevInput = state->prevInput;
    double prevOutput2 = state->prevOutput2;
    double prevOutput1 = state->prevOutput1;
    NoiseGenState* noise = &state->noiseState;

    const double invRate = 1.0 / rate;
    const double typeTarget = type >= 0.5f ? 1.0 : 0.0;
    const double a = static_cast<double>(noiseLevel) * 0.05;
    const double amplitudeTarget = a > 1e-5 ? a : 1e-5;
    const double invN = 1.0 / static_cast<double>(n);

    const double dF = checkValue((frequencyTarget - currentFrequency) * invN);
    const double dT = checkValue((typeTarget - currentType) * invN);
    const double dR = checkValue((resonanceTarget - currentResonance) * invN);
    const double dA = checkValue((amplitudeTarget - noiseAmplitude) * invN);

    const double gain = inputGain;
    const double hpGain = kInputScale * gain;

    for (int i = 0; i < n; ++i) {
        currentFrequency += dF;
        currentType += dT;
        currentResonance += dR;
        noiseAmplitude += dA;

        const double m = frequencyMod[i];
        const double g1 = NoiseGen::rnor(noise);
        const double dev = (g1 * noiseAmplitude + m) * currentFrequency;

        // Soft limiter x - x^3/3 scaled by 1.5 * room: meets the limit on the
        // side of the deviation with zero slope.
        const double room = dev >= 0.0 ? maxF - currentFrequency : currentFrequency - minF;
        double fc = currentFrequency;
        if (room > 0.1) {
            double x = dev / room;
            x = x < 1.0 ? x : 1.0;
            x = x > -1.0 ? x : -1.0;
            const double u = kCubeScale * x;
            fc = ((1.5 * room) * (x + (u * (u * u)) * -2.0)) + currentFrequency;
        }

        double k[3];
        ZelkLut::getCoefficients(fc * invRate, rate, k);

        const double xIn = input[i];
        const double lp = ((1.0 - k[0]) * xIn) * kInputScale;
        const double fb = ((prevOutput1 - prevOutput2) * currentResonance) * k[2];
        const double g2 = NoiseGen::rnor(noise);
        stage1 = g2 * noiseAmplitude + ((lp * gain) * (1.0 - currentType) + (fb + stage1 * k[0]));

        const double g3 = NoiseGen::rnor(noise);
        const double hp = ((xIn - prevInput) * currentType) * hpGain;
        const double v = (1.0 - k[1]) * stage1 + (g3 * noiseAmplitude + (hp + stage2 * k[1]));
        const double t = 1.0 < v ? 1.0 : v;
        stage2 = -1.0 > t ? -1.0 : t;

        const double g4 = NoiseGen::rnor(noise);
        const double u = kCubeScale * stage2;
        const double y = (g4 * noiseAmplitude + (u * (u * u)) * -2.0) + stage2;
        output[i] = static_cast<float>(kOutputScale * y);

        prevOutput2 = prevOutput1;
        prevOutput1 = y;
        prevInput = xIn;
    }

    // One bad input sample would otherwise poison the history for good.
    if (!std::isfinite(stage1) || !std::isfinite(stage2) || !std::isfinite(prevInput) ||
        !std::isfinite(prevOutput2) || !std::isfinite(prevOutput1)) {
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

#include "ZelkLut.h"

#include <cmath>

const double ZelkLut::lut[512][3] = {
#include "ZelkLutTable.inc"
};

namespace {

constexpr double kLowest = 7.62939453125e-06;  // 2^-17, row 0
constexpr double kHighest = 0.4911875;         // between rows 510 and 511
// Self-oscillation is pitched at the cutoff up to 21/128 of the sample rate
// (row 458, the last tuned row); above it the ring frequency falls behind.
constexpr double kHighestOscillation = 0.1640625;

}  // namespace

double ZelkLut::getMinFreq(double sampleRate)
{
    return kLowest * sampleRate;
}

double ZelkLut::getMaxFreq(double sampleRate)
{
    return kHighest * sampleRate;
}

double ZelkLut::getMaxOscFreq(double sampleRate)
{
    return kHighestOscillation * sampleRate;
}

void ZelkLut::getCoefficients(double normalisedFrequency, double /*sampleRate*/, double* out)
{
    // NaN fails the first comparison and lands on the upper clamp.
    double a = normalisedFrequency < kHighest ? normalisedFrequency : kHighest;
    a = a > kLowest ? a : kLowest;

    int octave = 0;
    double base = kLowest;
    if (!(a < 1.52587890625e-05)) {
        double bound = 3.0517578125e-05;
        octave = 1;
        while (!(a < bound)) {
            bound = bound * 2.0;
            ++octave;
        }
        base = bound * 0.5;
    }

    // Every step is exact: pos = 32 * (a / base - 1) in [0, 32).
    const double pos = (a - base) * 32.0 / base;
    const int step = static_cast<int>(std::floor(pos));
    const double frac = pos - step;
    const double* lo = lut[32 * octave + step];
    const double* hi = lo + 3;
    for (int k = 0; k < 3; ++k)
        out[k] = (hi[k] - lo[k]) * frac + lo[k];
}

bool ZelkLut::test()
{
    // 48000 * 21/128, kept as its own literal so that the check can fail.
    const double referenceOscillation = 7875.0;
    const double v = getMaxOscFreq(48000.0);
    if (std::fabs(v - referenceOscillation) > 0.1)
        return false;

    double out[3];
    getCoefficients(440.0 / 48000.0, 48000.0, out);
    if (std::fabs(0.967733 - out[0]) > 1e-05)
        return false;
    if (std::fabs(0.897416 - out[1]) > 1e-05)
        return false;
    return std::fabs(1.282272 - out[2]) <= 1e-05;
}

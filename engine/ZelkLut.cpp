#include "ZelkLut.h"

#include <cmath>
#include <cstdint>

#include "ZelkaArithmetic.h"

const double ZelkLut::lut[512][3] = {
#include "ZelkLutTable.inc"
};

namespace {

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
    const uint64_t bits = bitsOf(clampNormalised(normalisedFrequency));
    const double frac = fromBits(tableFractionBits(bits)) - 1.0;
    const double* lo = lut[tableRow(bits)];
    // All six reads before the first write: out cannot be assumed apart
    // from the table.
    const double lo0 = lo[0], lo1 = lo[1], lo2 = lo[2];
    const double hi0 = lo[3], hi1 = lo[4], hi2 = lo[5];
    out[0] = interpolate(lo0, hi0, frac);
    out[1] = interpolate(lo1, hi1, frac);
    out[2] = interpolate(lo2, hi2, frac);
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

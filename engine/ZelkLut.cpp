#include "ZelkLut.h"

#include <cmath>
#include <cstdint>
#include <cstring>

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
    // a is a positive normal double below 1/2, so its biased exponent e puts
    // it in [2^(e-1023), 2^(e-1022)): the octave o with 2^(o-17) <= a <
    // 2^(o-16) is e - 1006, exactly the one the comparisons with 2^-16,
    // 2^-15, ..., 2^-1 find, powers of two included, and its base 2^(o-17)
    // is the double with that exponent and a zero mantissa.
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const uint64_t exponentBits = bits & 0x7ff0000000000000u;
    double base;
    std::memcpy(&base, &exponentBits, sizeof base);
    const int octave = static_cast<int>(exponentBits >> 52) - 1006;
    // Every step is exact: pos = 32 * (a / base - 1) in [0, 32). pos is not
    // negative, so truncation is floor.
    const double pos = (a - base) * 32.0 / base;
    const int step = static_cast<int>(pos);
    const double frac = pos - step;
    const double* lo = lut[32 * octave + step];
    // All six reads before the first write: out cannot be assumed apart
    // from the table.
    const double lo0 = lo[0], lo1 = lo[1], lo2 = lo[2];
    const double hi0 = lo[3], hi1 = lo[4], hi2 = lo[5];
    out[0] = (hi0 - lo0) * frac + lo0;
    out[1] = (hi1 - lo1) * frac + lo1;
    out[2] = (hi2 - lo2) * frac + lo2;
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

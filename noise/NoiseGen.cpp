#include "NoiseGen.h"

#include <cmath>
#include <ctime>
#include <iostream>

#include "NoiseGenTables.inc"

uint32_t NoiseGen::counter = 0;

namespace {

// Right edge of the base strip, where the tail begins.
constexpr double kTailStart = 3.442619855899;
// Minus 1/r to thirteen digits: this literal, not -1/r evaluated from r.
constexpr double kTailScale = -0.2904764516147;

}  // namespace

int32_t NoiseGen::xor128(NoiseGenState* state)
{
    // Shifts 15, 21, 4 (not the published example's 11, 19, 8).
    const uint32_t t = state->x ^ (state->x << 15);
    state->x = state->y;
    state->y = state->z;
    state->z = state->w;
    state->w = state->w ^ (state->w >> 21) ^ t ^ (t >> 4);
    return static_cast<int32_t>(state->w);
}

double NoiseGen::uni(NoiseGenState* state)
{
    // Both operations are exact, so a fused multiply-add changes nothing.
    return static_cast<double>(xor128(state)) * 2.3283064365386963e-10 + 0.5;
}

void NoiseGen::initialize(int seed, NoiseGenState* state)
{
    const uint32_t s = static_cast<uint32_t>(seed);
    state->x = s;
    state->y = s + 1u;
    state->z = s + 2u;
    state->w = s + 3u;
}

void NoiseGen::initialize(NoiseGenState* state)
{
    const uint32_t c = counter;
    state->x = c;
    state->y = c + 1u;
    state->z = c + 2u;
    state->w = (c + 3u) * static_cast<uint32_t>(std::time(nullptr));
    counter = c + 4u;
}

namespace {

// The ziggurat's fast test compares in single precision: both sides are
// rounded to 24 significant bits before the comparison.
inline bool insideStrip(int32_t h, int i)
{
    return std::fabs(static_cast<float>(h)) < static_cast<float>(NoiseGen::kn[i]);
}

}  // namespace

double NoiseGen::rnor(NoiseGenState* state)
{
    const int32_t h = xor128(state);
    const int i = h & 127;
    if (insideStrip(h, i))
        return h * wn[i];
    return nfix(h, i, state);
}

double NoiseGen::nfix(int h, int i, NoiseGenState* state)
{
    for (;;) {
        if (i == 0) {
            double a;
            double b;
            do {
                a = kTailScale * std::log(uni(state));
                b = -std::log(uni(state));
            } while (b + b < a * a);
            return h > 0 ? a + kTailStart : -kTailStart - a;
        }
        const double g = h * wn[i];
        const double u = uni(state);
        const double e = (fn[i - 1] - fn[i]) * u + fn[i];
        if (e < std::exp((g * g) * -0.5))
            return g;
        h = xor128(state);
        i = h & 127;
        if (insideStrip(h, i))
            return h * wn[i];
    }
}

double NoiseGen::correlationTest(int count)
{
    NoiseGenState state;
    initialize(0, &state);

    double histogram[1024];
    double reference[1024];
    for (int k = 0; k < 1024; ++k) {
        histogram[k] = 0.0;
        double d = static_cast<double>(k - 512);
        d = d * 0.001953125;
        d = d * d;
        // Bits C028FFFFFFFFFFFF: one unit in the last place short of -12.5.
        d = d * -12.499999999999998;
        reference[k] = std::exp(d);
    }

    for (int c = 0; c < count; ++c) {
        const double scaled = rnor(&state) * 102.4;
        // lround is undefined beyond the long range (and for NaN): such a
        // draw lies far outside the bins anyway.
        if (!(scaled > -512.5 && scaled < 511.5))
            continue;
        const long k = std::lround(scaled) + 512;
        if (k >= 0 && k <= 1023)
            histogram[k] += 1.0;
    }

    double sumH = 0.0;
    double sumR = 0.0;
    for (int k = 0; k < 1024; ++k)
        sumH = sumH + histogram[k];
    for (int k = 0; k < 1024; ++k)
        sumR = sumR + reference[k];
    const double meanH = sumH * 0.0009765625;
    const double meanR = sumR * 0.0009765625;

    double ssH = 0.0;
    double ssR = 0.0;
    for (int k = 0; k < 1024; ++k) {
        histogram[k] = histogram[k] - meanH;
        ssH = ssH + histogram[k] * histogram[k];
        reference[k] = reference[k] - meanR;
        ssR = ssR + reference[k] * reference[k];
    }

    const double den = std::sqrt(ssR * 0.0009765625) * std::sqrt(ssH * 0.0009765625);
    const double inv = 1.0 / den;
    double acc = (reference[0] * histogram[0]) * inv;
    for (int k = 1; k < 1024; ++k)
        acc = acc + (reference[k] * histogram[k]) * inv;
    const double result = acc * 0.0009765625;

    std::cout << "correlationTest result: " << result << std::endl;
    return result;
}

bool NoiseGen::quickTest()
{
    return correlationTest(1000000) > 0.999;
}

bool NoiseGen::longTest()
{
    return correlationTest(360000000) > 0.9999985;
}

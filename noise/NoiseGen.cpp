#include "NoiseGen.h"

#include <cmath>
#include <ctime>
#include <iostream>

#include "NoiseGenParts.h"
#include "NoiseGenTables.inc"

uint32_t NoiseGen::counter = 0;

namespace {

// Each word of the state is read and written as its own 32-bit access.
// Every draw reads the words that the previous draw has just stored, so
// their cost is store-to-load forwarding; merged or vector stores (which
// compilers otherwise form from the four adjacent words) cannot forward into
// the next draw's 32-bit loads and make each draw several times slower.
template <class T> inline volatile T& word(T& v)
{
    return v;
}

// One generator step, inlined into every drawing function of this unit: a
// call through the exported xor128 could not be inlined in a shared library.
inline int32_t step(NoiseGenState* state)
{
    const uint32_t x = word(state->x);
    const uint32_t y = word(state->y);
    const uint32_t z = word(state->z);
    const uint32_t w = word(state->w);
    word(state->x) = y;
    word(state->y) = z;
    word(state->z) = w;
    const uint32_t next = nextWord(x, w);
    word(state->w) = next;
    return static_cast<int32_t>(next);
}

inline double uniform(NoiseGenState* state)
{
    return uniformOf(static_cast<uint32_t>(step(state)));
}

}  // namespace

int32_t NoiseGen::xor128(NoiseGenState* state)
{
    return step(state);
}

double NoiseGen::uni(NoiseGenState* state)
{
    return uniform(state);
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

double NoiseGen::rnor(NoiseGenState* state)
{
    const int32_t h = step(state);
    const uint32_t i = stripOf(h);
    if (__builtin_expect(insideStrip(h, i), 1))
        return h * wn[i];
    return nfix(h, static_cast<int>(i), state);
}

// Kept out of line (and out of rnor's body), so that the fast path above
// stays a leaf without a stack frame.
__attribute__((noinline)) double NoiseGen::nfix(int h, int i, NoiseGenState* state)
{
    for (;;) {
        if (i == 0) {
            double a;
            double b;
            do {
                a = tailValue(uniform(state));
                b = tailCheck(uniform(state));
            } while (tailRejected(a, b));
            return h > 0 ? tailAbove(a) : tailBelow(a);
        }
        const double g = h * wn[i];
        const double u = uniform(state);
        const double e = wedgeHeight(static_cast<uint32_t>(i), u);
        if (e < std::exp(wedgeExponent(g)))
            return g;
        h = step(state);
        i = static_cast<int>(stripOf(h));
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

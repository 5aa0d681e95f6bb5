#include "ZelkaChannels.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "NoiseGen.h"
#include "ZelkLut.h"
#include "ZelkaLanes.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__)
// AVX2 in the processor, and the operating system saving the upper halves
// of the vector registers across context switches.
bool hasAvx2()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX))
        return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6u) != 6u)
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}
#endif

int widestLanes()
{
#if defined(__x86_64__)
    return hasAvx2() ? 4 : 2;
#elif defined(__aarch64__)
    return 2;
#else
    return 1;
#endif
}

// ZELKA_LANES=2 or 1 forces a narrower width than the processor allows, for
// tests and measurements; anything else is ignored.
int chooseLanes()
{
    const int widest = widestLanes();
    // char is signed on some platforms and not on others: read it unsigned.
    const auto* forced = reinterpret_cast<const unsigned char*>(std::getenv("ZELKA_LANES"));
    if (forced == nullptr || forced[0] == 0 || forced[1] != 0)
        return widest;
    const int lanes = forced[0] - '0';
    return (lanes == 1 || lanes == 2 || lanes == 4) && lanes <= widest ? lanes : widest;
}

// Chosen once, when the plug-in is loaded, before any object can filter. A
// constructor function rather than a dynamic initialiser keeps the code the
// same on every platform (only the list that calls it differs).
int gLanes = 1;
__attribute__((constructor)) void chooseLanesAtLoad()
{
    gLanes = chooseLanes();
}

}  // namespace

ZelkaWedgeBound gZelkaWedge[128];
ZelkaStrip gZelkaStrips[256];
double gZelkaRows[3][513];

namespace {

// The wedge test of the ziggurat's slow path accepts a draw g of strip i
// when e < exp(t), t = (g * g) * -0.5. Over the strip's values of t, exp is
// convex: the chord between the ends lies above it, and the tangent at the
// middle below. Each bound is built a relative 1e-9 further out than it is,
// which covers, many times over, the rounding of the few operations that
// make and evaluate it (each within a few units of 2^-53 of exp(t), the
// strips being narrower than 1 in t) and the error of any library's exp
// (under a unit in the last place). An e below the lower bound is therefore
// below the library's exp(t) too, and one at or above the upper bound is
// not, exactly as exp itself would decide; the lanes call exp only between
// the bounds, or for a t outside [from, to].
//   A failed fast test means |float(h)| >= float(kn[i]), so |h| is at least
// float(kn[i]) less half a float's spacing near 2^31 (64; 128 is used), and
// at most 2^31: g = h * wn[i] spans [inner, outer] in magnitude.
__attribute__((constructor)) void boundWedgesAtLoad()
{
    constexpr double kOut = 1.0 + 1e-9, kIn = 1.0 - 1e-9;
    for (int i = 1; i < 128; ++i) {
        const double fastLimit = static_cast<float>(NoiseGen::kn[i]);
        const double inner = std::fmax(0.0, fastLimit - 128.0) * NoiseGen::wn[i];
        const double outer = 2147483648.0 * NoiseGen::wn[i];
        ZelkaWedgeBound& b = gZelkaWedge[i];
        b.from = wedgeExponent(outer) * kOut;
        b.to = wedgeExponent(inner) * kIn;
        const double middle = 0.5 * (b.from + b.to);
        b.lowerOffset = 1.0 - middle;
        b.lowerScale = std::exp(middle) * kIn;
        const double high0 = std::exp(b.from) * kOut, high1 = std::exp(b.to) * kOut;
        b.upperSlope = (high1 - high0) / (b.to - b.from);
        b.upperOffset = high0 - b.upperSlope * b.from;
    }
}

// rnor's fast test takes a draw h of strip i when |float(h)| < float(kn[i]).
// Rounding to float never decreases as |h| grows, so the test holds exactly
// for |h| below some T, the least |h| that rounds to float(kn[i]) or more
// (a binary search over [0, 2^31]). Multiplying by wn[i] > 0 and rounding
// keeps that order strictly: consecutive |h| (under 2^31) are a relative
// 2^-31 apart, far more than a double's rounding, so rounded products of
// distinct |h| stay distinct. |h * wn[i]| < T * wn[i] (both rounded as the
// lanes round them) is therefore the same test, on the value the lanes make
// anyway; float(h) is never needed. A strip whose kn is 0 (strip 1) gets
// T = 0 and fails every draw, as it does in rnor.
double stripBound(int i)
{
    const float limit = static_cast<float>(NoiseGen::kn[i]);
    int64_t low = 0, high = int64_t{1} << 31;
    while (low < high) {
        const int64_t middle = (low + high) / 2;
        if (static_cast<float>(middle) >= limit)
            high = middle;
        else
            low = middle + 1;
    }
    return static_cast<double>(low) * NoiseGen::wn[i];
}

__attribute__((constructor)) void tabulateStripsAtLoad()
{
    for (int i = 0; i < 128; ++i) {
        const ZelkaStrip strip{NoiseGen::wn[i], stripBound(i)};
        gZelkaStrips[i] = strip;
        gZelkaStrips[i + 128] = strip;
    }
}

__attribute__((constructor)) void tabulateRowsAtLoad()
{
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 512; ++r)
            gZelkaRows[c][r] = ZelkLut::lut[r][c];
        gZelkaRows[c][512] = ZelkLut::lut[511][c];
    }
}

// Two or four adjacent channels in the lane kernel of that width; only where
// there are lanes (gLanes is 1 elsewhere).
void filterGroup(int width, const ZelkaBlock& block, const float* const* in, float* const* out,
                 const float* const* mod, ZelkaState* const* states)
{
#if defined(__x86_64__)
    if (width == 4)
        zelkaFilterLanes4Avx2(block, in, out, mod, states);
    else
        zelkaFilterLanes2(block, in, out, mod, states);
#elif defined(__aarch64__)
    (void)width;
    zelkaFilterLanes2(block, in, out, mod, states);
#else
    (void)width, (void)block, (void)in, (void)out, (void)mod, (void)states;
#endif
}

// Whether one channel of n samples runs with its history-free work made
// ahead in vectors: where that is faster than the scalar filter, with AVX2
// (gLanes is 4 only there) and in blocks of at least one vector of samples
// (shorter ones took up to twice the scalar filter's time).
bool aheadFor(int n)
{
    return gLanes >= 4 && n >= 4;
}

// How a group of adjacent channels is filtered.
enum class Path { scalar, ahead, lanes };

// The group of channels taken next from the k not yet filtered, and its
// path: four lanes where three or four channels remain (three beside a
// spare lane, which costs less than any other way to filter three); then,
// where one channel runs its history-free work ahead in vectors (aheadFor),
// the rest there, two side by side or a last one alone; elsewhere two lanes
// for a pair and the scalar filter for a last channel.
int nextGroup(int k, int n, Path& path)
{
    if (gLanes >= 4 && k >= 3) {
        path = Path::lanes;
        return k >= 4 ? 4 : 3;
    }
    if (aheadFor(n)) {
        path = Path::ahead;
        return k >= 2 ? 2 : 1;
    }
    if (gLanes >= 2 && k >= 2) {
        path = Path::lanes;
        return 2;
    }
    path = Path::scalar;
    return 1;
}

// One or two channels in the one-channel pipeline; only where aheadFor(n).
void filterAhead(int width, const ZelkaBlock& block, const float* const* in, float* const* out,
                 const float* const* mod, ZelkaState* const* states)
{
#if defined(__x86_64__)
    zelkaFilterAheadAvx2(block, in, out, mod, states, width);
#else
    (void)width, (void)block, (void)in, (void)out, (void)mod, (void)states;
#endif
}

}  // namespace

int ZelkaChannels::lanes()
{
    return gLanes;
}

int ZelkaChannels::oneChannelRun()
{
#if defined(__x86_64__)
    return gLanes >= 4 ? 4 : 1;
#else
    return 1;
#endif
}

void ZelkaChannels::filter(float inputGain, float frequency, float resonance, float type,
                           float noiseLevel, float* input, float* output, float* frequencyMod,
                           int modulationChannels, int n, float sampleRate,
                           ZelkaState* const* states, int channels)
{
    if (n <= 0)
        return;
    // Last to first, in groups of adjacent channels: channel k writes over
    // modulation channel k only after every channel that reads it, as Pd's
    // own objects do when they re-use the shorter input. Within a group the
    // kernels read every lane's chunk before writing any.
    const ptrdiff_t length = n;
    // The lanes' share of the block's work, only where a group or the
    // one-channel kernel will use it: elsewhere a one-channel object, or any
    // object without lanes, runs the scalar filter alone, which makes its own.
    ZelkaBlock block;
    if (aheadFor(n) || (gLanes >= 2 && channels >= 2))
        block = blockSetUp(inputGain, frequency, resonance, type, noiseLevel, n, sampleRate);
    int k = channels;
    while (k > 0) {
        Path path;
        const int width = nextGroup(k, n, path);
        k -= width;
        if (path == Path::scalar) {
            ZelkaProcessing::filter(inputGain, frequency, resonance, type, noiseLevel,
                                    input + k * length, output + k * length,
                                    frequencyMod + (k % modulationChannels) * length, n, sampleRate,
                                    states[k]);
            continue;
        }
        const float* in[4];
        float* out[4];
        const float* mod[4];
        ZelkaState* group[4];
        for (int l = 0; l < width; ++l) {
            in[l] = input + (k + l) * length;
            out[l] = output + (k + l) * length;
            mod[l] = frequencyMod + ((k + l) % modulationChannels) * length;
            group[l] = states[k + l];
        }
        if (path == Path::ahead) {
            filterAhead(width, block, in, out, mod, group);
        } else if (width == 3) {
            // A spare first lane, on the first channel's buffers from a copy
            // of its state with a generator of all-zero words: those stay
            // zero, and a zero draw passes every strip test, so the spare
            // never takes the noise's slow path. It writes each of its
            // samples just before the first channel's lane writes the right
            // one over it (the kernel writes the lanes in order), after every
            // lane has read that place; its state is dropped.
            ZelkaState spare = *group[0];
            spare.noiseState = NoiseGenState{0, 0, 0, 0};
            const float* spareIn[4] = {in[0], in[0], in[1], in[2]};
            float* spareOut[4] = {out[0], out[0], out[1], out[2]};
            const float* spareMod[4] = {mod[0], mod[0], mod[1], mod[2]};
            ZelkaState* spareGroup[4] = {&spare, group[0], group[1], group[2]};
            filterGroup(4, block, spareIn, spareOut, spareMod, spareGroup);
        } else {
            filterGroup(width, block, in, out, mod, group);
        }
    }
}

// Two lanes of doubles in 128-bit vectors: SSE2, which every x86-64 has, or
// NEON on arm64. Compiled with the target's baseline instruction set only.
#define ZELKA_LANE_FILE
#include <cstddef>
#include <cstdint>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ZelkLut.h"
#include "ZelkaLanes.h"

namespace lanes2 {
namespace {

constexpr int kLanes = 2;
#include "ZelkaLaneKernel.h"

// Exact widenings to double. SSE2 has one instruction for each, which GCC's
// generic conversion of these 8-byte vectors does not use (it converts lane
// by lane); NEON's generic conversion is already one or two. The pair is
// repeated to fill the 16-byte register; only its low half is converted.
#if defined(__SSE2__)
inline Vec widen(Ints v)
{
    return (Vec)_mm_cvtepi32_pd((__m128i)__builtin_shufflevector(v, v, 0, 1, 0, 1));
}

inline Vec widen(Floats v)
{
    return (Vec)_mm_cvtps_pd((__m128)__builtin_shufflevector(v, v, 0, 1, 0, 1));
}
#else
inline Vec widen(Ints v)
{
    return __builtin_convertvector(v, Vec);
}

inline Vec widen(Floats v)
{
    return __builtin_convertvector(v, Vec);
}
#endif

// NoiseGen::rnor's fast path for the words just stored: each lane's draw
// h * wn at its strip, and one bit per lane that passes the strip test
// (lane 0 lowest), decided by the strip table's limit on |h * wn| (see
// ZelkaChannels.cpp).
inline unsigned drawStrips(const Words& stored, Vec& value)
{
    double w[kLanes], limit[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        const ZelkaStrip& strip = gZelkaStrips[stored[l] & 255u];
        w[l] = strip.wn;
        limit[l] = strip.limit;
    }
    value = widen((Ints)stored) * gather(w);
    const Mask inside = (Vec)((Mask)value & 0x7fffffffffffffff) < gather(limit);
    return (static_cast<unsigned>(inside[0]) & 1u) | (static_cast<unsigned>(inside[1]) & 2u);
}

// The two table rows around a and the fraction between them, from a's bits
// (tableRow, tableFractionBits).
inline void lookupRows(Vec a, Vec& frac, Vec (&lo)[3], Vec (&hi)[3])
{
    double f[kLanes], low[3][kLanes], high[3][kLanes];
    for (int l = 0; l < kLanes; ++l) {
        const uint64_t bits = bitsOf(a[l]);
        f[l] = fromBits(tableFractionBits(bits)) - 1.0;
        const double* row = ZelkLut::lut[tableRow(bits)];
        for (int c = 0; c < 3; ++c) {
            low[c][l] = row[c];
            high[c][l] = row[3 + c];
        }
    }
    frac = gather(f);
    for (int c = 0; c < 3; ++c) {
        lo[c] = gather(low[c]);
        hi[c] = gather(high[c]);
    }
}

}  // namespace
}  // namespace lanes2

void zelkaFilterLanes2(const ZelkaBlock& block, const float* const* input, float* const* output,
                       const float* const* frequencyMod, ZelkaState* const* states)
{
    lanes2::filterLanes(block, input, output, frequencyMod, states);
}

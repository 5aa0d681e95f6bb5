// Four lanes of doubles in AVX2 registers, and one channel's history-free
// work made ahead four samples per vector. The only file compiled with
// -mavx2 (and never -mfma, which would fuse the filter's multiply-adds): its
// code runs only after ZelkaChannels has found AVX2 on the processor, and
// everything it defines besides the entry points has internal linkage (see
// ZelkaLaneKernel.h), so none of it can be called from elsewhere. The
// intrinsics' header functions are never emitted out of line (GCC declares
// them extern gnu_inline, clang static).
#define ZELKA_LANE_FILE
#include <cstddef>
#include <cstdint>
#include <utility>

#include <immintrin.h>

#include "ZelkaLanes.h"

namespace avx2 {
namespace {

constexpr int kLanes = 4;
#include "ZelkaLaneKernel.h"
// After the lane kernel, whose pieces it uses.
#include "ZelkaAheadKernel.h"

// NoiseGen::rnor's fast path for the words just stored: each lane's draw
// h * wn at its strip, and one bit per lane that passes the strip test. Each
// lane's strip is its word's low byte, read back from memory, which indexes
// gZelkaStrips directly: four loads, where taking the four indices out of
// the register would cost eight instructions. wn and the test's limit lie
// side by side in the table, so two loads and two inserts bring both for all
// lanes; the limit applies to |h * wn| (see ZelkaChannels.cpp), the value
// made anyway.
inline unsigned drawStrips(const Words& stored, Vec& value)
{
    const unsigned char* bytes;
    // Read from memory: the compiler, which knows the stored value, would
    // otherwise take the bytes out of the register.
    __asm__("" : "=r"(bytes) : "0"(reinterpret_cast<const unsigned char*>(&stored)), "m"(stored));
    const ZelkaStrip* s0 = &gZelkaStrips[bytes[0]];
    const ZelkaStrip* s1 = &gZelkaStrips[bytes[4]];
    const ZelkaStrip* s2 = &gZelkaStrips[bytes[8]];
    const ZelkaStrip* s3 = &gZelkaStrips[bytes[12]];
    const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&s0->wn)),
                                              _mm_loadu_pd(&s2->wn), 1);
    const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(&s1->wn)),
                                             _mm_loadu_pd(&s3->wn), 1);
    value = widen((Ints)stored) * (Vec)_mm256_unpacklo_pd(even, odd);
    const __m256d magnitude =
        _mm256_and_pd((__m256d)value, (__m256d)_mm256_set1_epi64x(0x7fffffffffffffff));
    return static_cast<unsigned>(
        _mm256_movemask_pd(_mm256_cmp_pd(magnitude, _mm256_unpackhi_pd(even, odd), _CMP_LT_OQ)));
}

// The two table rows around a and the fraction between them, from a's bits
// (tableRow, tableFractionBits), with integer operations on all four lanes
// at once.
inline void lookupRows(Vec a, Vec& frac, Vec (&lo)[3], Vec (&hi)[3])
{
    const Bits bits = (Bits)a;
    const __m256i row = (__m256i)tableRow(bits);
    frac = (Vec)tableFractionBits(bits) - 1.0;
    const __m128i low = _mm256_castsi256_si128(row), high = _mm256_extracti128_si256(row, 1);
    const uint64_t r0 = static_cast<uint64_t>(_mm_cvtsi128_si64(low));
    const uint64_t r1 = static_cast<uint64_t>(_mm_extract_epi64(low, 1));
    const uint64_t r2 = static_cast<uint64_t>(_mm_cvtsi128_si64(high));
    const uint64_t r3 = static_cast<uint64_t>(_mm_extract_epi64(high, 1));
    // A coefficient's values at a row and the next are adjacent in
    // gZelkaRows: one load for each lane, an insert for two, and two
    // unpacks give the coefficient's lo and hi for all four.
    for (int c = 0; c < 3; ++c) {
        const double* column = gZelkaRows[c];
        const __m256d even = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(column + r0)),
                                                  _mm_loadu_pd(column + r2), 1);
        const __m256d odd = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(column + r1)),
                                                 _mm_loadu_pd(column + r3), 1);
        lo[c] = (Vec)_mm256_unpacklo_pd(even, odd);
        hi[c] = (Vec)_mm256_unpackhi_pd(even, odd);
    }
}

// Exact widenings to double, each one instruction (GCC's generic
// conversion splits them in halves).
inline Vec widen(Ints v)
{
    return (Vec)_mm256_cvtepi32_pd((__m128i)v);
}

inline Vec widen(Floats v)
{
    return (Vec)_mm256_cvtps_pd((__m128)v);
}

}  // namespace
}  // namespace avx2

void zelkaFilterLanes4Avx2(const ZelkaBlock& block, const float* const* input, float* const* output,
                           const float* const* frequencyMod, ZelkaState* const* states)
{
    avx2::filterLanes(block, input, output, frequencyMod, states);
}

void zelkaFilterAheadAvx2(const ZelkaBlock& block, const float* const* input, float* const* output,
                          const float* const* frequencyMod, ZelkaState* const* states, int channels)
{
    if (channels == 2)
        avx2::filterPair(block, input, output, frequencyMod, states);
    else
        avx2::filterAhead(block, input[0], output[0], frequencyMod[0], states[0]);
}

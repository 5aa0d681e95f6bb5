// Four lanes of doubles in AVX2 registers. The only file compiled with
// -mavx2 (and never -mfma, which would fuse the filter's multiply-adds): its
// code runs only after ZelkaChannels has found AVX2 on the processor, and
// everything it defines besides the entry point has internal linkage (see
// ZelkaLaneKernel.inc), so none of it can be called from elsewhere. The
// intrinsics' header functions are never emitted out of line (GCC declares
// them extern gnu_inline, clang static).
#include <cstddef>
#include <cstdint>
#include <utility>

#include <immintrin.h>

#include "ZelkLut.h"
#include "ZelkaLanes.h"

namespace avx2 {
namespace {

constexpr int kLanes = 4;
typedef double Vec __attribute__((vector_size(32)));
typedef int64_t Mask __attribute__((vector_size(32)));
typedef uint32_t Words __attribute__((vector_size(16)));
typedef int32_t Ints __attribute__((vector_size(16)));
typedef float Floats __attribute__((vector_size(16)));

// What each instruction set does its own way, defined below the kernel.
inline void lookupStrips(Words i, Ints& kn, Vec& wn);
inline unsigned laneBits(Ints mask);
inline Vec widen(Ints v);
inline Vec widen(Floats v);
inline void lookupRows(Mask exponentBits, Vec pos, Vec& frac, Vec (&lo)[3], Vec (&hi)[3]);

#include "ZelkaLaneKernel.inc"

// The ziggurat's strip tables at the draws' strips, by plain loads: on the
// processors measured, four loads and their inserts cost less than AVX2's
// gather instructions.
inline void lookupStrips(Words i, Ints& kn, Vec& wn)
{
    const __m128i index = (__m128i)i;
    // Unsigned, so that they index without a sign extension.
    const unsigned i0 = _mm_cvtsi128_si32(index), i1 = _mm_extract_epi32(index, 1);
    const unsigned i2 = _mm_extract_epi32(index, 2), i3 = _mm_extract_epi32(index, 3);
    kn = (Ints)_mm_setr_epi32(NoiseGen::kn[i0], NoiseGen::kn[i1], NoiseGen::kn[i2],
                              NoiseGen::kn[i3]);
    wn =
        (Vec)_mm256_setr_pd(NoiseGen::wn[i0], NoiseGen::wn[i1], NoiseGen::wn[i2], NoiseGen::wn[i3]);
}

// The two table rows around pos in the octave that exponentBits give, and
// the fraction between them, as ZelkLut::getCoefficients finds them: pos is
// in [0, 32), so truncation to 32 bits is its integer part.
inline void lookupRows(Mask exponentBits, Vec pos, Vec& frac, Vec (&lo)[3], Vec (&hi)[3])
{
    const __m128i step = _mm256_cvttpd_epi32((__m256d)pos);
    const __m256i exponents = _mm256_srli_epi64((__m256i)exponentBits, 52);
    const __m128i octave = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(exponents, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
    const __m128i row =
        _mm_add_epi32(_mm_slli_epi32(_mm_sub_epi32(octave, _mm_set1_epi32(1006)), 5), step);
    const __m128i index = _mm_add_epi32(row, _mm_add_epi32(row, row));
    frac = pos - (Vec)_mm256_cvtepi32_pd(step);
    const double* table = &ZelkLut::lut[0][0];
    // Each lane's two rows are six adjacent doubles: four in one load and
    // two in another, then transposed into one vector per coefficient.
    const double* r0 = table + static_cast<unsigned>(_mm_cvtsi128_si32(index));
    const double* r1 = table + static_cast<unsigned>(_mm_extract_epi32(index, 1));
    const double* r2 = table + static_cast<unsigned>(_mm_extract_epi32(index, 2));
    const double* r3 = table + static_cast<unsigned>(_mm_extract_epi32(index, 3));
    const __m256d a0 = _mm256_loadu_pd(r0), a1 = _mm256_loadu_pd(r1);
    const __m256d a2 = _mm256_loadu_pd(r2), a3 = _mm256_loadu_pd(r3);
    const __m256d u0 = _mm256_unpacklo_pd(a0, a1), u1 = _mm256_unpackhi_pd(a0, a1);
    const __m256d u2 = _mm256_unpacklo_pd(a2, a3), u3 = _mm256_unpackhi_pd(a2, a3);
    lo[0] = (Vec)_mm256_permute2f128_pd(u0, u2, 0x20);
    lo[1] = (Vec)_mm256_permute2f128_pd(u1, u3, 0x20);
    lo[2] = (Vec)_mm256_permute2f128_pd(u0, u2, 0x31);
    hi[0] = (Vec)_mm256_permute2f128_pd(u1, u3, 0x31);
    const __m128d b0 = _mm_loadu_pd(r0 + 4), b1 = _mm_loadu_pd(r1 + 4);
    const __m128d b2 = _mm_loadu_pd(r2 + 4), b3 = _mm_loadu_pd(r3 + 4);
    hi[1] = (Vec)_mm256_set_m128d(_mm_unpacklo_pd(b2, b3), _mm_unpacklo_pd(b0, b1));
    hi[2] = (Vec)_mm256_set_m128d(_mm_unpackhi_pd(b2, b3), _mm_unpackhi_pd(b0, b1));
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

// One bit per lane of a comparison's result, lane 0 lowest.
inline unsigned laneBits(Ints mask)
{
    return static_cast<unsigned>(_mm_movemask_ps((__m128)mask));
}

}  // namespace
}  // namespace avx2

void zelkaFilterLanes4Avx2(const ZelkaLaneBlock& block, const float* const* input,
                           float* const* output, const float* const* frequencyMod,
                           ZelkaState* const* states)
{
    avx2::filterLanes(block, input, output, frequencyMod, states);
}

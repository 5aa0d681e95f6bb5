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
inline void lookupRows(Mask exponentBits, Vec pos, Vec& frac, Vec (&lo)[3], Vec (&hi)[3]);

#include "ZelkaLaneKernel.inc"

// Table reads by the processor's gather instructions (all lanes enabled;
// the masked forms only because they take a defined source).
inline __m256d gatherDoubles(const double* base, __m128i index)
{
    const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    return _mm256_mask_i32gather_pd(_mm256_setzero_pd(), base, index, all, 8);
}

// The ziggurat's strip tables at the draws' strips.
inline void lookupStrips(Words i, Ints& kn, Vec& wn)
{
    const __m128i index = (__m128i)i;
    kn = (Ints)_mm_mask_i32gather_epi32(_mm_setzero_si128(),
                                        reinterpret_cast<const int*>(NoiseGen::kn), index,
                                        _mm_set1_epi32(-1), 4);
    wn = (Vec)gatherDoubles(NoiseGen::wn, index);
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
    for (int c = 0; c < 3; ++c) {
        lo[c] = (Vec)gatherDoubles(table + c, index);
        hi[c] = (Vec)gatherDoubles(table + 3 + c, index);
    }
}

}  // namespace
}  // namespace avx2

void zelkaFilterLanes4Avx2(const ZelkaLaneBlock& block, const float* const* input,
                           float* const* output, const float* const* frequencyMod,
                           ZelkaState* const* states)
{
    avx2::filterLanes(block, input, output, frequencyMod, states);
}

// Four lanes of doubles in AVX2 registers. The only file compiled with
// -mavx2 (and never -mfma, which would fuse the filter's multiply-adds): its
// code runs only after ZelkaChannels has found AVX2 on the processor, and
// everything it defines besides the entry point has internal linkage (see
// ZelkaLaneKernel.inc), so none of it can be called from elsewhere.
#include <cstdint>

#include "ZelkLut.h"
#include "ZelkaLanes.h"

namespace avx2 {
namespace {

constexpr int kLanes = 4;
typedef double Vec __attribute__((vector_size(32)));
typedef int64_t Mask __attribute__((vector_size(32)));

#include "ZelkaLaneKernel.inc"

}  // namespace
}  // namespace avx2

void zelkaFilterLanes4Avx2(const ZelkaLaneBlock& block, const float* const* input,
                           float* const* output, const float* const* frequencyMod,
                           ZelkaState* const* states)
{
    avx2::filterLanes(block, input, output, frequencyMod, states);
}

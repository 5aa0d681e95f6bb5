// Two lanes of doubles in 128-bit vectors: SSE2, which every x86-64 has, or
// NEON on arm64. Compiled with the target's baseline instruction set only.
#include <cstdint>

#include "ZelkLut.h"
#include "ZelkaLanes.h"

namespace lanes2 {
namespace {

constexpr int kLanes = 2;
typedef double Vec __attribute__((vector_size(16)));
typedef int64_t Mask __attribute__((vector_size(16)));

#include "ZelkaLaneKernel.inc"

}  // namespace
}  // namespace lanes2

void zelkaFilterLanes2(const ZelkaLaneBlock& block, const float* const* input, float* const* output,
                       const float* const* frequencyMod, ZelkaState* const* states)
{
    lanes2::filterLanes(block, input, output, frequencyMod, states);
}

# Cross build for 32-bit big-endian PowerPC (hard float) with Debian's
# powerpc-linux-gnu toolchain; programs run under qemu-ppc.
#
#   cmake -S . -B build/ppc -DCMAKE_TOOLCHAIN_FILE=ppc/powerpc-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(ZELKA_CROSS_TRIPLE powerpc-linux-gnu)
set(ZELKA_CROSS_QEMU qemu-ppc)
include(${CMAKE_CURRENT_LIST_DIR}/../targets/debian-cross.cmake)

# This processor has fused multiply-add and this build uses it: a product and
# the addition that follows it become one instruction with one rounding. Set
# explicitly rather than left to the compiler's default. Values are never
# assumed to be numbers (no -ffinite-math-only, no -ffast-math), so NaN
# handling stays as on the host.
set(ZELKA_FP_CONTRACT fast)

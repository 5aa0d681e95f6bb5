# Cross build for 32-bit big-endian PowerPC (hard float) with Debian's
# powerpc-linux-gnu toolchain; programs run under qemu-ppc.
#
#   cmake -S . -B build-ppc -DCMAKE_TOOLCHAIN_FILE=ppc/powerpc-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(CMAKE_C_COMPILER powerpc-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER powerpc-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/powerpc-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# This processor has fused multiply-add and this build uses it: a product and
# the addition that follows it become one instruction with one rounding. Set
# explicitly rather than left to the compiler's default. Values are never
# assumed to be numbers (no -ffinite-math-only, no -ffast-math), so NaN
# handling stays as on the host.
set(ZELKA_FP_CONTRACT fast)

# CTest and add_custom_command run the cross-built programs through this.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -L /usr/powerpc-linux-gnu)

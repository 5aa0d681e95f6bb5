# The engine's tests for the ARM1176 (targets/zig-linux-armv6.cmake's CPU) as
# static programs with Zig's musl, libc++ and compiler runtime, all built for
# that CPU: they run under qemu-arm -cpu arm1176, where Debian's armhf
# libraries (ARMv7, Thumb-2) cannot. Zig 0.11 fails building its libc++ for
# this target at -O2 and above, so programs are linked at -O0 (libc++ is
# built at the link's level); the project's own sources keep -O3.
#   cmake -S . -B build/armv6-static -DCMAKE_TOOLCHAIN_FILE=targets/zig-linux-armv6-static.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv6)
set(ZELKA_ZIG_TARGET arm-linux-musleabihf)
set(ZELKA_ZIG_CPU arm1176jzf_s)
set(ZELKA_STATIC_TESTS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -O0")
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)

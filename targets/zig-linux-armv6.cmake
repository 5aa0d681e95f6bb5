# Linux 32-bit ARM hard float for every 32-bit Raspberry Pi OS and Debian
# armhf: ARMv6 code for the ARM1176 of the Pi 1 and Zero (ARM and Thumb-1, VFPv2,
# no NEON), built with Zig's clang for glibc 2.28. Zig builds its compiler
# runtime and libc++ for that CPU from source; Debian's armhf GCC would link
# in its own ARMv7/Thumb-2 start files, libgcc and libstdc++.
#   cmake -S . -B build/armv6 -DCMAKE_TOOLCHAIN_FILE=targets/zig-linux-armv6.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv6)
set(ZELKA_ZIG_TARGET arm-linux-gnueabihf.2.28)
set(ZELKA_ZIG_CPU arm1176jzf_s)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)

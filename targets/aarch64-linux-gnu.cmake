# Linux arm64 (64-bit Raspberry Pi OS, Debian/Ubuntu arm64) with Debian's
# aarch64-linux-gnu cross toolchain; programs run under qemu-aarch64.
#
#   cmake -S . -B build/arm64 -DCMAKE_TOOLCHAIN_FILE=targets/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZELKA_CROSS_TRIPLE aarch64-linux-gnu)
set(ZELKA_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)

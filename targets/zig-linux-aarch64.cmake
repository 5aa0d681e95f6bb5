# Linux arm64 with Zig's clang and libc++, the compiler of the macOS build:
# its plug-in runs in Debian's arm64 Pd under qemu-aarch64, where it must
# compute what the GCC build computes (tests/suites/macos.sh).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ZELKA_ZIG_TARGET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)

# Linux x86-64 with Zig's clang and libc++, the compiler of the macOS build:
# its plug-in runs in this machine's Pd, where it must compute what the GCC
# build computes (tests/suites/macos.sh).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(ZELKA_ZIG_TARGET x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)

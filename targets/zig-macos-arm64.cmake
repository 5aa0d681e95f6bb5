# macOS on Apple silicon, with Zig's clang and Debian's ld64.lld; one slice
# of the universal plug-in that targets/universal.sh assembles.
#
#   cmake -S . -B build/macos-arm64 -DCMAKE_TOOLCHAIN_FILE=targets/zig-macos-arm64.cmake
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
# The oldest macOS that Zig 0.11 builds for.
set(ZELKA_MACOS_MIN 11.0)
set(ZELKA_ZIG_TARGET aarch64-macos.${ZELKA_MACOS_MIN})
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)

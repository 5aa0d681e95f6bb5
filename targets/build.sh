#!/usr/bin/env bash
# Builds the plug-in (and the replay tool of the tests) for each TARGET given
# (default: every target but the host build: amd64-64 arm64 arm64-64 armv7
# win64; macos on request) into its build folder, from the same sources and
# CMake project as the host build. The configure log stays in the build
# folder (configure.log).
#   targets/build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
. targets/targets.sh
jobs=${JOBS:-2}

for target in ${@:-$ZELKA_CROSS_TARGETS}; do
    target_facts "$target"
    if [ "$target" = macos ]; then
        bash targets/universal.sh
        continue
    fi
    if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
        mkdir -p "$BUILD_DIR"
        cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release ${TOOLCHAIN:+-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"} \
            "${CMAKE_ARGS[@]}" >"$BUILD_DIR/configure.log" 2>&1 ||
            { cat "$BUILD_DIR/configure.log" >&2; echo "build: configuring $target failed" >&2; exit 1; }
    fi
    cmake --build "$BUILD_DIR" -j"$jobs"
    echo "build: $target: $(sed -n 's/^plugin=//p' "$BUILD_DIR/zelka-platform.txt")"
done

#!/usr/bin/env bash
# Builds the plug-in (and the replay tool of the tests) for each TARGET given
# (default: every target but the host build: amd64-64 arm64 arm64-64 armv6
# win64; macos on request) into its build folder, from the same sources and
# CMake project as the host build. The configure log stays in the build
# folder (configure.log).
#   targets/build.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
. targets/targets.sh

for target in ${@:-$ZELKA_CROSS_TARGETS}; do
    target_facts "$target"
    if [ "$target" = macos ]; then
        bash targets/universal.sh
        continue
    fi
    # The Zig-built targets (armv6) need Zig in build/tools.
    case ${TOOLCHAIN##*/} in zig-*) bash targets/zig-install.sh ;; esac
    build_in "$BUILD_DIR" "build: $target" ${TOOLCHAIN:+-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"} "${CMAKE_ARGS[@]}"
    echo "build: $target: $(sed -n 's/^plugin=//p' "$BUILD_DIR/zelka-platform.txt")"
done

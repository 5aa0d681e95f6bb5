# Facts of each build target that the shell scripts need, sourced by
# build.sh, hosts/hosts.sh, scripts/deken.sh and scripts/install.sh. The
# build facts (compiler, flags, file names) live in the CMake toolchain files
# and Platform.cmake; which Pd loads which target's package is in
# hosts/hosts.tsv.
#
#   target_facts TARGET   sets TOOLCHAIN (empty: this machine's compiler),
#                         BUILD_DIR, CMAKE_ARGS (an array), FLOATSIZE (Pd's
#                         t_float in bits), and for Linux targets DEB_ARCH,
#                         and for foreign ones QEMU and CROSS_ROOT (the cross
#                         toolchain's own libraries, for programs built here);
#                         where the target's code is for an older CPU than
#                         those libraries: QEMU_CPU (qemu's name of that CPU),
#                         STATIC_TOOLCHAIN and STATIC_BUILD_DIR (the engine's
#                         tests as static programs for it)
#
# amd64 is the host build in build/host/ (Pd with 32-bit floats, the one the
# CTest suite tests); every other target builds in build/TARGET/. A target
# ending in -64 is the same platform built for Pd with 64-bit floats.
ZELKA_TARGETS="amd64 amd64-64 arm64 arm64-64 armv6 win64"
# The targets that make deken packages and build.sh builds by default (the
# host build is made by make build).
ZELKA_CROSS_TARGETS="amd64-64 arm64 arm64-64 armv6 win64"

# Configures the project into DIR once (the log stays in DIR/configure.log
# and is shown if configuring fails), then builds it there.
build_in() {  # build_in DIR WHAT [CMAKE-ARGS...]
    if [ ! -f "$1/CMakeCache.txt" ]; then
        mkdir -p "$1"
        cmake -S "$(dirname "${BASH_SOURCE[0]}")/.." -B "$1" -DCMAKE_BUILD_TYPE=Release "${@:3}" \
            >"$1/configure.log" 2>&1 ||
            { cat "$1/configure.log" >&2; echo "$2: configuring failed" >&2; return 1; }
    fi
    cmake --build "$1" -j"${JOBS:-2}"
}

# The target of this machine's processor for Pd with 64-bit floats (pd64),
# where there is one; the host build is the one for 32-bit floats.
machine_target_64() {
    case $(uname -m) in
    x86_64) echo amd64-64 ;;
    aarch64) echo arm64-64 ;;
    esac
}

target_facts() {
    local root base
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    base=${1%-64}
    BUILD_DIR=$root/build/$1
    FLOATSIZE=32
    CMAKE_ARGS=()
    STATIC_TOOLCHAIN="" STATIC_BUILD_DIR="" QEMU_CPU=""
    if [ "$base" != "$1" ]; then
        FLOATSIZE=64
        CMAKE_ARGS=(-DZELKA_PD_FLOATSIZE=64)
    fi
    case $base in
    amd64)
        TOOLCHAIN="" DEB_ARCH=amd64 QEMU="" CROSS_ROOT=""
        [ "$1" = amd64 ] && BUILD_DIR=$root/build/host ;;
    arm64)
        TOOLCHAIN=$root/targets/aarch64-linux-gnu.cmake
        DEB_ARCH=arm64 QEMU=qemu-aarch64 CROSS_ROOT=/usr/aarch64-linux-gnu ;;
    armv6)
        # ARMv6 code for the ARM1176 (targets/zig-linux-armv6.cmake), which
        # every 32-bit ARM Pd loads. Its test programs link Debian's armhf
        # libraries (ARMv7), so they run on qemu-arm's default CPU; the
        # engine's tests for the ARM1176 itself are static programs
        # (STATIC_TOOLCHAIN, in STATIC_BUILD_DIR) run with QEMU_CPU.
        TOOLCHAIN=$root/targets/zig-linux-armv6.cmake
        DEB_ARCH=armhf QEMU=qemu-arm CROSS_ROOT=/usr/arm-linux-gnueabihf
        STATIC_TOOLCHAIN=$root/targets/zig-linux-armv6-static.cmake
        STATIC_BUILD_DIR=$root/build/$1-static QEMU_CPU=arm1176 ;;
    win64)
        TOOLCHAIN=$root/targets/x86_64-w64-mingw32.cmake
        DEB_ARCH="" QEMU="" CROSS_ROOT="" ;;
    macos)
        # Two slices, built and merged by universal.sh: no one toolchain.
        TOOLCHAIN="" DEB_ARCH="" QEMU="" CROSS_ROOT=""
        return 0 ;;
    *) base="" ;;
    esac
    case " $ZELKA_TARGETS " in
    *" $1 "*) [ -n "$base" ] && return 0 ;;
    esac
    echo "unknown target '$1' (known: $ZELKA_TARGETS)" >&2
    return 1
}

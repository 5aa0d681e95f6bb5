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
#                         tests as static programs for it); and the tools
#                         that read its files: TARGET_OS (linux, windows or
#                         macos), OBJDUMP, FUSED_OPS (an extended regular
#                         expression for objdump -d lines with a fused
#                         multiply-add; empty where the build cannot make one
#                         without -mfma, which it never has), VEX (1: x86-64
#                         code, whose AVX instructions must stay in the AVX2
#                         lane file)
#
# Run as a program, `targets.sh cmake TARGET...` prints for each TARGET the
# line TARGET|OS|CROSS|FUSED|VEX|ZIG|STATIC|STATIC_BUILD_DIR (CROSS to
# STATIC 0 or 1; ZIG: built with Zig's toolchain; STATIC: it has the static
# test programs, in STATIC_BUILD_DIR, "-" where it has none): what the CTest
# tree (tests/platforms/CMakeLists.txt) checks of that target's package.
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
    TARGET_OS=linux VEX=0 FUSED_OPS=""
    case $base in
    amd64)
        TOOLCHAIN="" DEB_ARCH=amd64 QEMU="" CROSS_ROOT="" OBJDUMP=objdump VEX=1
        [ "$1" = amd64 ] && BUILD_DIR=$root/build/host ;;
    arm64)
        TOOLCHAIN=$root/targets/aarch64-linux-gnu.cmake
        DEB_ARCH=arm64 QEMU=qemu-aarch64 CROSS_ROOT=/usr/aarch64-linux-gnu
        OBJDUMP=aarch64-linux-gnu-objdump FUSED_OPS='\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\s' ;;
    armv6)
        # ARMv6 code for the ARM1176 (targets/zig-linux-armv6.cmake), which
        # every 32-bit ARM Pd loads. Its test programs link Debian's armhf
        # libraries (ARMv7), so they run on qemu-arm's default CPU; the
        # engine's tests for the ARM1176 itself are static programs
        # (STATIC_TOOLCHAIN, in STATIC_BUILD_DIR) run with QEMU_CPU.
        TOOLCHAIN=$root/targets/zig-linux-armv6.cmake
        DEB_ARCH=armhf QEMU=qemu-arm CROSS_ROOT=/usr/arm-linux-gnueabihf
        STATIC_TOOLCHAIN=$root/targets/zig-linux-armv6-static.cmake
        STATIC_BUILD_DIR=$root/build/$1-static QEMU_CPU=arm1176
        OBJDUMP=arm-linux-gnueabihf-objdump FUSED_OPS='\s(vfma|vfms|vfnma|vfnms)' ;;
    win64)
        TOOLCHAIN=$root/targets/x86_64-w64-mingw32.cmake
        DEB_ARCH="" QEMU="" CROSS_ROOT="" TARGET_OS=windows OBJDUMP=x86_64-w64-mingw32-objdump VEX=1 ;;
    macos)
        # Two slices, built and merged by universal.sh: no one toolchain.
        TOOLCHAIN="" DEB_ARCH="" QEMU="" CROSS_ROOT="" TARGET_OS=macos OBJDUMP=""
        return 0 ;;
    *) base="" ;;
    esac
    case " $ZELKA_TARGETS " in
    *" $1 "*) [ -n "$base" ] && return 0 ;;
    esac
    echo "unknown target '$1' (known: $ZELKA_TARGETS)" >&2
    return 1
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    [ "${1:-}" = cmake ] || { echo "usage: targets.sh cmake TARGET..." >&2; exit 2; }
    for target in "${@:2}"; do
        target_facts "$target"
        zig=0
        case ${TOOLCHAIN##*/} in zig-*) zig=1 ;; esac
        echo "$target|$TARGET_OS|$([ -n "$TOOLCHAIN" ] && echo 1 || echo 0)|$([ -n "$FUSED_OPS" ] && echo 1 || echo 0)|$VEX|$zig|$([ -n "$STATIC_TOOLCHAIN" ] && echo 1 || echo 0)|${STATIC_BUILD_DIR:--}"
    done
fi

# Facts of each cross target that the shell scripts need, sourced by the
# scripts in this folder. The build facts (compiler, flags, file names) live
# in the CMake toolchain files and platforms/Platform.cmake.
#
#   target_facts TARGET   sets TOOLCHAIN, BUILD_DIR, and for Linux targets
#                         DEB_ARCH, QEMU, CROSS_ROOT (the cross toolchain's
#                         own libraries, for programs built here)
ZELKA_TARGETS="arm64 armv7 win64"

target_facts() {
    local root
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
    BUILD_DIR=$root/build-$1
    case $1 in
    arm64)
        TOOLCHAIN=$root/platforms/aarch64-linux-gnu.cmake
        DEB_ARCH=arm64 QEMU=qemu-aarch64 CROSS_ROOT=/usr/aarch64-linux-gnu ;;
    armv7)
        TOOLCHAIN=$root/platforms/arm-linux-gnueabihf.cmake
        DEB_ARCH=armhf QEMU=qemu-arm CROSS_ROOT=/usr/arm-linux-gnueabihf ;;
    win64)
        TOOLCHAIN=$root/platforms/x86_64-w64-mingw32.cmake
        DEB_ARCH="" QEMU="" CROSS_ROOT="" ;;
    macos)
        # Two slices, built and merged by universal.sh: no one toolchain.
        TOOLCHAIN="" DEB_ARCH="" QEMU="" CROSS_ROOT="" ;;
    *)
        echo "unknown target '$1' (known: $ZELKA_TARGETS macos)" >&2
        return 1 ;;
    esac
}

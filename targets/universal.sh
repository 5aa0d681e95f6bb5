#!/usr/bin/env bash
# Builds the universal macOS plug-in build/macos/pd/zelka~.d_fat: the arm64
# and x86-64 slices, each built in its own folder (build/macos-arm64/,
# build/macos-x86_64/) from the same CMake project with Zig's clang, merged
# by llvm-lipo. Writes build/macos/zelka-platform.txt for scripts/deken.sh,
# whose deken_arch names both architectures.
#   targets/universal.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. targets/targets.sh

llvm_tool() {  # the unversioned name, else the newest of Debian's llvm-N
    command -v "$1" 2>/dev/null || ls /usr/lib/llvm-*/bin/"$1" 2>/dev/null | sort -V | tail -1
}
bash targets/zig-install.sh
lipo=$(llvm_tool llvm-lipo)
[ -n "$lipo" ] || { echo "universal: llvm-lipo is missing (scripts/deps.sh installs llvm)" >&2; exit 1; }

slices=()
archs=()
for arch in arm64 x86_64; do
    dir=$root/build/macos-$arch
    build_in "$dir" "universal: macOS $arch" -DCMAKE_TOOLCHAIN_FILE="$root/targets/zig-macos-$arch.cmake"
    slices+=("$(sed -n 's/^plugin=//p' "$dir/zelka-platform.txt")")
    archs+=("$(sed -n 's/^deken_arch=//p' "$dir/zelka-platform.txt")")
done

out=$root/build/macos
mkdir -p "$out/pd"
"$lipo" -create "${slices[@]}" -output "$out/pd/zelka~.d_fat.new"
mv "$out/pd/zelka~.d_fat.new" "$out/pd/zelka~.d_fat"
# Deken lists a package's architectures in name order.
printf 'deken_arch=%s\nplugin=%s\n' "$(printf '%s\n' "${archs[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')" \
    "$out/pd/zelka~.d_fat" >"$out/zelka-platform.txt"
echo "universal: $out/pd/zelka~.d_fat ($("$lipo" -archs "$out/pd/zelka~.d_fat"))"

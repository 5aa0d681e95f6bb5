#!/usr/bin/env bash
# Builds deken packages out/deken/zelka~[vVERSION](PLATFORM).dek, one per
# build folder: a zip of the folder `zelka~` with the plug-in (under the name
# that platform's Pd loads), the help patch and the README, and beside it the
# package's SHA-256 digest in a .sha256 file. The version is the project
# version in the top-level CMakeLists.txt; the platform and the plug-in's
# name come from the build's zelka-platform.txt, written by CMake for the
# target it builds for.
#   scripts/deken.sh [BUILD_DIR...]   default: build and the build folder of
#                                     every cross target (targets.sh) and macOS
# A Linux plug-in that needs a C library newer than the baseline
# (tests/glibc_baseline.sh) is not packaged, nor one that fails its
# platform's check of its code (code_check in zelka-platform.txt: the 32-bit
# ARM plug-in must be ARM1176 code, tests/armv6_code.sh).
# A build whose deken_arch lists several architectures (the universal macOS
# plug-in) names them all, each in its own parentheses.
#   BUILD=DIR scripts/deken.sh        the package of DIR alone
# Making every platform's package, it then asks deken's own matching code
# (this machine's Pd's, tests/deken/offers.sh) which package it offers to
# each platform.
set -euo pipefail
cd "$(dirname "$0")/.."

outdir=${OUTDIR:-out/deken}
every=0
if [ $# -gt 0 ]; then builds=("$@")
elif [ -n "${BUILD:-}" ]; then builds=("$BUILD")
else
    every=1
    . targets/targets.sh
    builds=()
    for target in amd64 $ZELKA_CROSS_TARGETS macos; do
        target_facts "$target"
        builds+=("$BUILD_DIR")
    done
fi

version=$(sed -n 's/^project(zelka VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "deken: no project version in CMakeLists.txt" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
made=()
mkdir -p "$outdir"
for build in "${builds[@]}"; do
    facts=$build/zelka-platform.txt
    [ -f "$facts" ] || { echo "deken: $facts is missing; run 'make deken' (it builds every platform)" >&2; exit 1; }
    arch=$(sed -n 's/^deken_arch=//p' "$facts")
    plugin=$(sed -n 's/^plugin=//p' "$facts")
    [ -n "$arch" ] && [ -f "$plugin" ] || { echo "deken: $build has no plug-in built; run 'make deken'" >&2; exit 1; }
    # A Linux plug-in must load on the systems of the glibc baseline.
    if [[ $arch == Linux-* ]] && ! bash tests/glibc_baseline.sh "$plugin" >"$stage/glibc.log"; then
        cat "$stage/glibc.log" >&2
        echo "deken: $(basename "$plugin") needs a newer C library than the Linux packages promise" >&2
        exit 1
    fi
    # A plug-in for a platform's oldest CPU must hold only code that CPU runs.
    check=$(sed -n 's/^code_check=//p' "$facts")
    if [ -n "$check" ] && ! bash "$check" "$plugin" >"$stage/code.log"; then
        cat "$stage/code.log" >&2
        echo "deken: $(basename "$plugin") holds code that $arch's oldest CPU cannot run" >&2
        exit 1
    fi
    # The "-32" or "-64" at the end of arch: the size of Pd's t_float that the
    # build was made for (ZELKA_PD_FLOATSIZE).
    name="zelka~[v$version](${arch// /)(}).dek"

    rm -rf "$stage/zelka~" "$stage/pkg.zip"
    mkdir "$stage/zelka~"
    install -m 0755 "$plugin" "$stage/zelka~/"
    install -m 0644 help/zelka~-help.pd README.md "$stage/zelka~/"
    rm -f "$outdir/$name" "$outdir/$name.sha256"
    (cd "$stage" && zip -q -r -X "pkg.zip" "zelka~")
    mv "$stage/pkg.zip" "$outdir/$name"
    sha256sum "$outdir/$name" | cut -d' ' -f1 >"$outdir/$name.sha256"
    echo "deken: $outdir/$name ($(basename "$plugin"), sha256 $(cat "$outdir/$name.sha256"))"
    made+=("$name")
done

# The packages of every platform: deken (this machine's Pd's) must offer each
# platform exactly its own package, and every 32-bit ARM Pd the armv6 one.
deken_tcl=/usr/lib/puredata/tcl/pd_deken.tcl
if [ "$every" = 1 ]; then
    if [ -f "$deken_tcl" ]; then
        bash tests/deken/offers.sh --complete "$deken_tcl" "${made[@]}" >"$stage/offers.log" ||
            { cat "$stage/offers.log" >&2; echo "deken: deken would not offer each platform its package" >&2; exit 1; }
        echo "deken: $(grep -c '^ok' "$stage/offers.log") platforms offered what they need by $deken_tcl"
    else
        echo "deken: no $deken_tcl (puredata-gui) to ask which package deken offers to each platform"
    fi
fi

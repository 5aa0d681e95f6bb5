#!/usr/bin/env bash
# Builds the deken package out/deken/zelka~[vVERSION](Linux-ARCH-32).dek: a zip
# of the folder `zelka~` with the plug-in, the help patch and the README, and
# beside it the package's SHA-256 digest in a .sha256 file. The version is the
# project version in the top-level CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build}
plugin=$build/pd/zelka~.pd_linux
outdir=${OUTDIR:-out/deken}
[ -f "$plugin" ] || { echo "deken: $plugin is missing; run 'make build' first" >&2; exit 1; }

version=$(sed -n 's/^project(zelka VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "deken: no project version in CMakeLists.txt" >&2; exit 1; }
case $(uname -m) in
    x86_64) cpu=amd64 ;;
    i?86) cpu=i386 ;;
    aarch64) cpu=arm64 ;;
    armv7*) cpu=armv7 ;;
    *) cpu=$(uname -m) ;;
esac
# Pd's t_float is 32 bits in the Debian puredata packages we build against.
name="zelka~[v$version](Linux-$cpu-32).dek"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/zelka~"
install -m 0755 "$plugin" "$stage/zelka~/zelka~.pd_linux"
install -m 0644 help/zelka~-help.pd README.md "$stage/zelka~/"

mkdir -p "$outdir"
rm -f "$outdir/$name" "$outdir/$name.sha256"
(cd "$stage" && zip -q -r -X "pkg.zip" "zelka~")
mv "$stage/pkg.zip" "$outdir/$name"
sha256sum "$outdir/$name" | cut -d' ' -f1 > "$outdir/$name.sha256"
echo "deken: $outdir/$name"
echo "deken: $outdir/$name.sha256 ($(cat "$outdir/$name.sha256"))"

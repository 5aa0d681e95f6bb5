#!/bin/bash
# Usage: offers.sh [--complete] DEKEN-TCL PACKAGE...
# What deken offers of zelka~'s packages to each platform a Pd can announce,
# by deken's own matching code (offers.tcl runs it from DEKEN-TCL, a Pd's
# pd_deken.tcl): every 32-bit ARM Pd, whether it names its CPU armv6 or
# armv7 (Pd 0.53 names the CPU it was compiled for, Pd 0.54 on the kernel's;
# deken drops the "l" of armv6l, armv7l), gets the one armv6 package and
# nothing else; every other platform gets the package of its own platform
# and nothing else, which is what it got when the 32-bit ARM package was
# built for armv7 (each platform is asked again with that package renamed
# Linux-armv7-32, and must get the same). A platform whose package is not
# among PACKAGE must get nothing; with --complete (the packages of every
# platform, as make deken makes them) each platform that has a package must
# be offered one. PACKAGE: file names or paths of .dek files.
set -euo pipefail
complete=0
[ "${1:-}" = --complete ] && { complete=1; shift; }
[ $# -ge 2 ] || { echo "usage: offers.sh [--complete] DEKEN-TCL PACKAGE..." >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
deken=$1
shift
names=()
for p in "$@"; do names+=("$(basename "$p")"); done
# The same packages with the 32-bit ARM one named for armv7, as it was.
armv7_names=()
for n in "${names[@]}"; do armv7_names+=("${n//(Linux-armv6-32)/(Linux-armv7-32)}"); done

# Announced platform (OS MACHINE BITS FLOATSIZE) and the platform of the
# package it must get ("-" for none).
cases='
Linux amd64 64 32     Linux-amd64-32
Linux amd64 64 64     Linux-amd64-64
Linux arm64 64 32     Linux-arm64-32
Linux arm64 64 64     Linux-arm64-64
Linux armv6 32 32     Linux-armv6-32
Linux armv6l 32 32    Linux-armv6-32
Linux armv7 32 32     Linux-armv6-32
Linux armv7l 32 32    Linux-armv6-32
Linux armv8 32 32     -
Linux armv6 32 64     -
Linux armv7 32 64     -
Linux i386 32 32      -
Windows amd64 64 32   Windows-amd64-32
Windows i386 32 32    -
Darwin arm64 64 32    Darwin-arm64-32
Darwin amd64 64 32    Darwin-amd64-32
Darwin arm64 64 64    -
'
offers() {  # offers OS MACHINE BITS FLOATSIZE NAME...: what deken offers, sorted
    tclsh "$here/offers.tcl" "$deken" "$@" | LC_ALL=C sort | tr '\n' ' '
}
status=0
while read -r os machine bits floatsize want; do
    [ -n "$os" ] || continue
    platform="$os $machine $bits $floatsize"
    expected=""
    if [ "$want" != - ]; then
        for n in "${names[@]}"; do
            case $n in *"($want)"*) expected="$expected$n " ;; esac
        done
        expected=$(tr ' ' '\n' <<<"$expected" | grep -v '^$' | LC_ALL=C sort | tr '\n' ' ' || true)
    fi
    if [ "$complete" = 1 ] && [ "$want" != - ] && [ -z "$expected" ]; then
        echo "FAIL $platform: no package for $want among the packages"
        status=1
        continue
    fi
    got=$(offers $platform "${names[@]}") || { echo "FAIL $platform: offers.tcl failed"; status=1; continue; }
    if [ "$got" != "$expected" ]; then
        echo "FAIL $platform: offered '${got% }', expected '${expected% }'"
        status=1
        continue
    fi
    if [[ $machine != armv* ]]; then
        before=$(offers $platform "${armv7_names[@]}")
        if [ "$before" != "$got" ]; then
            echo "FAIL $platform: offered '${got% }', with the armv7 package '${before% }'"
            status=1
            continue
        fi
    fi
    echo "ok   $platform: ${got:-nothing}"
done <<<"$cases"
exit $status

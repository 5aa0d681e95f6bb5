#!/usr/bin/env bash
# Debian's deken plug-in for Pd's GUI (the pd-deken package of this machine's
# release: deken-plugin.tcl), unpacked once into build/hosts/pd-deken/
# (ZELKA_HOSTS overrides build/hosts) without installing it, for the tests
# that run deken's own matching code (tests/deken/offers.sh). Prints the
# path of deken-plugin.tcl.
#   hosts/deken-plugin.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=${ZELKA_HOSTS:-$(cd "$here/.." && pwd)/build/hosts}/pd-deken
tcl=$dest/root/usr/lib/pd/extra/deken-plugin/deken-plugin.tcl
if [ ! -f "$dest/stamp" ] || [ ! -f "$tcl" ]; then
    rm -rf "$dest"
    mkdir -p "$dest"
    (cd "$dest" && apt-get download -q pd-deken) >"$dest/apt.log" 2>&1 ||
        { cat "$dest/apt.log" >&2; echo "deken-plugin: apt-get download pd-deken failed" >&2; exit 1; }
    dpkg -x "$dest"/pd-deken_*.deb "$dest/root"
    [ -f "$tcl" ] || { echo "deken-plugin: no deken-plugin.tcl in $(ls "$dest"/*.deb)" >&2; exit 1; }
    basename "$dest"/pd-deken_*.deb >"$dest/stamp"
fi
echo "$tcl"

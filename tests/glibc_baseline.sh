#!/bin/bash
# Usage: glibc_baseline.sh PLUGIN...
# Fails if a Linux plug-in needs a symbol version of the C or C++ runtime
# newer than the systems of its baseline have: glibc 2.28 (Debian 10, Ubuntu
# 18.10, RHEL 8) and, of the same age, GCC 8's libstdc++ (GLIBCXX_3.4.25,
# CXXABI_1.3.11). Prints each plug-in's highest versions, and on failure the
# symbols that need more. readelf reads every architecture's ELF files.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: glibc_baseline.sh PLUGIN..." >&2; exit 2; }
declare -A limit=([GLIBC]=2.28 [GLIBCXX]=3.4.25 [CXXABI]=1.3.11)
newer() {  # newer A B: version A is above version B
    [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | tail -1)" = "$1" ]
}
status=0
for plugin in "$@"; do
    readelf -h "$plugin" >/dev/null 2>&1 || { echo "$plugin: not an ELF file"; status=1; continue; }
    # The versions the plug-in's version-needs section names, one a line.
    needs=$(readelf -V -W "$plugin" | sed -n 's/.*Name: \(GLIBC\|GLIBCXX\|CXXABI\)_\([0-9.]*\).*/\1 \2/p')
    line=""
    for lib in GLIBC GLIBCXX CXXABI; do
        highest=$(awk -v l="$lib" '$1 == l { print $2 }' <<<"$needs" | sort -V | tail -1)
        [ -n "$highest" ] || continue
        line="$line $lib ${highest} (at most ${limit[$lib]})"
        if newer "$highest" "${limit[$lib]}"; then
            status=1
            readelf --dyn-syms -W "$plugin" | awk '{ print $8 }' | grep "@$lib"_ | sort -u |
                while read -r sym; do
                    if newer "${sym##*@${lib}_}" "${limit[$lib]}"; then echo "    needs $sym"; fi
                done
        fi
    done
    [ -n "$line" ] || { echo "$plugin: no versioned glibc symbol (not a glibc build?)"; status=1; continue; }
    echo "$(basename "$plugin"):$line"
done
exit $status

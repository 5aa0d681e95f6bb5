#!/usr/bin/env bash
# Installs zelka~ into Pd's user externals folder as a folder `zelka~` that
# holds the plug-ins, the help patch and the README. Pd 0.47 and later search
# ~/.local/lib/pd/extra on Linux by default (no preferences needed) and find
# an object `name` in a subfolder `name`. PDLIBDIR overrides the target, e.g.
#   PDLIBDIR=~/Documents/Pd/externals make install   (the folder deken uses)
# The folder gets a plug-in for each size of Pd's floats that this machine's
# processor has a target for: the host build's (BUILD, default build/host;
# Pd with 32-bit floats) and, on x86-64 and arm64, the -64 target's (pd64),
# so that pd and pd64 both find zelka~ there, each its own file. Nothing is
# installed unless every one of them is built.
#   scripts/install.sh            the plug-ins as built
#   scripts/install.sh --build    the -64 target's build brought up to date first
set -euo pipefail
cd "$(dirname "$0")/.."
. targets/targets.sh

usage() { echo "usage: scripts/install.sh [--build]" >&2; exit 2; }
rebuild=0
case $# in
0) ;;
1) [ "$1" = --build ] || usage; rebuild=1 ;;
*) usage ;;
esac

host=${BUILD:-build/host}
builds=("$host")
commands=("make build${BUILD:+ BUILD=$BUILD}")
wide=$(machine_target_64)
if [ -n "$wide" ]; then
    target_facts "$wide"
    [ "$rebuild" = 0 ] || bash targets/build.sh "$wide"
    builds+=("${BUILD_DIR#"$PWD"/}")
    commands+=("targets/build.sh $wide")
fi

plugins=()
for i in "${!builds[@]}"; do
    plugin=$(sed -n 's/^plugin=//p' "${builds[$i]}/zelka-platform.txt" 2>/dev/null || true)
    [ -n "$plugin" ] && [ -f "$plugin" ] ||
        { echo "install: ${builds[$i]} has no plug-in built; run '${commands[$i]}'" >&2; exit 1; }
    plugins+=("$plugin")
done

libdir=${PDLIBDIR:-$HOME/.local/lib/pd/extra}
dest=$libdir/zelka~
install -d "$dest" 2>/dev/null || { echo "install: cannot make $dest" >&2; exit 1; }
names=()
for plugin in "${plugins[@]}"; do
    install -m 0755 "$plugin" "$dest/"
    names+=("${plugin##*/}")
done
install -m 0644 help/zelka~-help.pd README.md "$dest/"
echo "install: $dest ($(printf '%s, ' "${names[@]}")zelka~-help.pd, README.md)"
case ":$libdir:" in
    ":$HOME/.local/lib/pd/extra:") ;;
    *) echo "install: add $libdir to Pd's search path (Preferences > Path) unless it is there already" ;;
esac

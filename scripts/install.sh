#!/usr/bin/env bash
# Installs zelka~ into Pd's user externals folder as a folder `zelka~` that
# holds the plug-in, its help patch and the README. Pd 0.47 and later search
# ~/.local/lib/pd/extra on Linux by default (no preferences needed) and find
# an object `name` in a subfolder `name`. PDLIBDIR overrides the target, e.g.
#   PDLIBDIR=~/Documents/Pd/externals make install   (the folder deken uses)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build/host}
plugin=$build/pd/zelka~.pd_linux
libdir=${PDLIBDIR:-$HOME/.local/lib/pd/extra}
[ -f "$plugin" ] || { echo "install: $plugin is missing; run 'make build' first" >&2; exit 1; }

dest=$libdir/zelka~
install -d "$dest"
install -m 0755 "$plugin" "$dest/zelka~.pd_linux"
install -m 0644 help/zelka~-help.pd README.md "$dest/"
echo "install: $dest (zelka~.pd_linux, zelka~-help.pd, README.md)"
case ":$libdir:" in
    ":$HOME/.local/lib/pd/extra:") ;;
    *) echo "install: add $libdir to Pd's search path (Preferences > Path) unless it is there already" ;;
esac

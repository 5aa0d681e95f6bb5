#!/usr/bin/env bash
# Measures the engine with tools/response and redraws the README's pictures:
# docs/img/magnitude.png and docs/img/pitch.png. The data files and the
# figures quoted in the README land in out/response/.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build/host}
tool=$build/tools/response/zelka_response
data=out/response
[ -x "$tool" ] || { echo "plots: $tool is missing; run 'make build' first" >&2; exit 1; }
mkdir -p "$data" docs/img

"$tool" "$data"

# gnuplot-nox has the cairo PNG terminal on Debian; fall back to the gd one.
term=png
gnuplot -e 'set terminal' 2>&1 | grep -q '^ *pngcairo ' && term=pngcairo
limit=$(awk '/tuned oscillation limit/ { print $(NF-1) }' "$data/summary.txt")
gnuplot -e "data='$data/magnitude.dat'; out='docs/img/magnitude.png'; term='$term'" \
    tools/response/magnitude.gp
gnuplot -e "data='$data/pitch.dat'; out='docs/img/pitch.png'; limit=$limit; term='$term'" \
    tools/response/pitch.gp
echo "plots: docs/img/magnitude.png docs/img/pitch.png (data and figures in $data/)"

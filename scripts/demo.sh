#!/usr/bin/env bash
# Renders demo/zelka-demo.pd offline through Pd (pd -batch, no audio device)
# into out/zelka-demo.wav and draws its spectrogram into out/zelka-demo.png.
# `make demo` first installs the Debian packages and builds the plug-in.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build/host}
plugin=$build/pd/zelka~.pd_linux
outdir=${OUTDIR:-out}
[ -f "$plugin" ] || { echo "demo: $plugin is missing; run 'make build' first" >&2; exit 1; }
mkdir -p "$outdir"
wav=$(cd "$outdir" && pwd)/zelka-demo.wav
png=$outdir/zelka-demo.png
log=$outdir/zelka-demo.log
rm -f "$wav" "$png"

# The patch waits for the file name, plays its 15-second score into the file
# and quits Pd itself; the timeout only guards against a hang.
. hosts/hosts.sh
bash hosts/run-pd.sh --real-clock --timeout 120 "$(machine_host_names | head -1)" -r 48000 \
    -path "$build/pd" -open demo/zelka-demo.pd \
    -send "zelka-demo-render symbol $wav" 2> "$log"
if grep -Eiq "couldn't create|error" "$log" || [ ! -s "$wav" ]; then
    cat "$log" >&2
    echo "demo: Pd did not render $wav" >&2
    exit 1
fi

sox "$wav" -n spectrogram -x 1200 -y 513 -z 100 \
    -t "zelka~ demo: resonant sweep, routing cross-fade, self-oscillation" \
    -c "make demo (demo/zelka-demo.pd)" -o "$png"

seconds=$(soxi -D "$wav")
echo "demo: $outdir/zelka-demo.wav ($(printf '%.1f' "$seconds") s, 48 kHz, mono, rendered by Pd)"
echo "demo: $png (spectrogram)"
echo "demo: 0-5 s resonant sweep, 5-9 s lowpass/highpass routing flips, 9-12 s self-oscillation sets in, 12-14 s arpeggio by cutoff"

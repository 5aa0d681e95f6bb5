#!/usr/bin/env bash
# CPU cost per instance inside a running Pd: zelka~ against Pd's own filters.
# For each chain a patch with N instances and a baseline patch with the same
# sources and no instance are rendered by pd -batch at 48 kHz, alternately;
# the CPU time (user + system) of the baseline is subtracted and the rest
# divided by N and by the samples rendered. Prints ns per sample per instance,
# minimum, median and maximum over the repetitions.
#   BUILD    build directory with pd/zelka~.pd_linux (default build/host)
#   N        instances per patch (default 32)
#   SECONDS_RENDERED  seconds of audio per run (default 20; the multichannel
#            table renders 64 / N times that for N channels)
#   REPS     repetitions (default 5)
#   CHAINS   chains to measure (default "zelka zelka-scalar vcf noise-vcf-clip
#            lop bob"); zelka-scalar is zelka with ZELKA_LANES=1 (the scalar
#            filter, which a processor without AVX2 runs for one channel);
#            zelka-mc is one zelka~ filtering an N-channel signal (Pd 0.54 and
#            later), against a baseline that makes the same signal
#   MC_SIZES "1 4 16": only the multichannel table, for these N; "none":
#            only the chains, no multichannel table
#   MC_HOST  the host row (hosts/hosts.tsv) of the Pd that the
#            multichannel table runs in (default sid-amd64, Pd 0.57.0);
#            "" for the chains' Pd
#   MC_LANES lane widths of its rows (default "widest 2": the processor's
#            widest, then ZELKA_LANES=2, the SSE2 lanes on x86-64)
#   PD_HOST  the host row (hosts/hosts.tsv) of the Pd that the chains run
#            in (default: this machine's Pd), started by hosts/run-pd.sh
#
# After the chains, the multichannel table (Pd 0.54 and later): for each N
# of 1 to 8, 16 and 64, one zelka~ filtering an N-channel signal against N
# one-channel zelka~ objects, ns per sample per channel and their ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/host}
N=${N:-32}
SECS=${SECONDS_RENDERED:-20}
REPS=${REPS:-5}
CHAINS=${CHAINS:-zelka zelka-scalar vcf noise-vcf-clip lop bob}
plugin_dir=$(cd "$BUILD/pd" 2>/dev/null && pwd || true)
if [ -z "$plugin_dir" ] || [ ! -f "$plugin_dir/zelka~.pd_linux" ]; then
  echo "pdbench: $BUILD/pd/zelka~.pd_linux missing (make build first)" >&2
  exit 1
fi
# The Pd: a row of hosts/hosts.tsv (PD_HOST), this machine's by default.
. hosts/hosts.sh
pd_host=${PD_HOST:-$(machine_host_names | head -1)}
bash hosts/prepare-pd.sh "$pd_host" >/dev/null
pd_cmd=(bash hosts/run-pd.sh --real-clock --timeout 0 "$pd_host")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Objects 0-3 start DSP and quit after SECS seconds of logical time; 4-10 are
# the sources every chain draws on: a 110 Hz sawtooth in [-0.5, 0.5], a 5 Hz
# modulation of +-0.6 (zelka~'s relative frequency input) and the same as a
# cutoff in Hz, 700 +- 420 (vcf~, bob~), and bob~'s resonance.
sources() {
  cat <<PATCH
#N canvas 0 0 800 600 10;
#X obj 10 10 loadbang;
#X msg 10 40 \; pd dsp 1;
#X obj 100 40 delay $((SECS * 1000));
#X msg 100 70 \; pd quit;
#X obj 10 100 phasor~ 110;
#X obj 10 130 -~ 0.5;
#X obj 100 100 osc~ 5;
#X obj 100 130 *~ 0.6;
#X obj 200 130 *~ 420;
#X obj 200 160 +~ 700;
#X obj 300 100 sig~ 3.5;
#X connect 0 0 1 0;
#X connect 0 0 2 0;
#X connect 2 0 3 0;
#X connect 4 0 5 0;
#X connect 6 0 7 0;
#X connect 6 0 8 0;
#X connect 8 0 9 0;
PATCH
}

# instances CHAIN: N instances of the chain, objects numbered from 11.
instances() {
  local next=11 i
  for ((i = 0; i < N; i++)); do
    local y=$((200 + i * 5))
    case $1 in
      zelka-mc)
        # Objects 11 and 12 whatever N: the baseline has the first.
        if [ "$i" -eq 0 ]; then
          echo "#X obj 10 $y snake~ in $N;"
          for ((k = 0; k < N; k++)); do echo "#X connect 5 0 11 $k;"; done
          if [ "${2:-}" != baseline ]; then
            echo "#X obj 10 $((y + 30)) zelka~ 700 0.98;"
            echo "#X connect 11 0 12 0;"
            echo "#X connect 7 0 12 1;"
          fi
        fi ;;
      zelka | zelka-scalar)
        echo "#X obj 10 $y zelka~ 700 0.98;"
        echo "#X connect 5 0 $next 0;"
        echo "#X connect 7 0 $next 1;"
        next=$((next + 1)) ;;
      vcf)
        echo "#X obj 10 $y vcf~ 5;"
        echo "#X connect 5 0 $next 0;"
        echo "#X connect 9 0 $next 1;"
        next=$((next + 1)) ;;
      noise-vcf-clip)
        echo "#X obj 10 $y noise~;"
        echo "#X obj 100 $y vcf~ 5;"
        echo "#X obj 200 $y clip~ -1 1;"
        echo "#X connect $next 0 $((next + 1)) 0;"
        echo "#X connect 5 0 $((next + 1)) 0;"
        echo "#X connect 9 0 $((next + 1)) 1;"
        echo "#X connect $((next + 1)) 0 $((next + 2)) 0;"
        next=$((next + 3)) ;;
      lop)
        echo "#X obj 10 $y lop~ 700;"
        echo "#X connect 5 0 $next 0;"
        next=$((next + 1)) ;;
      bob)
        echo "#X obj 10 $y bob~;"
        echo "#X connect 5 0 $next 0;"
        echo "#X connect 9 0 $next 1;"
        echo "#X connect 10 0 $next 2;"
        next=$((next + 1)) ;;
      *) echo "pdbench: unknown chain $1" >&2; exit 2 ;;
    esac
  done
}

# cpu PATCH: user + system seconds of one pd run.
cpu() {
  local TIMEFORMAT='%3U %3S' t
  t=$( { time "${pd_cmd[@]}" -r 48000 -path "$plugin_dir" \
           -open "$1" >"$1.log" 2>&1; } 2>&1 )
  if grep -q "couldn't create\|error" "$1.log"; then
    echo "pdbench: pd reported a problem with $1:" >&2
    cat "$1.log" >&2
    exit 1
  fi
  awk '{ printf "%.3f", $1 + $2 }' <<<"$t"
}

sources >"$work/baseline.pd"
samples=$((SECS * 48000))
model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
echo "machine: ${model:-unknown}; $("${pd_cmd[@]}" -version 2>&1 | head -1)"

# measure CHAIN: prints "CHAIN min median max" over REPS runs, N instances
# (for zelka-mc: channels), each run's baseline run right after it.
measure() {
  local chain=$1 base=$work/baseline.pd r a b
  { sources; instances "$chain"; } >"$work/$chain.pd"
  if [ "$chain" = zelka-mc ]; then
    base=$work/$chain-baseline.pd
    { sources; instances "$chain" baseline; } >"$base"
  fi
  : >"$work/$chain.ns"
  for ((r = 0; r < REPS; r++)); do
    a=$(if [ "$chain" = zelka-scalar ]; then export ZELKA_LANES=1; fi; cpu "$work/$chain.pd")
    b=$(cpu "$base")
    awk -v a="$a" -v b="$b" -v n="$N" -v s="$samples" \
      'BEGIN { printf "%.2f\n", (a - b) / (n * s) * 1e9 }' >>"$work/$chain.ns"
  done
  sort -g "$work/$chain.ns" | awk -v name="$chain" '
    { v[NR] = $1 }
    END {
      med = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%-16s %9.2f %9.2f %9.2f\n", name, v[1], med, v[NR]
    }'
}

if [ -z "${MC_SIZES:-}" ] || [ "$MC_SIZES" = none ]; then
  echo "$N instances, $SECS s at 48 kHz, $REPS repetitions; ns per sample per instance"
  printf "%-16s %9s %9s %9s\n" chain min median max
  for chain in $CHAINS; do
    measure "$chain" | tee -a "$work/chains"
  done
  # One zelka~ against Pd's chain that comes closest to it, and against bob~.
  awk '{ median[$1] = $3 }
    END {
      if ("zelka" in median && "noise-vcf-clip" in median)
        printf "zelka / noise-vcf-clip  %6.2f\n", median["zelka"] / median["noise-vcf-clip"]
      if ("zelka" in median && "bob" in median)
        printf "bob / zelka             %6.2f\n", median["bob"] / median["zelka"]
      if ("zelka" in median && "zelka-scalar" in median)
        printf "zelka / zelka-scalar    %6.2f\n", median["zelka"] / median["zelka-scalar"]
    }' "$work/chains"
  echo
fi

# One zelka~ on N channels against N zelka~ objects, for each N, at each lane
# width: ZELKA_LANES is read by the plug-in when Pd loads it.
[ "${MC_SIZES:-}" = none ] && exit 0
mc_host=${MC_HOST-sid-amd64}
if [ -n "$mc_host" ]; then
  bash hosts/prepare-pd.sh "$mc_host" >/dev/null
  pd_cmd=(bash hosts/run-pd.sh --real-clock --timeout 0 "$mc_host")
  echo "multichannel in $("${pd_cmd[@]}" -version 2>&1 | head -1) (host $mc_host)"
fi
mc_secs=$SECS
echo "$((mc_secs * 64)) channel-seconds at 48 kHz for each N, $REPS repetitions; ns per sample per channel (median)"
printf "%-8s %6s %12s %12s %8s\n" lanes N objects channels ratio
for lanes in ${MC_LANES:-widest 2}; do
  if [ "$lanes" = widest ]; then unset ZELKA_LANES; else export ZELKA_LANES=$lanes; fi
  for N in ${MC_SIZES:-1 2 3 4 5 6 7 8 16 64}; do
    # The same channel-seconds for every N: a few channels render longer, so
    # that the CPU time measured stays well above the noise of starting Pd.
    SECS=$((mc_secs * 64 / N))
    samples=$((SECS * 48000))
    sources >"$work/baseline.pd"
    objects=$(measure zelka | awk '{ print $3 }')
    channels=$(measure zelka-mc | awk '{ print $3 }')
    awk -v l="$lanes" -v n="$N" -v o="$objects" -v c="$channels" \
      'BEGIN { printf "%-8s %6d %12.2f %12.2f %8.2f\n", l, n, o, c, c / o }'
  done
done
unset ZELKA_LANES

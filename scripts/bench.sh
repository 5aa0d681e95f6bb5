#!/usr/bin/env bash
# Engine benchmarks: Google Benchmark timings (median and minimum over
# repetitions, with the ratios filter / floor and transcription / filter),
# then instructions per sample counted by callgrind, which unlike the timings
# do not depend on what else the machine is doing.
#   BUILD   build directory (default build/host)
#   REPS    repetitions of each timing (default 10)
#   BENCH_ARGS  further arguments for zelka_bench (e.g. --benchmark_filter=filter)
# The lane kernels (channels/lanesW/N) and a one-channel object
# (one/lanesW/N: the one-channel path of that width, the scalar filter below
# 4) run at the widest width with the rest, then with ZELKA_LANES=2 and 1.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/host}
REPS=${REPS:-10}
bench=$BUILD/bench/zelka_bench
insn=$BUILD/bench/zelka_insn
if [ ! -x "$bench" ] || [ ! -x "$insn" ]; then
  echo "bench: $bench or $insn missing (make build first)" >&2
  exit 1
fi

model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
echo "machine: ${model:-unknown}, $(nproc) cores; $(uname -sr)"
echo

"$bench" --benchmark_repetitions="$REPS" --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.2 ${BENCH_ARGS:-}

# The lane kernels and the one-channel path at the narrower widths (the run
# above had the widest), each beside filter and the floor for its ratios:
# ZELKA_LANES is read once, when the program starts.
for lanes in 2 1; do
  echo
  echo "channels and one channel with ZELKA_LANES=$lanes"
  ZELKA_LANES=$lanes "$bench" --benchmark_repetitions="$REPS" --benchmark_report_aggregates_only=true \
    --benchmark_min_time=0.2 --benchmark_filter='^(channels/|one/|(filter|floor)/(64|1024)$)'
done

echo
if ! command -v valgrind >/dev/null; then
  echo "valgrind not found: no instruction counts"
  exit 0
fi
echo "instructions per sample (callgrind, inclusive of rnor and getCoefficients)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
count() {  # what n blocks
  local out=$tmp/cg.$1.$2
  local samples
  samples=$(valgrind --tool=callgrind --toggle-collect='measure_*' --callgrind-out-file="$out" \
    "$insn" "$1" "$2" "$3" 2>/dev/null)
  awk -v s="$samples" '/^totals:/ { printf "%.1f", $2 / s }' "$out"
}
declare -A ips
printf "%-22s %10s\n" "" "instr/sample"
for run in "filter 1 12800" "filter 64 200" "filter 1024 13" "one 64 200" "one 1024 13" \
           "floor 64 200" "floor 1024 13" "transcription 64 200"; do
  set -- $run
  ips[$1/$2]=$(count "$1" "$2" "$3")
  printf "%-22s %10s\n" "$1/$2" "${ips[$1/$2]}"
done
awk -v f="${ips[filter/64]}" -v r="${ips[floor/64]}" -v t="${ips[transcription/64]}" \
    -v o="${ips[one/64]}" 'BEGIN {
  printf "%-40s %6.2f\n", "filter/64 / floor/64", f / r
  printf "%-40s %6.2f\n", "one/64 / floor/64", o / r
  printf "%-40s %6.2f\n", "one/64 / filter/64", o / f
  printf "%-40s %6.2f\n", "transcription/64 / filter/64", t / f
}'
echo "instructions per channel-sample, 16 channels in one call (blocks of 64), and one channel"
for lanes in widest 2 1; do
  if [ "$lanes" = widest ]; then unset ZELKA_LANES; else export ZELKA_LANES=$lanes; fi
  printf "%-22s %10s\n" "channels/16 lanes $lanes" "$(count channels 16 50)"
  printf "%-22s %10s\n" "one/64 lanes $lanes" "$(count one 64 200)"
done
unset ZELKA_LANES

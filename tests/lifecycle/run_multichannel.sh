#!/usr/bin/env bash
# Multichannel zelka~ objects created and deleted while DSP restarts with
# 1, 4, 2 and 4 channels (multichannel.pd, Pd 0.54 and later), with Pd under
# valgrind's memcheck; the same checks as run_lifecycle.sh: no memcheck error,
# no definitely or indirectly lost block, as many heap blocks in use at exit
# after SHORT cycles as after LONG cycles, the objects made sound (channel 1
# and channel 4, which only the states made at a DSP restart fill), and Pd's
# console shows nothing but the patch's report.
#   run_multichannel.sh HOST PLUGIN_DIR WORK_DIR [SHORT LONG]
# HOST: the row of hosts/hosts.tsv whose Pd runs (hosts/run-pd.sh HOST). A Pd
# run with its own system root's loader needs that loader's symbols for
# memcheck: the root holds its libc6-dbg (hosts/linux-pd.sh unpacks it).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../hosts/hosts.sh"
host=$1
plugins=$(cd "$2" && pwd)
work=$3
short=${4:-10}
long=${5:-100}
host_facts "$host"

fail() {
  echo "mclifecycle: FAILED: $*" >&2
  exit 1
}
. "$here/memcheck.sh"
mkdir -p "$work"
work=$(cd "$work" && pwd)
pd_cmd=(bash "$here/../../hosts/run-pd.sh" --timeout 0 "$host")

# valgrind finds a stripped loader's symbols through its debug link, looked
# up under --extra-debuginfo-path followed by the loader's own folder.
if [ "$HOST_RUNNER" = loader ]; then
  found=0
  for loader in "$HOST_DIR/root"/{usr/,}lib{,64,/*-linux-gnu*}/ld-linux*.so*; do
    [ -f "$loader" ] || continue
    link=$(readelf -p .gnu_debuglink "$loader" 2>/dev/null | sed -n 's/^ *\[ *0\] *//p' | head -1)
    id=$(readelf -n "$loader" | sed -n 's/^ *Build ID: *//p')
    [ -n "$link" ] && [ -n "$id" ] || continue
    debug=$HOST_DIR/root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [ -f "$debug" ] || fail "no $debug for $loader: the root has no libc6-dbg (hosts/linux-pd.sh $host)"
    for dir in "$(dirname "$loader")" "$(dirname "$(readlink -f "$loader")")"; do
      mkdir -p "$work/debuginfo$dir"
      ln -sf "$debug" "$work/debuginfo$dir/$link"
    done
    found=1
  done
  [ "$found" = 1 ] || fail "no loader with a debug link under $HOST_DIR/root"
  MEMCHECK_OPTIONS+=(--extra-debuginfo-path="$work/debuginfo")
fi

# run CYCLES: prints the number of heap blocks in use at exit.
run() {
  local cycles=$1
  local patch="$work/mc-$cycles.pd" log="$work/valgrind-$cycles" console="$work/console-$cycles.log"
  sed "s/moses 600/moses $((4 * cycles))/" "$here/multichannel.pd" >"$patch"
  grep -q "moses $((4 * cycles))" "$patch" || fail "could not set the cycle count"
  memcheck "$log" "$console" "${pd_cmd[@]}" -path "$plugins" -open "$patch"
  local other
  other=$(grep -v '^mclifecycle: \(steps\|level1\|level4\) ' "$console" || true)
  [ -z "$other" ] || fail "Pd's console over $cycles cycles: $other"
  grep -qx "mclifecycle: steps $((4 * cycles))" "$console" || fail "did not finish $cycles cycles"
  local channel level
  for channel in 1 4; do
    level=$(sed -n "s/^mclifecycle: level$channel //p" "$console")
    awk -v l="$level" 'BEGIN { exit !(l > 40) }' ||
      fail "channel $channel at $level dB: the objects made no sound there"
  done
  heap_blocks "$log"
}

blocks_short=$(run "$short")
blocks_long=$(run "$long")
same_heap "$short" "$blocks_short" "$long" "$blocks_long"
echo "mclifecycle: $((2 * long)) multichannel objects created and deleted, $((3 * long)) DSP restarts" \
  "with 4, 2 and 4 channels ($long cycles): no memcheck error, no leak, $blocks_long heap blocks" \
  "in use at exit as after $short cycles"

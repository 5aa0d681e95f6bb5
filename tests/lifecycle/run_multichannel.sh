#!/usr/bin/env bash
# Multichannel zelka~ objects created and deleted while DSP restarts with
# 1, 4, 2 and 4 channels (multichannel.pd, Pd 0.54 and later), with Pd under
# valgrind's memcheck; the same checks as run_lifecycle.sh: no memcheck error,
# no definitely or indirectly lost block, as many heap blocks in use at exit
# after SHORT cycles as after LONG cycles, the objects made sound (channel 1
# and channel 4, which only the states made at a DSP restart fill), and Pd's
# console shows nothing but the patch's report.
#   run_multichannel.sh PLUGIN_DIR WORK_DIR [SHORT LONG]
# HOST_PD: the command that runs the Pd, given a frozen time and then Pd's
# arguments, as for tests/host/host_test.sh (default: this machine's pd).
# A Pd run with its own system root's loader (HOST_ROOT) needs that loader's
# symbols for memcheck: HOST_DEBUG is the root into which the root's
# libc6-dbg is unpacked.
set -euo pipefail

plugins=$(cd "$1" && pwd)
work=$2
short=${3:-10}
long=${4:-100}
here=$(cd "$(dirname "$0")" && pwd)
frozen='2026-01-01 00:00:00'

fail() {
  echo "mclifecycle: FAILED: $*" >&2
  exit 1
}
. "$here/memcheck.sh"
mkdir -p "$work"
work=$(cd "$work" && pwd)

if [ -n "${HOST_PD:-}" ]; then
  read -ra pd_cmd <<<"$HOST_PD"
  pd_cmd+=("$frozen")
else
  pd_cmd=(pd)
fi

# valgrind finds a stripped loader's symbols through its debug link, looked
# up under --extra-debuginfo-path followed by the loader's own folder.
if [ -n "${HOST_ROOT:-}" ]; then
  [ -n "${HOST_DEBUG:-}" ] || fail "HOST_ROOT is set, HOST_DEBUG (its libc6-dbg) is not"
  found=0
  for loader in "$HOST_ROOT"/{usr/,}lib{,64,/*-linux-gnu*}/ld-linux*.so*; do
    [ -f "$loader" ] || continue
    link=$(readelf -p .gnu_debuglink "$loader" 2>/dev/null | sed -n 's/^ *\[ *0\] *//p' | head -1)
    id=$(readelf -n "$loader" | sed -n 's/^ *Build ID: *//p')
    [ -n "$link" ] && [ -n "$id" ] || continue
    debug=$HOST_DEBUG/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [ -f "$debug" ] || fail "no $debug for $loader: HOST_DEBUG is not that root's libc6-dbg"
    for dir in "$(dirname "$loader")" "$(dirname "$(readlink -f "$loader")")"; do
      mkdir -p "$work/debuginfo$dir"
      ln -sf "$debug" "$work/debuginfo$dir/$link"
    done
    found=1
  done
  [ "$found" = 1 ] || fail "no loader with a debug link under $HOST_ROOT"
  MEMCHECK_OPTIONS+=(--extra-debuginfo-path="$work/debuginfo")
fi

# A HOST_PD script execs the Pd it runs: valgrind follows it there, and not
# into the tools that script runs to find the Pd (hosts/run-pd.sh).
MEMCHECK_OPTIONS+=(--trace-children=yes
  --trace-children-skip='*/tr,*/ls,*/sed,*/readelf,*/head,*/awk,*/dirname,*/cat')

# run CYCLES: prints the number of heap blocks in use at exit.
run() {
  local cycles=$1
  local patch="$work/mc-$cycles.pd" log="$work/valgrind-$cycles" console="$work/console-$cycles.log"
  sed "s/moses 600/moses $((4 * cycles))/" "$here/multichannel.pd" >"$patch"
  grep -q "moses $((4 * cycles))" "$patch" || fail "could not set the cycle count"
  TZ=UTC memcheck "$log" "$console" \
    "${pd_cmd[@]}" -batch -nrt -noprefs -nosound -nomidi -stderr -path "$plugins" -open "$patch"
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

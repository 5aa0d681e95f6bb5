#!/usr/bin/env bash
# zelka~ created and deleted many times while DSP runs (lifecycle.pd), with Pd
# under valgrind's memcheck:
#   - no invalid read or write, no use of uninitialised memory, no definitely
#     or indirectly lost block (valgrind's exit status; flext.supp lists the two
#     one-time findings of flext's class registration, with the reasons);
#   - nothing accumulates per object: the heap blocks still in use when Pd
#     exits are the same in number after SHORT cycles as after LONG cycles;
#   - the objects really ran (the level of their summed output) and Pd's
#     console shows nothing but the patch's report.
#   run_lifecycle.sh HOST PLUGIN_DIR WORK_DIR [SHORT LONG]
# HOST: the row of hosts/hosts.tsv whose Pd runs (this machine's).
set -euo pipefail

host=$1
plugins=$(cd "$2" && pwd)
work=$3
short=${4:-20}
long=${5:-1000}
here=$(cd "$(dirname "$0")" && pwd)

[ -e "$plugins/zelka~.pd_linux" ] || { echo "lifecycle: no zelka~.pd_linux in $plugins"; exit 1; }
mkdir -p "$work"

fail() {
  echo "lifecycle: FAILED: $*" >&2
  exit 1
}
. "$here/memcheck.sh"

# run CYCLES: prints the number of heap blocks in use at exit.
run() {
  local cycles=$1
  local patch="$work/lifecycle-$cycles.pd" log="$work/valgrind-$cycles"
  local console="$work/console-$cycles.log"
  sed "s/moses 150/moses $cycles/" "$here/lifecycle.pd" >"$patch"
  grep -q "moses $cycles" "$patch" || fail "could not set the cycle count"
  memcheck "$log" "$console" bash "$here/../../hosts/run-pd.sh" --real-clock --timeout 0 "$host" \
    -path "$plugins" -open "$patch"
  local other
  other=$(grep -v '^lifecycle: \(cycles\|level\) ' "$console" || true)
  [ -z "$other" ] || fail "Pd's console over $cycles cycles: $other"
  grep -qx "lifecycle: cycles $cycles" "$console" || fail "did not finish $cycles cycles"
  local level
  level=$(sed -n 's/^lifecycle: level //p' "$console")
  awk -v l="$level" 'BEGIN { exit !(l > 40) }' || fail "level $level dB: the objects made no sound"
  heap_blocks "$log"
}

blocks_short=$(run "$short")
blocks_long=$(run "$long")
same_heap "$short" "$blocks_short" "$long" "$blocks_long"
echo "lifecycle: $((3 * long)) objects created and deleted under DSP ($long cycles): no memcheck error," \
  "no leak, $blocks_long heap blocks in use at exit as after $short cycles"

#!/usr/bin/env bash
# Builds the two libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build/fuzz/ and runs each for a bounded
# time, starting from the seed corpus in fuzz/corpus/. Any failed check or
# sanitizer report stops the run and fails this script; the crashing input is
# kept in build/fuzz/artifacts/.
#   FUZZ_FILTER_SECONDS  time for the filter target (default 600)
#   FUZZ_LUT_SECONDS     time for the lookup target (default 300)
#   scripts/fuzz.sh --build              builds them only
#   scripts/fuzz.sh TARGET:SECONDS...    runs those (filter, lut) on the build
#                                        already there (the CTest tests do)
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz
jobs=("filter:${FUZZ_FILTER_SECONDS:-600}" "lut:${FUZZ_LUT_SECONDS:-300}")
if [ $# -eq 0 ] || [ "$1" = --build ]; then
  bash scripts/deps.sh
  cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j2 >/dev/null
  [ $# -eq 0 ] || exit 0
else
  jobs=("$@")
fi

mkdir -p "$build/artifacts"
status=0
for job in "${jobs[@]}"; do
  target=${job%%:*}
  seconds=${job#*:}
  work="$build/corpus-work/$target"
  log="$build/$target.log"
  mkdir -p "$work"
  echo "fuzz: $target for ${seconds}s"
  if "$build/${target}_fuzz" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target passed, $runs executions"
  else
    echo "fuzz: $target FAILED, log $log:"
    grep -v '^#[0-9]' "$log" | tail -40
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# The project's whole test run: the CTest suite of the host build, then every
# further suite in scripts/test.d/ in name order. Fails if any suite fails.
set -uo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
run() {
  echo "=== $1"
  if "${@:2}"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "=== FAILED: $1"; fi
}

run "ctest (build/host)" ctest --test-dir build/host --output-on-failure -j2
for suite in scripts/test.d/*.sh; do
  [ -e "$suite" ] || continue
  run "$(basename "$suite" .sh)" bash "$suite"
done

echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

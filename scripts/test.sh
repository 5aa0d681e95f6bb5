#!/usr/bin/env bash
# The project's whole test run: the CTest suite of the host build, then every
# further suite in scripts/test.d/ in name order. Fails if any suite fails.
#   scripts/test.sh            everything (make test)
#   scripts/test.sh --quick    the CTest suite (with the host cases in this
#                              machine's Pd), then the platform suite for
#                              this machine's Pd alone (make check)
set -uo pipefail
cd "$(dirname "$0")/.."
case ${1:-} in
'' | --quick) ;;
*) echo "usage: scripts/test.sh [--quick]" >&2; exit 2 ;;
esac

passed=0
failed=0
run() {
  echo "=== $1"
  if "${@:2}"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "=== FAILED: $1"; fi
}

run "ctest (build/host)" ctest --test-dir build/host --output-on-failure -j2
if [ "${1:-}" = --quick ]; then
  . hosts/hosts.sh
  run "80-platforms (this machine's Pd)" env HOSTS="$(machine_host_names)" bash scripts/test.d/80-platforms.sh
else
  for suite in scripts/test.d/*.sh; do
    [ -e "$suite" ] || continue
    run "$(basename "$suite" .sh)" bash "$suite"
  done
fi

echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

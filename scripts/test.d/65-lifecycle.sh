#!/usr/bin/env bash
# zelka~ objects created and deleted thousands of times by dynamic patching
# while DSP runs, with Pd under valgrind (tests/lifecycle/run_lifecycle.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD:-build/host}
bash tests/lifecycle/run_lifecycle.sh "$build/pd" build/lifecycle

#!/usr/bin/env bash
# Bounded libFuzzer runs of both targets, about a minute in all; any crash or
# failed check fails the suite. `make fuzz` runs them longer.
set -euo pipefail
cd "$(dirname "$0")/../.."
FUZZ_FILTER_SECONDS=${FUZZ_FILTER_SECONDS:-40} FUZZ_LUT_SECONDS=${FUZZ_LUT_SECONDS:-20} \
  bash scripts/fuzz.sh

#!/usr/bin/env bash
# The long soak: 64 zelka~ objects in a running Pd for ten minutes of logical
# time, spread over every pair of sample rate (22050, 48000, 96000) and block
# size (1, 64, 1024), with random numbers at all five number inlets and seed
# and clear at the left one; see tests/soak/run_soak.py for the checks.
# Patches and Pd's console logs stay in build/soak/.
#   SOAK_SECONDS    logical time in all (default 600)
#   SOAK_INSTANCES  objects per patch (default 64)
#   SOAK_SEED       first seed of the generated patches (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build/host}
. hosts/hosts.sh
host=$(machine_host_names | head -1)
python3 tests/soak/run_soak.py --host "$host" --plugin-dir "$build/pd" --work build/soak/runs --self-check
python3 tests/soak/run_soak.py --host "$host" --plugin-dir "$build/pd" --work build/soak/runs \
  --seconds "${SOAK_SECONDS:-600}" --instances "${SOAK_INSTANCES:-64}" --seed "${SOAK_SEED:-1}"

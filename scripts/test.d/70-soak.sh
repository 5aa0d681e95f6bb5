#!/usr/bin/env bash
# A shortened soak in Pd: two minutes of logical time across the nine runs
# (sample rates 22050, 48000, 96000 by block sizes 1, 64, 1024), 64 objects.
# `make soak` runs the full ten minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."
SOAK_SECONDS=${SOAK_SECONDS:-120} bash scripts/soak.sh

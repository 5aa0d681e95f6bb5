#!/usr/bin/env bash
# Cross-builds the two PowerPC objects (build/ppc/deliverables/) from the same
# sources as the host build and runs their tests under qemu-ppc.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}

# The x86-64 side of the filter comparison comes from the host build.
# (Re)configuring keeps the options already in its cache.
if [ -f build/host/CMakeCache.txt ]; then cmake -S . -B build/host >/dev/null
else cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Release >/dev/null; fi
cmake --build build/host --target ppc_filter_reference -j"$jobs"

cmake -S . -B build/ppc -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/ppc/powerpc-linux-gnu.cmake" \
  -DZELKA_HOST_REFERENCE="$PWD/build/host/ppc/ppc_filter_reference"
cmake --build build/ppc -j"$jobs"
file build/ppc/deliverables/NoiseGen.o build/ppc/deliverables/ZelkaProcessing.o

ctest --test-dir build/ppc --output-on-failure -V

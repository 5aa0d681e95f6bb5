#!/usr/bin/env bash
# The steps of the suites that build in folders of their own, one per call
# (tests/suites/CMakeLists.txt makes a CTest test of each):
#   suite.sh ppc-build HOST_REFERENCE   the PowerPC objects cross-built in build/ppc
#                                       (HOST_REFERENCE: the host build's ppc_filter_reference)
#   suite.sh ppc TEST                   one test of build/ppc's CTest list, under qemu-ppc
#   suite.sh asan-build                 the project with the sanitizers in build/asan
#   suite.sh asan-ctest                 build/asan's CTest list, but the tests that start a Pd
#                                       (label pd: an instrumented plug-in cannot load into pd)
set -euo pipefail
cd "$(dirname "$0")/../.."
. targets/targets.sh
jobs=${JOBS:-2}
case ${1:-} in
ppc-build)
    build_in build/ppc ppc -DCMAKE_TOOLCHAIN_FILE="$PWD/ppc/powerpc-linux-gnu.cmake" -DZELKA_HOST_REFERENCE="$2"
    file build/ppc/deliverables/NoiseGen.o build/ppc/deliverables/ZelkaProcessing.o
    ;;
ppc)
    ctest --test-dir build/ppc --output-on-failure -V -R "^$2\$"
    ;;
asan-build)
    build_in build/asan asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELKA_SANITIZE=ON
    ;;
asan-ctest)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir build/asan --output-on-failure -j"$jobs" -LE '^pd$'
    ;;
*)
    echo "usage: suite.sh ppc-build HOST_REFERENCE | ppc TEST | asan-build | asan-ctest" >&2
    exit 2
    ;;
esac

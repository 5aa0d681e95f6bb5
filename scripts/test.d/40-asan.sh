#!/usr/bin/env bash
# The CTest suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (ZELKA_SANITIZE: every report aborts the test that caused it) in build/asan/.
# Tests that load the plug-in into a running Pd carry the label "pd" and are
# left out here: an instrumented plug-in cannot load into the uninstrumented
# pd binary. The plug-in's life cycle in Pd is checked under valgrind instead
# (scripts/test.d/65-lifecycle.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELKA_SANITIZE=ON >/dev/null
cmake --build "$build" -j2 >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j2 -LE '^pd$'

#!/usr/bin/env bash
# The CTest suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (ZELKA_SANITIZE: every report aborts the test that caused it) in build/asan/.
# Tests that load the plug-in into a running Pd carry the label "pd" and are
# left out of that run: an instrumented plug-in cannot load into the
# uninstrumented pd binary by itself. Some host cases then run in this
# machine's Pd with the sanitizer runtimes preloaded, so that the instrumented
# plug-in loads into it and every message of the refusals table, flext's own
# selectors included, is checked for reads outside an array. The plug-in's
# life cycle in Pd is checked under valgrind (scripts/test.d/65-lifecycle.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."

build=build/asan
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELKA_SANITIZE=ON >/dev/null
cmake --build "$build" -j2 >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j2 -LE '^pd$'

# libfaketime first: preloaded after the sanitizer runtime, its clock hooks
# hang the runtime's start; the runtime then must not insist on coming first.
faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 | head -1)
runtimes="$faketime_lib $(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
cat >"$build/pd-sanitized.sh" <<EOF
#!/bin/sh
# pd with the sanitizer runtimes preloaded and the clock frozen at \$1.
frozen=\$1
shift
exec env FAKETIME="\$frozen" LD_PRELOAD="$runtimes" \\
    ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:verify_asan_link_order=0 pd "\$@"
EOF
for case_name in messages dsp_message schedule args; do
    HOST_PD="sh $PWD/$build/pd-sanitized.sh" bash tests/host/host_test.sh "$case_name" "$build/pd" \
        "$build/tests/host/plugins" "$build/tests/host/zelka_replay" "$build/tests/host/sanitized-$case_name" \
        >"$build/sanitized-$case_name.log" 2>&1 ||
        { tail -40 "$build/sanitized-$case_name.log"; echo "asan: host case $case_name failed"; exit 1; }
    echo "asan: host case $case_name in Pd with the sanitizer runtimes: passed"
done

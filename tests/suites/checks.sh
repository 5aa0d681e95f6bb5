# The verdicts of the suites that run several checks in one test (ux.sh,
# macos.sh), sourced by them: each check prints "ok   WHAT" or "FAIL WHAT",
# and the test fails at its end when any did ([ "$failures" -eq 0 ]).
#
#   check WHAT COMMAND...     runs COMMAND, counts a failure
#   rejects WHAT COMMAND...   a check run on a deliberately broken file: it must
#                             fail (its first line is shown), or that counts
#                             as a failure; the output goes to $work/control.log
#   logged LOG COMMAND...     COMMAND's output into LOG, its last 40 lines shown
#                             on failure
failures=0
check() {
    if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}
rejects() {
    if "${@:2}" >"$work/control.log" 2>&1; then
        echo "FAIL control: $1 passed"; failures=$((failures + 1))
    else
        echo "ok   control: $1 ($(head -1 "$work/control.log" | sed 's/^ *//'))"
    fi
}
logged() {
    "${@:2}" >"$1" 2>&1 || { sed 's/^/    /' "$1" | tail -40; false; }
}

# What the life-cycle runs share, sourced by run_lifecycle.sh and
# run_multichannel.sh: Pd under valgrind's memcheck, and the verdict on the
# heap blocks still in use at exit. The sourcing script defines fail.
#
#   memcheck LOG CONSOLE COMMAND...   runs COMMAND under memcheck, its log in
#       LOG.PID (one file per process it follows), Pd's console in CONSOLE;
#       fails unless memcheck found no error and no definitely or indirectly
#       lost block (tests/lifecycle/flext.supp lists flext's one-time
#       findings). MEMCHECK_OPTIONS (an array) adds valgrind options.
#       COMMAND is hosts/run-pd.sh, which execs the Pd it runs: valgrind
#       follows it there, and not into the tools that script runs to find
#       the Pd.
#   heap_blocks LOG      the number of heap blocks in use at exit of Pd
#   same_heap SHORT BLOCKS_SHORT LONG BLOCKS_LONG
#       fails unless as many blocks were in use after LONG cycles as after
#       SHORT: nothing accumulates per object
MEMCHECK_OPTIONS=(--trace-children=yes
  --trace-children-skip='*/tr,*/ls,*/sed,*/readelf,*/head,*/awk,*/dirname,*/cat')

memcheck() {
  local log=$1 console=$2 status=0
  shift 2
  command -v valgrind >/dev/null || fail "valgrind is not installed"
  rm -f "$log".*
  timeout 600 valgrind --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    --suppressions="$(dirname "${BASH_SOURCE[0]}")/flext.supp" --num-callers=40 \
    ${MEMCHECK_OPTIONS[@]+"${MEMCHECK_OPTIONS[@]}"} --log-file="$log.%p" \
    "$@" </dev/null 2>"$console" || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log".* | grep -v '^==[0-9]*== *$' | tail -80 >&2
    fail "valgrind reported errors (status $status, logs $log.*)"
  fi
}

heap_blocks() {
  # The log of Pd itself: the processes that bash forks on the way to Pd
  # (run-pd.sh's command substitutions) write logs of their own, under
  # bash's command line.
  local log pd_logs=()
  for log in "$1".*; do
    grep -q '^==[0-9]*== Command: bash ' "$log" || pd_logs+=("$log")
  done
  [ ${#pd_logs[@]} -eq 1 ] || fail "${#pd_logs[@]} valgrind logs of Pd itself ($1.*), not one"
  sed -n 's/.*in use at exit: [0-9,]* bytes in \([0-9,]*\) blocks.*/\1/p' "${pd_logs[0]}" | tr -d , | tail -1
}

same_heap() {
  [ -n "$2" ] && [ -n "$4" ] || fail "no heap summary in the valgrind logs"
  [ "$4" -eq "$2" ] ||
    fail "heap blocks in use at exit grow with the cycles: $2 after $1, $4 after $3"
}

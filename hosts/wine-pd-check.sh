#!/usr/bin/env bash
# Shows that the Windows Pd of windows-pd.sh runs headless under wine
# (wine-pd.sh) and computes what Linux Pd computes.
#   wine-pd-check.sh NAME
# NAME is a row of hosts.tsv that runs under wine (windows-amd64). Builds its
# Pd first when needed (windows-pd.sh), works in its folder's check/, and
# checks that:
#   - a Windows program run by wine-pd.sh sees the frozen clock in time() and
#     GetSystemTimeAsFileTime;
#   - a crashing Windows program ends at once with a non-zero status;
#   - a patch ([noise~] into [tabwrite~], soundfiler write -bytes 4 to a path
#     beside the patch and to an absolute Unix path, an abstraction found
#     through -path) ends itself with "; pd quit" and status 0, and writes WAV
#     files identical bit for bit to Linux Pd's, with the same console lines;
#   - a second run with the wineserver already up does the same.
# Ends with "N passed, N failed" and the times taken.
set -euo pipefail

die() {
  echo "wine-pd-check: $*" >&2
  exit 1
}
[ $# -eq 1 ] && [ -n "$1" ] || die "usage: wine-pd-check.sh NAME"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/hosts.sh"
host_facts "$1"
[ "$HOST_RUNNER" = wine ] || die "$1 does not run under wine"
host=$HOST_NAME
machine=$(machine_host_names | head -1)
mkdir -p "$HOST_DIR"
dest=$HOST_DIR
command -v pd >/dev/null || die "Linux Pd (pd) is missing (scripts/deps.sh installs it)"
command -v faketime >/dev/null || die "faketime is missing (scripts/deps.sh installs it)"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f s", b - a }'; }

t0=$(now)
"$here/windows-pd.sh" "$dest"
build_time=$(since "$t0")

work=$dest/check
rm -rf "$work"
mkdir -p "$work/abs" "$work/linux" "$work/windows"
cd "$work"

passed=0
failed=0
pass() {
  echo "ok: $*"
  passed=$((passed + 1))
}
fail() {
  echo "FAILED: $*"
  failed=$((failed + 1))
}

frozen=$ZELKA_FROZEN_CLOCK
T=$(TZ=UTC date -d "$frozen" +%s)

# --- The clock a Windows program sees -----------------------------------------
cat >clock.c <<'EOF'
#include <stdio.h>
#include <time.h>
#include <windows.h>
int main(void)
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    unsigned long long t = ((unsigned long long)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
    printf("%lld %lld\n", (long long)time(NULL), (long long)(t / 10000000ULL - 11644473600ULL));
    return 0;
}
EOF
cat >crash.c <<'EOF'
int main(void)
{
    volatile int *p = 0;
    *p = 1;
    return 0;
}
EOF
x86_64-w64-mingw32-gcc-posix -O2 -o clock.exe clock.c
x86_64-w64-mingw32-gcc-posix -O0 -o crash.exe crash.c

# Cold: no wineserver for the prefix yet (the prefix is made on first use).
"$here/wine-pd.sh" --stop "$dest"
t0=$(now)
clock=$("$here/wine-pd.sh" --run "$dest" clock.exe) || true
first_time=$(since "$t0")
if [ "$clock" = "$T $T" ]; then
  pass "time() and GetSystemTimeAsFileTime() under wine-pd.sh give $T ($frozen UTC)"
else
  fail "the Windows clock reads '$clock', not '$T $T'"
fi
clock=$(WINEPD_FAKETIME='' "$here/wine-pd.sh" --run "$dest" clock.exe) || true
if [[ ${clock% *} =~ ^[0-9]+$ ]] && [ "${clock% *}" -gt "$T" ]; then
  pass "WINEPD_FAKETIME= leaves the real clock (${clock% *})"
else
  fail "WINEPD_FAKETIME= still reads '$clock'"
fi
t0=$(now)
set +e
"$here/wine-pd.sh" --run "$dest" crash.exe 2>crash.log
status=$?
set -e
if [ "$status" -ne 0 ] && [ "$status" -ne 124 ]; then
  pass "a crashing program ends with status $status in $(since "$t0")"
else
  fail "a crashing program ended with status $status"
fi

# --- The patch ------------------------------------------------------------------
# noise~ is integer arithmetic: every build of Pd gives the same samples.
# $1: where the absolute write goes.
write_patch() {
  cat <<EOF
#N canvas 0 50 600 400 12;
#X obj 10 10 loadbang;
#X obj 10 40 t b b;
#X msg 120 40 \; pd dsp 1;
#X obj 250 10 noise~;
#X obj 250 100 tabwrite~ noise;
#X obj 400 10 table noise 44100;
#X obj 10 100 delay 1100;
#X obj 10 130 t b b b;
#X msg 10 170 write -bytes 4 noise.wav noise;
#X msg 10 200 write -bytes 4 $1 noise;
#X obj 10 240 soundfiler;
#X obj 10 270 print written;
#X msg 250 170 \; pd quit;
#X obj 400 100 helloabs;
#X connect 0 0 1 0;
#X connect 1 0 4 0;
#X connect 1 0 6 0;
#X connect 1 1 2 0;
#X connect 3 0 4 0;
#X connect 6 0 7 0;
#X connect 7 0 12 0;
#X connect 7 1 9 0;
#X connect 7 2 8 0;
#X connect 8 0 10 0;
#X connect 9 0 10 0;
#X connect 10 0 11 0;
EOF
}
cat >abs/helloabs.pd <<'EOF'
#N canvas 0 50 300 200 12;
#X obj 10 10 loadbang;
#X msg 10 40 found through -path;
#X obj 10 70 print helloabs;
#X connect 0 0 1 0;
#X connect 1 0 2 0;
EOF
write_patch "$work/linux/absolute.wav" >linux/noise.pd
write_patch "$work/windows/absolute.wav" >windows/noise.pd

set +e
bash "$here/run-pd.sh" --timeout 60 "$machine" -path "$work/abs" -open "$work/linux/noise.pd" \
  >linux/stdout 2>linux/console
status=$?
set -e
[ "$status" -eq 0 ] || die "Linux Pd ended with status $status: $(cat linux/console)"

# windows_run NAME: runs windows/noise.pd, console in windows/NAME.console.
windows_run() {
  local name=$1 status t0
  rm -f windows/*.wav
  t0=$(now)
  set +e
  bash "$here/run-pd.sh" "$host" -path "$work/abs" -open "$work/windows/noise.pd" \
    >"windows/$name.stdout" 2>"windows/$name.console"
  status=$?
  set -e
  run_time=$(since "$t0")
  if [ "$status" -eq 0 ]; then
    pass "$name run: Windows Pd quit itself with status 0 in $run_time"
  else
    fail "$name run: Windows Pd ended with status $status: $(cat "windows/$name.console")"
  fi
  for f in noise.wav absolute.wav; do
    if [ ! -f "windows/$f" ]; then
      fail "$name run: Windows Pd wrote no $f"
    elif cmp -s "linux/$f" "windows/$f"; then
      pass "$name run: $f ($(stat -c %s "windows/$f") bytes) is identical to Linux Pd's"
    else
      fail "$name run: $f differs from Linux Pd's"
    fi
  done
  if grep -q $'\r' "windows/$name.console" "windows/$name.stdout"; then
    fail "$name run: the console still has CRs"
  elif diff <(sed "s|$work/linux/|DIR/|" linux/console) \
    <(sed "s|$work/windows/|DIR/|" "windows/$name.console") >/dev/null; then
    pass "$name run: the console lines are Linux Pd's ($(wc -l <"windows/$name.console") lines, no CR)"
  else
    fail "$name run: the console differs from Linux Pd's:"
    diff <(sed "s|$work/linux/|DIR/|" linux/console) \
      <(sed "s|$work/windows/|DIR/|" "windows/$name.console") || true
  fi
}

"$here/wine-pd.sh" --stop "$dest"
windows_run cold
cold_time=$run_time
windows_run warm
warm_time=$run_time

echo "times: windows-pd.sh $build_time, first wine program (makes the prefix if new) $first_time, Pd run with a cold wineserver $cold_time, with a warm one $warm_time"
echo "wine-pd-check: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

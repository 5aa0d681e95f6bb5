#!/usr/bin/env bash
# Runs the Windows Pd that windows-pd.sh built, headless, under wine.
#   wine-pd.sh DEST [--frozen FROZEN] [--timeout SECONDS] [PD ARGS...]
#       runs  wine DEST/bin/pd.com PD ARGS... (hosts/run-pd.sh gives it the
#       flags of a headless Pd)
#   wine-pd.sh --run DEST [--frozen FROZEN] [--timeout SECONDS] PROGRAM [ARGS...]
#       runs any Windows program (PROGRAM.exe) the same way
#   --frozen FROZEN sets the clock as WINEPD_FAKETIME does ('' for the real one),
#   --timeout as WINEPD_TIMEOUT does.
#   wine-pd.sh --desktop DEST EXE
#       makes the prefix if it is not there and puts EXE into it as the
#       desktop holder, wine-pd-desktop.exe (hosts/wine-pd-desktop.c, which
#       the host build compiles with mingw-w64)
#   wine-pd.sh --stop DEST
#       stops the wineserver of DEST's prefix and every Wine program in it
#       (call it when no run is going on)
#
# Exit status: the program's (its low 8 bits; a crash gives the exception
# code's low byte, 5 for an access violation, at once: no debugger waits), or
# 124 when it did not end within WINEPD_TIMEOUT.
# Output: the program's stdout and stderr, each on its own stream, with the
# CRs of Windows' CR LF line ends removed (WINEPD_CRLF=1 keeps them).
# Absolute Unix paths given to -path, -open and -helppath become Z:/... paths.
# Unix paths inside patches (e.g. "write /tmp/x.wav a" to soundfiler) work as
# long as the current folder is outside the prefix: Windows resolves them on
# the current drive, which is then Z:, wine's drive for /.
#
# Environment:
#   WINEPD_PREFIX    wine prefix, made on first use (default DEST/wine)
#   WINEPD_FAKETIME  the program's frozen clock, as libfaketime's FAKETIME,
#                    in UTC (default '2026-01-01 00:00:00'); empty: the real clock
#   WINEPD_TIMEOUT   seconds before the program is stopped (default 120)
#   WINEPD_LINGER    seconds a run keeps wine ready for the next one
#                    (default 60): a small program holds wine's desktop that
#                    long after it is started, and the wineserver stays that
#                    long after the last Wine program ends; 0: neither
#   WINEPD_CRLF      1: leave the CRs in the output
#
# Files: the prefix (with wine-pd-desktop.exe, the desktop holder, when
# --desktop put it there), PREFIX.lock and PREFIX.hold (locks),
# PREFIX.desktop (there once the desktop is) and PREFIX.log (the log of making
# the prefix).
#
# The wineserver and wine's boot run on the real clock: a wineserver on a
# frozen clock never lets its programs exit. Only the program itself runs
# under faketime, and FAKETIME_SKIP_CMDS keeps the clock of any wineserver it
# would start real.
set -euo pipefail

die() {
  echo "wine-pd: $*" >&2
  exit 1
}
usage() {
  die "usage: wine-pd.sh DEST [--frozen FROZEN] [--timeout SECONDS] [PD ARGS...] | --run DEST [--frozen FROZEN] [--timeout SECONDS] PROGRAM [ARGS...] | --desktop DEST EXE | --stop DEST"
}

mode=pd
case ${1:-} in
--run) mode=run; shift ;;
--stop) mode=stop; shift ;;
--desktop) mode=desktop; shift ;;
-*|"") usage ;;
esac
[ $# -ge 1 ] && [ -n "$1" ] || usage
[ -d "$1" ] || die "$1 is not a folder (build it with hosts/windows-pd.sh)"
dest=$(cd "$1" && pwd)
shift

for tool in wine wineserver flock timeout; do
  command -v "$tool" >/dev/null || die "$tool is missing (scripts/deps.sh installs it)"
done

export WINEPREFIX=${WINEPD_PREFIX:-$dest/wine}
export WINEARCH=win64 WINEDEBUG=-all
# No mono or gecko installers, no menu entries, no sound drivers (and so no
# ALSA messages), no windows: nothing wants a display.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe,winealsa.drv,winepulse.drv,wineoss.drv="
unset DISPLAY WAYLAND_DISPLAY
linger=${WINEPD_LINGER:-60}
limit=${WINEPD_TIMEOUT:-120}
frozen=${WINEPD_FAKETIME-2026-01-01 00:00:00}
[[ $linger =~ ^[0-9]+$ ]] || die "WINEPD_LINGER must be a number of seconds, not '$linger'"
[[ $limit =~ ^[0-9]+$ ]] || die "WINEPD_TIMEOUT must be a number of seconds, not '$limit'"

while [ "${1:-}" = --frozen ] || [ "${1:-}" = --timeout ]; do
  [ $# -ge 2 ] || usage
  case $1 in
  --frozen) frozen=$2 ;;
  --timeout) limit=$2 ;;
  esac
  shift 2
done
[[ $limit =~ ^[0-9]+$ ]] || die "the timeout must be a number of seconds, not '$limit'"

if [ "$mode" = stop ]; then
  [ -d "$WINEPREFIX" ] || exit 0
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  exit 0
fi

if [ "$mode" = pd ]; then
  program=$dest/bin/pd.com
  [ -f "$program" ] || die "$program is missing (build it with hosts/windows-pd.sh $dest)"
elif [ "$mode" = desktop ]; then
  [ $# -eq 1 ] && [ -f "$1" ] || usage
  holder=$1
else
  [ $# -ge 1 ] || usage
  program=$1
  shift
  [ -f "$program" ] || die "$program does not exist"
fi

# --- The prefix, made once on the real clock --------------------------------
ready=$WINEPREFIX/.wine-pd-ready
if [ ! -f "$ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if [ ! -f "$ready" ]; then
    # A prefix without the mark was left half made: start it again.
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$WINEPREFIX"
    wine wineboot --init </dev/null >"$WINEPREFIX.log" 2>&1 ||
      die "wine could not make the prefix $WINEPREFIX (see $WINEPREFIX.log)"
    # The null display driver: no X, and no errors about one. No sound
    # driver. No debugger: a program that crashes ends at once with the
    # exception's low byte as status (5 for an access violation) instead of
    # waiting in winedbg.
    for setting in 'HKCU\Software\Wine\Drivers|Graphics|null' \
      'HKCU\Software\Wine\Drivers|Audio|' \
      'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug|Debugger|'; do
      IFS='|' read -r key name value <<<"$setting"
      wine reg add "$key" /v "$name" /d "$value" /f </dev/null >>"$WINEPREFIX.log" 2>&1 ||
        die "wine could not set $key\\$name in $WINEPREFIX (see $WINEPREFIX.log)"
    done
    # The registry reaches the disk when the wineserver ends.
    wineserver -w >/dev/null 2>&1 || true
    [ "$(readlink "$WINEPREFIX/dosdevices/z:")" = / ] ||
      die "the prefix $WINEPREFIX has no Z: drive for /"
    touch "$ready"
  fi
  exec 9>&-
fi

if [ "$mode" = desktop ]; then
  cp "$holder" "$WINEPREFIX/wine-pd-desktop.exe.$$" && mv "$WINEPREFIX/wine-pd-desktop.exe.$$" "$WINEPREFIX/wine-pd-desktop.exe"
  exit 0
fi

case $PWD/ in
"$WINEPREFIX"/*) die "run from a folder outside the wine prefix $WINEPREFIX (Unix paths would land on its C: drive)" ;;
esac

# --- A wineserver and wine's boot on the real clock --------------------------
# wineserver -p exits 0 when it starts a server and 2 when one already runs.
set +e
wineserver -p"$linger" </dev/null >/dev/null 2>&1
status=$?
set -e
case $status in
0) wine wineboot </dev/null >/dev/null 2>&1 || die "wine's boot failed in $WINEPREFIX" ;;
2) ;;
*) die "wineserver did not start (status $status) for $WINEPREFIX" ;;
esac
# A program that uses user32 (Pd does, through winmm) starts wine's desktop
# process when there is none and waits for it, and the desktop closes a second
# after its last program: about 1.2 s a run. Worse, the desktop process gets
# the standard handles of the program that started it, so a pipe reading Pd's
# output stays open as long as the desktop lives. A small program, started
# here with no such handles and on the real clock, starts the desktop and
# holds it for WINEPD_LINGER seconds; Pd waits until it is there. Without it
# (wine-pd.sh --desktop puts it into the prefix) every run pays the desktop's
# start and end.
hold=$WINEPREFIX/wine-pd-desktop.exe
desktop=$WINEPREFIX.desktop
if [ -f "$hold" ] && [ "$linger" -gt 0 ]; then
  exec 9>"$WINEPREFIX.lock"
  flock 9
  if flock -n "$WINEPREFIX.hold" true; then
    rm -f "$desktop"
    (setsid flock -n "$WINEPREFIX.hold" wine "$hold" "$linger" "Z:$desktop" \
      </dev/null >/dev/null 2>&1 9>&- &)
  fi
  for ((i = 0; i < 300; i++)); do
    [ -f "$desktop" ] && break
    sleep 0.05
  done
  exec 9>&-
fi

# --- The program ---------------------------------------------------------------
# Absolute Unix paths given to Pd's path options become Z: paths.
args=()
if [ "$mode" = pd ]; then
  previous=""
  for a in "$@"; do
    case $previous in
    -path|-open|-helppath)
      if [[ $a == /* ]]; then a=Z:$a; fi ;;
    esac
    args+=("$a")
    previous=$a
  done
else
  args=("$@")
fi

cmd=(timeout -k 5 "$limit")
if [ -n "$frozen" ]; then
  command -v faketime >/dev/null || die "faketime is missing (scripts/deps.sh installs it)"
  cmd+=(env TZ=UTC "FAKETIME_SKIP_CMDS=wineserver,wineserver64" faketime -f "$frozen")
fi
cmd+=(wine "$program" "${args[@]}")

set +e
if [ "${WINEPD_CRLF:-0}" = 1 ]; then
  "${cmd[@]}"
  status=$?
else
  # stdout and stderr each through their own filter, kept until the program
  # ends. On a loaded machine wine now and then gives up before the program
  # starts and exits 1 having printed nothing (the program never reached the
  # wineserver); neither Pd nor our test programs end so, so such a run is
  # made once more, noted in the prefix's log.
  out=$(mktemp) err=$(mktemp)
  trap 'rm -f "$out" "$err"' EXIT
  for attempt in 1 2; do
    "${cmd[@]}" 2>"$err" | tr -d '\r' >"$out"
    status=${PIPESTATUS[0]}
    if [ "$attempt" = 1 ] && [ "$status" -eq 1 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
      echo "wine-pd: $(date -u +%FT%TZ) $(basename "$program") ended with status 1 before it printed anything; run again" >>"$WINEPREFIX.log"
      continue
    fi
    break
  done
  tr -d '\r' <"$err" >&2
  cat "$out"
fi
set -e
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  echo "wine-pd: $(basename "$program") did not end within $limit s" >&2
  exit 124
fi
exit "$status"

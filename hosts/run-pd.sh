#!/usr/bin/env bash
# Runs the Pd of a host row (hosts.tsv) headless, the one way every test
# starts a Pd:
#   hosts/run-pd.sh [--real-clock | --frozen TIME] [--timeout SECONDS] [--sanitizers] [--gui] NAME [PD ARGS...]
# NAME is a row of hosts.tsv (sid-amd64-64, ...) or a target (arm64: its first
# row). Pd gets -nrt -noprefs -nosound -nomidi -stderr, and -batch unless PD
# ARGS hold -nogui (Pd's scheduler then waits for the clock) or --gui is given
# (Pd then talks to a GUI, one already listening at -guiport PORT, say); Pd's console goes
# to stderr (under wine with CR LF line ends made plain LF).
#
# The clock is frozen at 2026-01-01 00:00:00 UTC, so that the noise seeds are
# known, unless --real-clock; --frozen TIME sets libfaketime's FAKETIME
# ('@2026-01-01 00:00:00' starts the clock there and lets it run). The frozen
# clock is the libfaketime of the Pd's own root, preloaded into Pd alone.
# --timeout: Pd is stopped after SECONDS (default 300; 0: never, for a Pd under
# valgrind, which follows this script's exec into Pd). --sanitizers (this
# machine's Pd only): the AddressSanitizer and UndefinedBehaviorSanitizer
# runtimes preloaded, so that a sanitizer build of the plug-in loads.
#
# How the Pd runs is the row's: this machine's pd; a Debian Pd with its own
# root's dynamic loader and libraries; one of another architecture under
# qemu-user with -L; Windows Pd under wine (wine-pd.sh); this machine's pd
# with the exp and log that glibc picks on an x86-64 processor without FMA
# (Intel before Haswell, some low-power chips: the tunable hides FMA and AVX2
# from glibc's choice) and the plug-in's lanes of such a processor. The Pd
# must have been prepared (prepare-pd.sh NAME).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/hosts.sh"
usage() {
    echo "usage: run-pd.sh [--real-clock | --frozen TIME] [--timeout SECONDS] [--sanitizers] [--gui] NAME [PD ARGS...]" >&2
    exit 2
}
frozen=$ZELKA_FROZEN_CLOCK
limit=300
sanitizers=0
gui=0
while [ $# -gt 0 ]; do
    case $1 in
    --real-clock) frozen=""; shift ;;
    --frozen) [ $# -ge 2 ] || usage; frozen=$2; shift 2 ;;
    --timeout) [ $# -ge 2 ] && [[ $2 =~ ^[0-9]+$ ]] || usage; limit=$2; shift 2 ;;
    --sanitizers) sanitizers=1; shift ;;
    --gui) gui=1; shift ;;
    -*) usage ;;
    *) break ;;
    esac
done
[ $# -ge 1 ] || usage
host_facts "$1"
shift
root=$HOST_DIR/root
pd=$root/$HOST_PROGRAM
flags=(-nrt -noprefs -nosound -nomidi -stderr)
case " $* " in
*" -nogui "*) ;;
*) [ "$gui" = 1 ] || flags=(-batch "${flags[@]}") ;;
esac
stop=()
[ "$limit" -gt 0 ] && stop=(timeout -k 10 "$limit")
[ "$sanitizers" = 0 ] || [ "$HOST_RUNNER" = machine ] || [ "$HOST_RUNNER" = nofma ] ||
    { echo "run-pd: --sanitizers is for this machine's Pd, not $HOST_NAME ($HOST_RUNNER)" >&2; exit 2; }
export TZ=UTC
case $HOST_RUNNER in
loader | qemu)
    [ -x "$pd" ] || { echo "run-pd: no Pd in $root (hosts/prepare-pd.sh $HOST_NAME)" >&2; exit 1; }
    faketime_lib=$(cd "$root" && ls -d usr/lib/*/faketime/libfaketime.so.1 | head -1)
    ;;
esac
case $HOST_RUNNER in
nofma)
    export GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA ZELKA_LANES=${ZELKA_LANES:-2}
    ;;
esac
case $HOST_RUNNER in
machine | nofma)
    command -v pd >/dev/null || { echo "run-pd: no pd on this machine (scripts/deps.sh installs it)" >&2; exit 1; }
    preload=()
    if [ -n "$frozen" ]; then
        faketime_lib=$(ls /usr/lib/*/faketime/libfaketime.so.1 | head -1)
        preload=("$faketime_lib")
        export FAKETIME=$frozen
    fi
    if [ "$sanitizers" = 1 ]; then
        # libfaketime first: preloaded after the sanitizer runtime, its clock
        # hooks hang the runtime's start; the runtime then must not insist on
        # coming first. Leaks are the sanitizer build's CTest tests' to find:
        # Pd itself exits without freeing.
        preload+=("$(gcc -print-file-name=libasan.so)" "$(gcc -print-file-name=libubsan.so)")
        export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:verify_asan_link_order=0
    fi
    [ ${#preload[@]} -eq 0 ] || export LD_PRELOAD="${preload[*]}"
    exec ${stop[@]+"${stop[@]}"} pd "${flags[@]}" "$@"
    ;;
loader)
    interp=$(readelf -l "$pd" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
    # Merged /usr has its libraries in usr/lib only (lib links to it), an
    # older root in lib too.
    libdirs=$(cd "$root" && ls -d usr/lib/*-linux-gnu* | sed "s|^|$root/|" | tr '\n' ':')
    [ -L "$root/lib" ] || libdirs=$libdirs$(cd "$root" && ls -d lib/*-linux-gnu* | sed "s|^|$root/|" | tr '\n' ':')
    preload=()
    [ -n "$frozen" ] && preload=(--preload "$root/$faketime_lib")
    export FAKETIME=$frozen
    exec ${stop[@]+"${stop[@]}"} "$root$interp" --library-path "${libdirs%:}" ${preload[@]+"${preload[@]}"} \
        "$pd" "${flags[@]}" "$@"
    ;;
qemu)
    preload=()
    [ -n "$frozen" ] && preload=(-E "LD_PRELOAD=/$faketime_lib" -E "FAKETIME=$frozen")
    exec ${stop[@]+"${stop[@]}"} "$QEMU" -L "$root" ${preload[@]+"${preload[@]}"} -E TZ=UTC "$pd" "${flags[@]}" "$@"
    ;;
wine)
    [ "$limit" -gt 0 ] || limit=86400
    exec bash "$here/wine-pd.sh" "$HOST_DIR" --frozen "$frozen" --timeout "$limit" "${flags[@]}" "$@"
    ;;
*)
    echo "run-pd: $HOST_NAME runs '$HOST_RUNNER', which is not machine, nofma, loader, qemu or wine" >&2
    exit 1
    ;;
esac

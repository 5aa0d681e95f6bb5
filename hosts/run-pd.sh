#!/usr/bin/env bash
# Runs the Pd of a host row (hosts.tsv) with the clock frozen at FROZEN (UTC,
# e.g. '2026-01-01 00:00:00') so that the noise seeds are known, and -nrt:
#   hosts/run-pd.sh NAME FROZEN [PD ARGS...]
# NAME is a row of hosts.tsv (sid-amd64-64, ...) or a target (arm64: its first
# row). FROZEN is libfaketime's FAKETIME ('@2026-01-01 00:00:00' starts the
# clock there and lets it run); '' leaves the real clock.
# How the Pd runs is the row's: this machine's pd; a Debian Pd with its own
# root's dynamic loader and libraries; one of another architecture under
# qemu-user with -L; Windows Pd under wine (wine-pd.sh); this machine's pd
# with the exp and log that glibc picks on an x86-64 processor without FMA
# (Intel before Haswell, some low-power chips: the tunable hides FMA and AVX2
# from glibc's choice) and the plug-in's lanes of such a processor. The frozen clock is
# the libfaketime of the Pd's own root, preloaded into Pd alone. Pd's console
# goes to stderr (under wine with CR LF line ends made plain LF). The Pd must
# have been prepared (prepare-pd.sh NAME).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/hosts.sh"
[ $# -ge 2 ] || { echo "usage: run-pd.sh NAME FROZEN [PD ARGS...]" >&2; exit 2; }
host_facts "$1"
frozen=$2
shift 2
root=$HOST_DIR/root
pd=$root/$HOST_PROGRAM
case $HOST_RUNNER in
loader | qemu)
    [ -x "$pd" ] || { echo "run-pd: no Pd in $root (hosts/prepare-pd.sh $HOST_NAME)" >&2; exit 1; }
    faketime_lib=$(cd "$root" && ls -d usr/lib/*/faketime/libfaketime.so.1 | head -1)
    ;;
esac
case $HOST_RUNNER in
machine)
    command -v pd >/dev/null || { echo "run-pd: no pd on this machine (scripts/deps.sh installs it)" >&2; exit 1; }
    if [ -n "$frozen" ]; then exec env TZ=UTC faketime -f "$frozen" pd -nrt "$@"; fi
    exec env TZ=UTC pd -nrt "$@"
    ;;
nofma)
    command -v pd >/dev/null || { echo "run-pd: no pd on this machine (scripts/deps.sh installs it)" >&2; exit 1; }
    without_fma=(GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA ZELKA_LANES="${ZELKA_LANES:-2}")
    if [ -n "$frozen" ]; then exec env TZ=UTC "${without_fma[@]}" faketime -f "$frozen" pd -nrt "$@"; fi
    exec env TZ=UTC "${without_fma[@]}" pd -nrt "$@"
    ;;
loader)
    interp=$(readelf -l "$pd" | sed -n 's/.*Requesting program interpreter: \(.*\)]/\1/p')
    # Merged /usr has its libraries in usr/lib only (lib links to it), an
    # older root in lib too.
    libdirs=$(cd "$root" && ls -d usr/lib/*-linux-gnu* | sed "s|^|$root/|" | tr '\n' ':')
    [ -L "$root/lib" ] || libdirs=$libdirs$(cd "$root" && ls -d lib/*-linux-gnu* | sed "s|^|$root/|" | tr '\n' ':')
    preload=()
    [ -n "$frozen" ] && preload=(--preload "$root/$faketime_lib")
    exec env TZ=UTC FAKETIME="$frozen" "$root$interp" --library-path "${libdirs%:}" "${preload[@]}" "$pd" -nrt "$@"
    ;;
qemu)
    preload=()
    [ -n "$frozen" ] && preload=(-E "LD_PRELOAD=/$faketime_lib" -E "FAKETIME=$frozen")
    exec env TZ=UTC "$QEMU" -L "$root" "${preload[@]}" -E TZ=UTC "$pd" -nrt "$@"
    ;;
wine)
    exec bash "$here/wine-pd.sh" "$HOST_DIR" --frozen "$frozen" "$@"
    ;;
*)
    echo "run-pd: $HOST_NAME runs '$HOST_RUNNER', which is not machine, nofma, loader, qemu or wine" >&2
    exit 1
    ;;
esac

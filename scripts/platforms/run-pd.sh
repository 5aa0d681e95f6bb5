#!/usr/bin/env bash
# Runs a target platform's own Pd headless, with the clock frozen at FROZEN
# (UTC, e.g. '2026-01-01 00:00:00') so that the noise seeds are known:
#   scripts/platforms/run-pd.sh TARGET FROZEN [PD ARGS...]
# TARGET arm64 or armv7: Debian's Pd of that architecture under qemu-user
# with that architecture's libfaketime; win64: Windows Pd under wine. Pd's
# console goes to stderr with CR LF line ends made plain LF. The Pd must have
# been prepared (linux-pd.sh or windows-pd.sh in this folder).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/targets.sh"
target=$1
frozen=$2
shift 2
target_facts "$target"
hosts=${ZELKA_HOSTS:-$(cd "$here/../.." && pwd)/build-hosts}

case $target in
arm64 | armv7)
    root=$hosts/$target/root
    [ -x "$root/usr/lib/puredata/bin/pd" ] || { echo "run-pd: no $target Pd in $root" >&2; exit 1; }
    # Pd as root asks for real-time scheduling and a watchdog unless -nrt.
    exec env TZ=UTC "$QEMU" -L "$root" \
        -E 'LD_PRELOAD=/usr/$LIB/faketime/libfaketime.so.1' -E "FAKETIME=$frozen" -E TZ=UTC \
        "$root/usr/lib/puredata/bin/pd" -nrt "$@"
    ;;
win64)
    exec bash "$here/wine-pd.sh" "$hosts/win64" --frozen "$frozen" "$@"
    ;;
esac

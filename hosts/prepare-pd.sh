#!/usr/bin/env bash
# Makes the Pd of each host row NAME given (hosts.tsv) ready for run-pd.sh,
# in build/hosts/NAME/ (ZELKA_HOSTS overrides build/hosts): Debian's packages
# fetched and unpacked (linux-pd.sh), Pd for ARMv6 built into Debian's armhf
# libraries (linux-pd.sh, armv6-pd.sh), Pd for Windows built (windows-pd.sh)
# and its wine prefix made, or this machine's pd checked. Each is made once;
# later calls return at once.
#   hosts/prepare-pd.sh [--wine-desktop EXE] NAME...
# --wine-desktop: the desktop holder that wine-pd.sh starts before each run
# (wine-pd-desktop.exe, built by the host build) goes into the wine prefix.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/hosts.sh"
desktop=""
if [ "${1:-}" = --wine-desktop ]; then
    [ $# -ge 2 ] && [ -f "$2" ] || { echo "prepare-pd: --wine-desktop needs the file wine-pd-desktop.exe" >&2; exit 2; }
    desktop=$2
    shift 2
fi
for name in "$@"; do
    host_facts "$name"
    case $HOST_FROM in
    machine) command -v pd >/dev/null || { echo "prepare-pd: no pd on this machine (scripts/deps.sh)" >&2; exit 1; } ;;
    debian) bash "$here/linux-pd.sh" "$HOST_NAME" ;;
    source)
        if [ -n "$DEB_ARCH" ]; then
            # Linux: Debian's libraries of the suite, then Pd built into them.
            bash "$here/linux-pd.sh" "$HOST_NAME"
            bash "$here/armv6-pd.sh" "$HOST_NAME"
            continue
        fi
        bash "$here/windows-pd.sh" "$HOST_DIR"
        # The first run under wine makes the wine prefix (wine-pd.sh), which
        # can take longer than a run is given: it is made here, by a run of
        # Pd's -version, unless it is there.
        if [ ! -f "${WINEPD_PREFIX:-$HOST_DIR/wine}/.wine-pd-ready" ]; then
            bash "$here/wine-pd.sh" "$HOST_DIR" --frozen '' -version >/dev/null
        fi
        if [ -n "$desktop" ]; then bash "$here/wine-pd.sh" --desktop "$HOST_DIR" "$desktop"; fi ;;
    *) echo "prepare-pd: $HOST_NAME comes from '$HOST_FROM', which is not machine, debian or source" >&2; exit 1 ;;
    esac
done

# The table of test hosts (hosts.tsv), sourced by the scripts that run Pd.
#
#   host_names [TARGET...]  the names of the rows, in table order; with
#                           TARGETs, only the rows that load one of them
#   machine_host_names      the rows of this machine's own Pd, run as it is
#   host_facts NAME         sets HOST_NAME, HOST_TARGET, HOST_PD (version),
#                           HOST_FLOAT, HOST_FROM, HOST_SUITE, HOST_PACKAGE,
#                           HOST_RUNNER, HOST_DIR (build/hosts/NAME, or
#                           ZELKA_HOSTS/NAME), HOST_PROGRAM (Pd's program
#                           inside the host's root: pd, or pd64), and the
#                           target's facts (targets.sh). A NAME that is no row
#                           but a target picks that target's first row.
#   host_run NAME PROGRAM [ARGS...]
#                           runs a program built for the host's target (the
#                           replay tool, the lane tests) the way that host
#                           runs programs: as is, under qemu-user with the
#                           cross toolchain's libraries (a static program of
#                           the target's STATIC_BUILD_DIR on its oldest CPU,
#                           qemu -cpu QEMU_CPU), or under wine in the host's
#                           prefix (wine-pd.sh --run)
#   ZELKA_FROZEN_CLOCK      the time at which the tests freeze Pd's clock
#                           (UTC), so that every object's noise seed is known
. "$(dirname "${BASH_SOURCE[0]}")/../targets/targets.sh"
ZELKA_FROZEN_CLOCK='2026-01-01 00:00:00'
ZELKA_HOSTS_TABLE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/hosts.tsv

host_names() {
    awk -v targets=" $* " '!/^#/ && NF { if (targets == "  " || index(targets, " " $2 " ")) print $1 }' \
        "$ZELKA_HOSTS_TABLE"
}

machine_host_names() {
    awk '!/^#/ && NF == 8 && $5 == "machine" && $8 == "machine" { print $1 }' "$ZELKA_HOSTS_TABLE"
}

host_facts() {
    local row
    row=$(awk -v n="$1" '!/^#/ && NF == 8 && $1 == n { print; exit }' "$ZELKA_HOSTS_TABLE")
    [ -n "$row" ] || row=$(awk -v n="$1" '!/^#/ && NF == 8 && $2 == n { print; exit }' "$ZELKA_HOSTS_TABLE")
    [ -n "$row" ] || { echo "unknown Pd host '$1' (known: $(echo $(host_names)))" >&2; return 1; }
    read -r HOST_NAME HOST_TARGET HOST_PD HOST_FLOAT HOST_FROM HOST_SUITE HOST_PACKAGE HOST_RUNNER <<<"$row"
    target_facts "$HOST_TARGET" || return 1
    [ "$HOST_FLOAT" = "$FLOATSIZE" ] ||
        { echo "host $HOST_NAME: float $HOST_FLOAT, but target $HOST_TARGET is for Pd with $FLOATSIZE-bit floats" >&2; return 1; }
    HOST_DIR=${ZELKA_HOSTS:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/hosts}/$HOST_NAME
    HOST_PROGRAM=usr/lib/puredata/bin/pd
    [ "$HOST_FLOAT" = 64 ] && HOST_PROGRAM=usr/lib/puredata/bin/pd64
    return 0
}

host_run() {
    host_facts "$1" || return 1
    case $HOST_RUNNER in
    qemu)
        if [ -n "$STATIC_BUILD_DIR" ] && [[ $2 == "$STATIC_BUILD_DIR"/* ]]; then
            "$QEMU" -cpu "$QEMU_CPU" "${@:2}"
        else
            "$QEMU" -L "$CROSS_ROOT" "${@:2}"
        fi ;;
    wine) bash "$(dirname "${BASH_SOURCE[0]}")/wine-pd.sh" --run "$HOST_DIR" --frozen '' --timeout 3600 "${@:2}" ;;
    *) "${@:2}" ;;
    esac
}

# Debian's puredata source package of this machine's release, and the steps
# of a build from it, sourced by the scripts that build Pd from it
# (windows-pd.sh, armv6-pd.sh); needs private-apt.sh.
#
#   pd_source_package APT VERSION LOG
#       prints the .dsc of puredata VERSION in APT/src, fetching it there
#       first (with a private apt state in APT, whose lists and cache are
#       removed afterwards) unless it is there; apt's output goes to LOG.
#       Fails, saying why, when the archive's puredata is another version.
pd_source_package() {
    local apt=$1 version=$2 log=$3 dsc
    dsc=$(ls "$apt"/src/puredata_"$version"+ds-*.dsc 2>/dev/null | tail -n 1 || true)
    if [ -z "$dsc" ]; then
        rm -rf "$apt"
        mkdir -p "$apt"/src
        private_apt "$apt" deb-src || { echo "pd-source: cannot derive deb-src lines from /etc/apt" >&2; return 1; }
        # A source that fails to update does not matter while the package is found.
        apt-get "${APT_OPTS[@]}" update >>"$log" 2>&1 || true
        (cd "$apt/src" && apt-get "${APT_OPTS[@]}" source --download-only puredata) >>"$log" 2>&1 ||
            { tail -n 20 "$log" >&2; echo "pd-source: apt-get source puredata failed (whole log: $log)" >&2; return 1; }
        dsc=$(ls "$apt"/src/puredata_"$version"+ds-*.dsc 2>/dev/null | tail -n 1 || true)
        [ -n "$dsc" ] || { echo "pd-source: the archive's puredata is not $version: $(ls "$apt/src")" >&2; return 1; }
        rm -rf "$apt/lists" "$apt/cache"
    fi
    echo "$dsc"
}

# A build's messages and steps. PD_BUILD (set before sourcing) names the
# script in its messages; log is the build's log.
#   die MESSAGE      says MESSAGE on stderr and stops
#   step MESSAGE     says what the build does now
#   run CMD...       runs a build step with its output in the log, shown on
#                    failure
die() {
    echo "$PD_BUILD: $*" >&2
    exit 1
}
step() {
    echo "$PD_BUILD: $*"
}
run() {
    if ! "$@" >>"$log" 2>&1; then
        tail -n 40 "$log" >&2
        die "'$*' failed (whole log: $log)"
    fi
}

#   pd_unpack_source BUILD VERSION [DPKG-SOURCE-OPTION...]
#       starts the build's log, BUILD/build.log (sets log), fetches the
#       source package of puredata VERSION into BUILD/apt and unpacks it
#       afresh into BUILD/src (sets src) with dpkg-source -x and the options
pd_unpack_source() {
    local dsc
    log=$1/build.log
    : >"$log"
    step "Debian's puredata source package"
    dsc=$(pd_source_package "$1/apt" "$2" "$log") || die "no puredata $2 source package"
    src=$1/src
    step "unpacking $(basename "$dsc")${3:+ (dpkg-source ${*:3})}"
    rm -rf "$src"
    run dpkg-source "${@:3}" -x "$dsc" "$src"
}

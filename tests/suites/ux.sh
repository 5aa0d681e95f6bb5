#!/usr/bin/env bash
# What a Pd user meets first, checked in a real Pd: the help patch opens
# cleanly, fits a laptop screen, shows in its number boxes the values in use,
# draws without overlaps in Pd's GUI, and each of its examples sounds once its
# toggle is on (and is silent while it is off); `make install` into a
# temporary folder gives an object that this machine's pd and Debian's pd64
# (a row of hosts/hosts.tsv) both find through -path and that runs, and
# refuses, installing nothing, what it cannot install; the deken package
# unpacked into a folder gives an object that Pd finds there and that runs.
#   tests/suites/ux.sh GROUP    GROUP: help, screenshot, install, refusals or deken
# (CTest runs each group as the test ux:GROUP).
set -uo pipefail
group=${1:-}
case $group in
help | screenshot | install | refusals | deken) ;;
*) echo "usage: ux.sh help|screenshot|install|refusals|deken" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/../.."
root=$PWD
. hosts/hosts.sh

build=${BUILD:-build/host}
plugin=$build/pd/zelka~.pd_linux
help=${HELP:-help/zelka~-help.pd}
[ -f "$plugin" ] || { echo "ux: $plugin is missing (build first)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. tests/suites/checks.sh

# Runs Pd headless (hosts/run-pd.sh) on the real clock; the patch quits Pd
# itself. The Pd is this machine's, or the host row pd_host.
pd_host=$(machine_host_names | head -1)
pd_run() {  # pd_run LOG PD-ARGS...
    bash hosts/run-pd.sh --real-clock --timeout 120 "$pd_host" -r 48000 "${@:2}" > "$1" 2>&1
}
clean_log() {  # no object failed to create and Pd reported no error
    ! grep -Eiq "couldn't create|error" "$1" || { sed 's/^/    /' "$1"; false; }
}

# A patch that quits after MS milliseconds of logical time.
quit_after() {  # quit_after FILE MS
    cat > "$1" <<PD
#N canvas 0 0 300 200 12;
#X obj 10 10 loadbang;
#X obj 10 40 delay $2;
#X msg 10 70 \; pd quit;
#X connect 0 0 1 0;
#X connect 1 0 2 0;
PD
}
quit_after "$work/quit.pd" 500

# A patch with a self-oscillating [zelka~] whose level env~ prints as "level:".
cat > "$work/probe-object.pd" <<'PD'
#N canvas 0 0 300 300 12;
#X obj 10 10 zelka~ 440 1.2;
#X obj 10 40 env~ 4096;
#X obj 10 70 print level;
#X obj 150 10 loadbang;
#X msg 150 40 \; pd dsp 1;
#X obj 150 70 delay 1000;
#X msg 150 100 \; pd quit;
#X connect 0 0 1 0;
#X connect 1 0 2 0;
#X connect 3 0 4 0;
#X connect 3 0 5 0;
#X connect 5 0 6 0;
PD
# Largest env~ reading (dB, 100 = full scale) of the lines tagged $2 in log $1.
peak_db() {
    awk -v tag="$2:" '$1 == tag { if ($2 + 0 > m) m = $2 + 0 } END { print m + 0 }' "$1"
}
above() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }

runs_from() {  # runs_from DIR [HOST]: [zelka~] found through -path DIR only, and oscillating
    local log=$work/run-$RANDOM.log
    if [ $# -ge 2 ]; then local pd_host=$2; fi
    pd_run "$log" -nostdpath -path "$1" -open "$work/probe-object.pd"
    clean_log "$log" && above "$(peak_db "$log" level)" 85
}

if [ "$group" = help ]; then
# --- help patch -------------------------------------------------------------
check "help patch: main window within 800 x 680, description on one line, comments that Pd shows whole" \
    python3 scripts/help_patch.py lint "$help"
# The help patch's "tested with" line names the Pds of the README's table.
tested_with() {
    local table help_line
    table=$(grep -m1 '^| package | Pd ' README.md | grep -o 'Pd [0-9][0-9.]*[0-9]' | cut -c4- | tr '\n' ' ')
    help_line=$(grep -m1 'tested with Pd ' "$help" | sed 's/.*tested with Pd //; s/, f [0-9]*;$//' |
        grep -o '[0-9][0-9.]*[0-9]' | tr '\n' ' ')
    [ -n "$table" ] && [ "$table" = "$help_line" ] ||
        { echo "     README table: '$table', help patch: '$help_line'"; false; }
}
check "help patch's tested-with line names the Pds of the README's table" tested_with
# ... and the version that CMakeLists.txt gives every package name.
help_version() {
    local project help_line
    project=$(sed -n 's/^project(zelka VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    help_line=$(grep -m1 -o 'zelka~ [0-9][0-9.]* \\, tested with' "$help" | cut -d' ' -f2)
    [ -n "$project" ] && [ "$project" = "$help_line" ] ||
        { echo "     CMakeLists.txt: '$project', help patch: '$help_line'"; false; }
}
check "help patch's version line names the project's version" help_version
check "help patch opens without errors" pd_run "$work/help.log" \
    -path "$build/pd" -open "$help" -open "$work/quit.pd"
check "help patch log is clean" clean_log "$work/help.log"
# Debian ships Pd's extra objects (bob~, ...) in a package of their own: the
# help patch must not need them, as in a Pd started without the extra folder.
check "help patch opens without Pd's extra objects" pd_run "$work/help-noextra.log" \
    -nostdpath -path "$build/pd" -open "$help" -open "$work/quit.pd"
check "help patch log without Pd's extra objects is clean" clean_log "$work/help-noextra.log"

# Each example's toggle gates its [zelka~] into [throw~ $0-out], in the main
# window or in a subpatch. The copy gives every example its own throw~ name so
# that a probe can listen to each one, and with "on" switches every toggle on
# at load time, as a click would.
examples=5
help_copy() {  # help_copy OUT on|off
    local n
    n=$(python3 scripts/help_patch.py probe "$help" "$1" "$2") || return 1
    [ "$n" -eq "$examples" ] || { echo "     expected $examples examples, found $n"; return 1; }
}
{
    echo '#N canvas 0 0 400 400 12;'
    for k in $(seq 1 $examples); do
        echo "#X obj 10 $((k * 40)) catch~ zelka-probe-$k;"
        echo "#X obj 160 $((k * 40)) env~ 16384;"
        echo "#X obj 260 $((k * 40)) print probe-$k;"
    done
    echo '#X obj 10 300 loadbang;'
    echo '#X msg 10 330 \; pd dsp 1;'
    echo '#X obj 100 330 delay 7000;'
    echo '#X msg 100 360 \; pd quit;'
    for k in $(seq 0 $((examples - 1))); do
        echo "#X connect $((k * 3)) 0 $((k * 3 + 1)) 0;"
        echo "#X connect $((k * 3 + 1)) 0 $((k * 3 + 2)) 0;"
    done
    l=$((examples * 3))
    echo "#X connect $l 0 $((l + 1)) 0;"
    echo "#X connect $l 0 $((l + 2)) 0;"
    echo "#X connect $((l + 2)) 0 $((l + 3)) 0;"
} > "$work/probe-help.pd"

examples_sound() {  # every example above 60 dB (0.01 rms) within 7 s of play
    help_copy "$work/help-on.pd" on || return 1
    pd_run "$work/help-on.log" -path "$build/pd" -open "$work/help-on.pd" -open "$work/probe-help.pd"
    clean_log "$work/help-on.log" || return 1
    local k db ok=0
    for k in $(seq 1 $examples); do
        db=$(peak_db "$work/help-on.log" "probe-$k")
        echo "     example $k peaks at $db dB"
        above "$db" 60 || ok=1
    done
    return $ok
}
examples_quiet() {  # with the toggles off no example reaches the output
    help_copy "$work/help-off.pd" off || return 1
    pd_run "$work/help-off.log" -path "$build/pd" -open "$work/help-off.pd" -open "$work/probe-help.pd"
    clean_log "$work/help-off.log" || return 1
    local k
    for k in $(seq 1 $examples); do
        below "$(peak_db "$work/help-off.log" "probe-$k")" 1 || return 1
    done
}
check "help examples sound with their toggle on" examples_sound
check "help examples are silent with their toggle off" examples_quiet

# Every number box prints what it shows at load, and every inlet that it sets
# (or that its source sets beside it) prints what it gets; they must agree,
# and agree with the object's creation argument for that inlet.
boxes_agree() {
    python3 scripts/help_patch.py values "$help" "$work/help-values.pd" "$work/help-values.json" &&
        pd_run "$work/help-values.log" -path "$build/pd" -open "$work/help-values.pd" \
            -open "$work/quit.pd" &&
        clean_log "$work/help-values.log" &&
        python3 scripts/help_patch.py check-values "$work/help-values.json" "$work/help-values.log"
}
check "help number boxes show the values their objects use, from load on" boxes_agree

# Pd's real GUI under Xvfb: nothing cut off or overlapping in any window.
fi
if [ "$group" = screenshot ]; then
check "help windows as Pd's GUI draws them" bash scripts/help-screenshot.sh "$work/shots"

fi
if [ "$group" = install ]; then
# --- make install -----------------------------------------------------------
# The plug-in of each float size that this machine builds: the host build's
# and, on x86-64 and arm64, pd64's (build/TARGET-64, made here if missing).
wide=$(machine_target_64)
lib=$work/externals
installs() {
    PDLIBDIR=$lib BUILD=$build bash scripts/install.sh --build > "$work/install.log" 2>&1 ||
        { sed 's/^/    /' "$work/install.log"; return 1; }
    local expected=("$plugin") file
    if [ -n "$wide" ]; then
        target_facts "$wide" && expected+=("$(sed -n 's/^plugin=//p' "$BUILD_DIR/zelka-platform.txt")")
    fi
    expected+=("$help" README.md)
    for file in "${expected[@]}"; do
        cmp -s "$file" "$lib/zelka~/${file##*/}" || { echo "    ${file##*/} is not the built one"; return 1; }
    done
    [ "$(ls "$lib/zelka~" | wc -l)" -eq ${#expected[@]} ] || { ls "$lib/zelka~" | sed 's/^/    /'; false; }
}
check "install puts the plug-ins of both float sizes, help and README into PDLIBDIR/zelka~" installs
check "installed object loads in this machine's pd through -path" runs_from "$lib"
check "installed help patch opens from there" pd_run "$work/help-installed.log" \
    -path "$lib" -open "$lib/zelka~/zelka~-help.pd" -open "$work/quit.pd"
check "installed help patch log is clean" clean_log "$work/help-installed.log"
if [ -n "$wide" ]; then
    pd64=$(host_names "$wide" | head -1)
    check "$pd64: Pd ready" bash hosts/prepare-pd.sh "$pd64"
    check "installed object loads in $pd64's pd64 through -path" \
        runs_from "$lib" "$pd64"
fi

fi
if [ "$group" = refusals ]; then
wide=$(machine_target_64)
# What install refuses, each time with one line that names the missing piece
# and the command that makes it, and with nothing installed. A fresh clone
# (the install script and what it reads, no build) stands for a clone where
# nothing has been built yet.
clone=$work/clone
mkdir -p "$clone" && cp --parents scripts/install.sh targets/targets.sh help/zelka~-help.pd README.md "$clone/"
host_abs=$(cd "$build" && pwd)
touch "$work/not-a-folder"
refused() {  # refused DIR STATUS MESSAGE LIBDIR 'ARGS' [ENV...]: install run in DIR with PDLIBDIR=LIBDIR
    local said status=0
    said=$(cd "$1" && env PDLIBDIR="$4" "${@:6}" bash scripts/install.sh $5 2>&1 >/dev/null) || status=$?
    [ "$status" = "$2" ] && [ "$said" = "$3" ] && [ ! -e "$4/zelka~" ] ||
        { echo "    status $status, said: $said"; ls -d "$4/zelka~" 2>/dev/null | sed 's/^/    installed: /'; false; }
}
# case | folder | arguments | environment | status | what install says
while IFS='|' read -r what dir args environment status message; do
    [ -n "$what" ] || continue
    check "install refuses $what" refused "$dir" "$status" "$message" "$work/refused-${what// /-}" "$args" $environment
done <<TABLE
in a clone without any build|$clone|||1|install: build/host has no plug-in built; run 'make build'
a host build that is not there|$clone||BUILD=$work/none|1|install: $work/none has no plug-in built; run 'make build BUILD=$work/none'
${wide:+without the pd64 build|$clone||BUILD=$host_abs|1|install: build/$wide has no plug-in built; run 'targets/build.sh $wide'}
an unknown option|$root|--bulid||2|usage: scripts/install.sh [--build]
two arguments|$root|--build --build||2|usage: scripts/install.sh [--build]
a PDLIBDIR that is a file|$root||PDLIBDIR=$work/not-a-folder|1|install: cannot make $work/not-a-folder/zelka~
TABLE

fi
if [ "$group" = deken ]; then
# --- deken package ----------------------------------------------------------
version=$(sed -n 's/^project(zelka VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
dek="$work/deken/zelka~[v$version](Linux-amd64-32).dek"
packs() {
    OUTDIR=$work/deken BUILD=$build bash scripts/deken.sh > "$work/deken.log" &&
        [ -f "$dek" ] && [ -f "$dek.sha256" ] &&
        [ "$(sha256sum "$dek" | cut -d' ' -f1)" = "$(cat "$dek.sha256")" ]
}
unpacks() {  # exactly the folder zelka~ with the three files
    mkdir -p "$work/unpacked" && (cd "$work/unpacked" && unzip -q "$dek") &&
        [ "$(cd "$work/unpacked" && find . -type f | sort | tr '\n' ' ')" = \
          "./zelka~/README.md ./zelka~/zelka~-help.pd ./zelka~/zelka~.pd_linux " ]
}
if [ "$(uname -m)" = x86_64 ]; then
    check "deken package and matching sha256" packs
    check "deken package holds the zelka~ folder" unpacks
    check "unpacked deken package loads through pd -path" runs_from "$work/unpacked"
else
    echo "skip deken checks: the package name is checked for x86_64 only"
fi

fi
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# Opens the help patch in Pd's real GUI under Xvfb and keeps what a user sees:
#   OUTDIR/help.png           the main window, on a 1366 x 768 screen
#   OUTDIR/help-examples.png  the example subpatches, two by two
#   OUTDIR/help-reference.png the [pd reference] subpatch
# A GUI plugin waits until every window is drawn, writes each window's place
# and each canvas item's box and text, takes the screenshot and quits Pd.
# help_patch.py gui-check then fails on a window that runs off the screen,
# anything cut off by its window, overlapping objects, comments broken by
# semicolons and a wrapped description.
#
#   scripts/help-screenshot.sh [OUTDIR]     (default docs/img)
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-docs/img}
build=${BUILD:-build/host}
help=${HELP:-help/zelka~-help.pd}
plugin=$build/pd/zelka~.pd_linux
[ -f "$plugin" ] || { echo "help-screenshot: $plugin is missing (build first)" >&2; exit 1; }
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# pd-gui loads *-plugin.tcl from every folder on Pd's path.
mkdir -p "$work/gui"
cat > "$work/gui/zelka-shot-plugin.tcl" <<'TCL'
namespace eval ::zelkashot { variable last -1; variable polls 0 }
proc ::zelkashot::windows {} {
    set found {}
    foreach w [winfo children .] {
        if {[winfo class $w] eq "PatchWindow" && [info exists ::loaded($w)] && $::loaded($w)} {
            lappend found $w
        }
    }
    return $found
}
proc ::zelkashot::clean {s} { return [string map [list "\n" "\\n" "\t" " "] $s] }
proc ::zelkashot::report {status} {
    set f [open $::env(ZELKA_SHOT_DIR)/layout.txt w]
    puts $f "status\t$status"
    puts $f "screen\t[winfo screenwidth .]\t[winfo screenheight .]"
    foreach w [windows] {
        set c $w.c
        set title [wm title $w]
        puts $f [join [list window $title [winfo rootx $c] [winfo rooty $c] \
            [winfo width $c] [winfo height $c] [$c canvasx 0] [$c canvasy 0] \
            [winfo ismapped $w.xscroll] [winfo ismapped $w.yscroll]] "\t"]
        foreach i [$c find all] {
            set text ""
            if {[$c type $i] eq "text"} { set text [clean [$c itemcget $i -text]] }
            puts $f [join [list item $title [$c type $i] [$c gettags $i] [$c bbox $i] $text] "\t"]
        }
    }
    close $f
    exec xwd -root -silent -out $::env(ZELKA_SHOT_DIR)/screen.xwd
    pdsend "pd quit"
}
# Reports once the expected windows are open and their drawing has settled.
proc ::zelkashot::poll {} {
    variable last
    variable polls
    if {[incr polls] > 200} { report "timeout: [llength [windows]] windows"; return }
    set ws [windows]
    if {[llength $ws] >= $::env(ZELKA_SHOT_WINDOWS)} {
        update
        set n 0
        foreach w $ws { incr n [llength [$w.c find all]] }
        if {$n == $last && $n > 0} { report ok; return }
        set last $n
    }
    after 300 ::zelkashot::poll
}
after 500 ::zelkashot::poll
TCL

# shoot NAME SCREEN WINDOWS PATCH: runs Pd's GUI on PATCH, leaves NAME/.
shoot() {
    local dir=$work/$1
    mkdir -p "$dir"
    ZELKA_SHOT_DIR=$dir ZELKA_SHOT_WINDOWS=$3 timeout 120 \
        xvfb-run -a -s "-screen 0 $2x24" \
        pd -nrt -noprefs -nosound -nomidi -path "$build/pd" -path "$work/gui" -open "$4" \
        > "$dir/pd.log" 2>&1 || true
    [ -f "$dir/layout.txt" ] && [ -f "$dir/screen.xwd" ] ||
        { echo "help-screenshot: Pd's GUI drew nothing for $1" >&2; sed 's/^/    /' "$dir/pd.log" >&2; return 1; }
}
# crop NAME TITLE-PREFIX PNG: the canvas of the window whose title starts so.
crop() {
    local geom
    geom=$(awk -F'\t' -v t="$2" '$1 == "window" && index($2, t) == 1 { print $5 "x" $6 "+" $3 "+" $4; exit }' \
        "$work/$1/layout.txt")
    [ -n "$geom" ] || { echo "help-screenshot: no window '$2' in $1" >&2; return 1; }
    convert "xwd:$work/$1/screen.xwd" -crop "$geom" +repage -strip "$3"
}

# The main window alone, on a laptop screen.
cp "$help" "$work/zelka~-help.pd"
shoot main 1366x768 1 "$work/zelka~-help.pd"
crop main "zelka~-help.pd" "$out/help.png"

# Every subpatch opened, on a screen large enough to hold them side by side.
mkdir -p "$work/subs"
subs=$(python3 scripts/help_patch.py shot "$help" "$work/subs/zelka~-help.pd")
shoot subs 3400x1800 $((subs + 1)) "$work/subs/zelka~-help.pd"
examples=()
while IFS=$'\t' read -r title; do
    name=${title%% *}
    [ "$name" = reference ] && { crop subs "$title" "$out/help-reference.png"; continue; }
    crop subs "$title" "$work/example-$name.png"
    examples+=("$work/example-$name.png")
done < <(awk -F'\t' '$1 == "window" && index($2, "zelka~-help.pd") != 1 { print $4 "\t" $3 "\t" $2 }' \
             "$work/subs/layout.txt" | sort -n -k1,1 -k2,2 | cut -f3)
# The examples in a grid two wide, on Pd's grey.
rows=()
for ((k = 0; k < ${#examples[@]}; k += 2)); do
    convert -background '#d0d0d0' "${examples[@]:k:2}" -bordercolor '#d0d0d0' -border 6 +append -strip \
        "$work/row-$k.png"
    rows+=("$work/row-$k.png")
done
[ ${#rows[@]} -gt 0 ] && convert -background '#d0d0d0' "${rows[@]}" -gravity west -append -strip "$out/help-examples.png"

# The main window was checked on the laptop screen; of the second run keep the subpatches.
{ cat "$work/main/layout.txt"
  awk -F'\t' '($1 != "window" && $1 != "item") || index($2, "zelka~-help.pd") != 1' "$work/subs/layout.txt"
} > "$work/layout.txt"
echo "help-screenshot: $out/help.png $out/help-examples.png $out/help-reference.png"
python3 scripts/help_patch.py gui-check "$work/layout.txt"

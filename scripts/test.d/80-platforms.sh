#!/usr/bin/env bash
# zelka~ on Linux arm64, Linux armv7 and Windows x86-64, each proven in that
# platform's own Pd: Debian's Pd of the architecture under qemu-user, and Pd
# for Windows, built from Debian's Pd sources with mingw-w64, under wine.
# For each platform: cross build, deken package, the plug-in's exports and
# imports, then from the unpacked package the host cases (each recording
# replayed bit for bit through the engine built for that platform) and a
# patch of several objects whose whole recording must equal the one made by
# Pd on this machine.
#   PLATFORMS="arm64 win64" scripts/test.d/80-platforms.sh   a subset
# Builds land in build-TARGET/, the platforms' Pds in build-hosts/TARGET/;
# both are reused by later runs.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. scripts/platforms/targets.sh
targets=${PLATFORMS:-$ZELKA_TARGETS}
hosts=${ZELKA_HOSTS:-$root/build-hosts}
export ZELKA_HOSTS=$hosts
frozen='2026-01-01 00:00:00'

work=$(mktemp -d)
cleanup() {
    # wine keeps a server and its desktop around for the next run; none follows.
    [ -d "$hosts/win64/wine" ] && bash scripts/platforms/wine-pd.sh --stop "$hosts/win64" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
    if "${@:2}"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi
}
logged() {  # logged LOG COMMAND...: output to LOG, shown on failure
    "${@:2}" >"$1" 2>&1 || { sed 's/^/    /' "$1" | tail -40; false; }
}

# The patch of several objects, recorded by this machine's Pd.
record_several() {  # record_several DIR PD-COMMAND...: DIR/several.wav
    mkdir -p "$1" && cp tests/host/several.pd "$1/" &&
        (cd "$1" && TZ=UTC timeout 120 "${@:2}" -batch -nrt -noprefs -nosound -nomidi -stderr \
            -open several.pd >several.log 2>&1) &&
        [ -f "$1/several.wav" ] || { sed 's/^/    /' "$1/several.log"; false; }
}
channels_sound() {  # every channel of the reference carries signal
    local k rms
    for k in 1 2 3 4 5 6; do
        rms=$(sox "$1" -n remix "$k" stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
        awk -v r="$rms" 'BEGIN { exit !(r > 0.001) }' || { echo "    channel $k rms $rms"; return 1; }
    done
}
[ -f build/pd/zelka~.pd_linux ] || { echo "platforms: build/pd/zelka~.pd_linux is missing (make build)"; exit 1; }
check "x86-64: several objects recorded" \
    record_several "$work/amd64" faketime -f "$frozen" pd -path "$root/build/pd"
check "x86-64: every channel of the recording sounds" channels_sound "$work/amd64/several.wav"

# What the plug-in exports on Linux x86-64, demangled, without the symbol type.
grep -v '^#' tests/host/zelka_exports.txt | cut -d' ' -f2- | LC_ALL=C sort >"$work/exports"

no_fused_ops() {  # the plug-in has no fused multiply-add: one rounding per operation
    local ops
    case $1 in
    arm64) ops=$(aarch64-linux-gnu-objdump -d "$2" | grep -cE '\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\s') ;;
    armv7) ops=$(arm-linux-gnueabihf-objdump -d "$2" | grep -cE '\s(vfma|vfms|vfnma|vfnms)') ;;
    esac
    [ "$ops" -eq 0 ] || { echo "    $ops fused multiply-adds in $2"; false; }
}
# The contraction flag is the project's own, so a command-line CMAKE_CXX_FLAGS
# (which replaces a toolchain file's initial flags) cannot drop it: the
# engine built that way has no fused multiply-add, while the same source
# compiled with contraction allowed has many (the check can fail).
contraction_kept() {
    local dir=$work/arm64-cxxflags ops
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-O2 \
        -DCMAKE_TOOLCHAIN_FILE="$root/platforms/aarch64-linux-gnu.cmake" >"$dir.log" 2>&1 &&
        cmake --build "$dir" --target zelka_engine -j2 >>"$dir.log" 2>&1 || { tail "$dir.log"; return 1; }
    ops=$(aarch64-linux-gnu-objdump -d "$dir/libzelka_engine.a" | grep -cE '\s(fmadd|fmsub|fnmadd|fnmsub)\s')
    [ "$ops" -eq 0 ] || { echo "    $ops fused multiply-adds with CMAKE_CXX_FLAGS=-O2"; return 1; }
    aarch64-linux-gnu-g++ -O2 -ffp-contract=fast -Iengine -Inoise -c engine/ZelkaProcessing.cpp -o "$dir/fused.o" &&
        ops=$(aarch64-linux-gnu-objdump -d "$dir/fused.o" | grep -cE '\s(fmadd|fmsub|fnmadd|fnmsub)\s') &&
        [ "$ops" -gt 0 ] || { echo "    the control build with contraction has no fused operation"; return 1; }
}

exports_of() {  # exports_of TARGET FILE: demangled names, sorted
    case $1 in
    win64)
        x86_64-w64-mingw32-objdump -p "$2" |
            awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF } on && /^$/ { on = 0 }' |
            c++filt ;;
    *) nm -D --defined-only -C "$2" | cut -d' ' -f3- ;;
    esac | LC_ALL=C sort
}
same_exports() {
    diff "$work/exports" <(exports_of "$1" "$2") >"$work/exports.diff" || { sed 's/^/    /' "$work/exports.diff"; false; }
}
windows_imports() {  # pd.dll and Windows' own DLLs only
    local dlls
    dlls=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
    [ "$dlls" = "kernel32.dll msvcrt.dll pd.dll " ] || { echo "    imports: $dlls"; false; }
}
package_holds() {  # package_holds DIR PLUGIN-NAME: exactly the three files
    [ "$(cd "$1" && find . -type f | LC_ALL=C sort | tr '\n' ' ')" = \
      "./zelka~/README.md ./zelka~/zelka~-help.pd ./zelka~/$2 " ] ||
        { (cd "$1" && find . -type f); false; }
}

case " $targets " in
*" arm64 "*) check "arm64: no fused multiply-add even with CMAKE_CXX_FLAGS on the command line" contraction_kept ;;
esac

for target in $targets; do
    start=$SECONDS
    target_facts "$target" || { failures=$((failures + 1)); continue; }
    echo "=== $target"
    check "$target: cross build" logged "$work/$target-build.log" bash scripts/platforms/build.sh "$target" ||
        continue
    case $target in
    win64) prepare=(bash scripts/platforms/windows-pd.sh "$hosts/$target")
           replay_run="bash $root/scripts/platforms/wine-pd.sh --run $hosts/$target" ;;
    *)     prepare=(bash scripts/platforms/linux-pd.sh "$target" "$hosts/$target")
           replay_run="$QEMU -L $CROSS_ROOT" ;;
    esac
    check "$target: Pd of the platform ready" logged "$work/$target-host.log" "${prepare[@]}" || continue
    built=$SECONDS

    check "$target: deken package" logged "$work/$target-deken.log" \
        env OUTDIR="$work/deken" bash scripts/deken.sh "$BUILD_DIR" || continue
    dek=$(sed -n 's/^deken: \(.*\.dek\) (.*/\1/p' "$work/$target-deken.log")
    plugin_name=$(basename "$(sed -n 's/^plugin=//p' "$BUILD_DIR/zelka-platform.txt")")
    unpacked=$work/$target-package
    mkdir -p "$unpacked" && (cd "$unpacked" && unzip -q "$dek")
    check "$target: package holds zelka~/ with $plugin_name, help and README" package_holds "$unpacked" "$plugin_name"
    plugin=$unpacked/zelka~/$plugin_name
    [ -f "$plugin" ] || continue
    check "$target: exports as on Linux x86-64" same_exports "$target" "$plugin"
    case $target in
    win64) check "$target: imports only pd.dll and system DLLs" windows_imports "$plugin" ;;
    *)     check "$target: no fused multiply-add in the plug-in" no_fused_ops "$target" "$plugin" ;;
    esac

    # zelka_replay, or zelka_replay.exe on Windows.
    replay=("$BUILD_DIR"/tests/host/zelka_replay*)
    for case_name in args schedule resampled dsp_message; do
        check "$target: host case $case_name in the platform's Pd" logged "$work/$target-$case_name.log" \
            env HOST_PD="bash $root/scripts/platforms/run-pd.sh $target" HOST_RUN="$replay_run" \
            bash tests/host/host_test.sh "$case_name" "$unpacked/zelka~" "$unpacked/zelka~" \
            "${replay[0]}" "$work/$target-$case_name"
    done
    check "$target: several objects recorded" \
        record_several "$work/$target" bash "$root/scripts/platforms/run-pd.sh" "$target" "$frozen" -path "$unpacked/zelka~"
    check "$target: the recording equals Linux x86-64's bit for bit" \
        cmp "$work/amd64/several.wav" "$work/$target/several.wav"
    echo "time $target: $((built - start)) s build and host Pd, $((SECONDS - built)) s checks"
done

[ "$failures" -eq 0 ]

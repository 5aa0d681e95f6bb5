#!/usr/bin/env bash
# zelka~ in every Pd of the host table (hosts/hosts.tsv): this
# machine's Pd; Debian's Pds of other architectures (under qemu-user) and of
# newer releases (with their own C library), with 32- and 64-bit floats; Pd
# for Windows, built from Debian's Pd sources with mingw-w64, under wine.
# For each build target: the build, its deken package, the plug-in's exports
# and imports, and on Linux the C library versions it needs. Then for each host, from the unpacked package of its target:
# the Pd's version, the host cases (each recording replayed bit for bit
# through the engine built for that target), a patch of several objects whose
# whole recording must equal the one made by this machine's Pd (and, in a Pd
# with 64-bit floats, whose 64-bit recording holds exactly those floats), a
# block of infinite samples recorded as this machine's Pd records it, and
# a console that loading zelka~ without a GUI leaves as it was (from a folder
# holding every package, where each Pd must find its own plug-in).
#   PLATFORMS="arm64 win64" scripts/test.d/80-platforms.sh   the hosts of some targets
#   HOSTS="sid-amd64-64" scripts/test.d/80-platforms.sh      some hosts
# Builds land in build/TARGET/ (the host build, amd64, in build/), the Pds in
# build/hosts/NAME/; both are reused by later runs.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
. hosts/hosts.sh
hosts=${ZELKA_HOSTS:-$root/build/hosts}
export ZELKA_HOSTS=$hosts
names=${HOSTS:-$(host_names ${PLATFORMS:-})}
frozen='2026-01-01 00:00:00'

# The targets the hosts load, in the order of targets.sh.
targets=""
for target in $ZELKA_TARGETS; do
    for name in $names; do
        host_facts "$name" >/dev/null || { echo "platforms: no host $name"; exit 1; }
        [ "$HOST_TARGET" = "$target" ] && { targets="$targets $target"; break; }
    done
done

work=$(mktemp -d)
cleanup() {
    # wine keeps a server and its desktop around for the next run; none follows.
    local name
    for name in $names; do
        host_facts "$name" >/dev/null 2>&1 && [ "$HOST_RUNNER" = wine ] && [ -d "$HOST_DIR/wine" ] &&
            bash hosts/wine-pd.sh --stop "$HOST_DIR" >/dev/null 2>&1
    done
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

# The patch of several objects, at 44100 Hz (Pd 0.55 and later start at
# 48000 Hz).
record_several() {  # record_several DIR PD-COMMAND...: DIR/several.wav
    mkdir -p "$1" && cp tests/host/several.pd "$1/" && run_patch several "$@"
}
# The same patch writing 64-bit samples (a Pd with 64-bit floats).
record_several_wide() {  # record_several_wide DIR PD-COMMAND...: DIR/several.wav
    mkdir -p "$1" && sed 's/write -bytes 4 several.wav/write -bytes 8 several.wav/' tests/host/several.pd >"$1/several.pd" &&
        grep -q 'write -bytes 8 several.wav' "$1/several.pd" && run_patch several "$@"
}
# One block of infinite samples at a seeded object's audio and modulation
# inputs: pd64 must record what 32-bit Pd records.
record_infinite() {  # record_infinite DIR PD-COMMAND...: DIR/infinite.wav
    mkdir -p "$1" && cp tests/host/infinite.pd "$1/" && run_patch infinite "$@"
}
# One input sample beyond float range (1e+39), infinite in a 32-bit Pd and
# finite in pd64: its block to DIR/beyond-block.wav, a second from the next
# block on to DIR/beyond.wav.
record_beyond() {  # record_beyond DIR PD-COMMAND...: DIR/beyond.wav
    mkdir -p "$1" && cp tests/host/beyond.pd "$1/" && run_patch beyond "$@"
}
all_finite() {  # all_finite WAV: every sample of a float WAV file is finite
    python3 - "$1" <<'PY'
import math, struct, sys
data = open(sys.argv[1], "rb").read()
pos, bits, values = 12, 32, None
while pos + 8 <= len(data):
    tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    if tag == b"fmt ":
        bits = struct.unpack("<H", data[pos + 22:pos + 24])[0]
    elif tag == b"data":
        values = struct.unpack("<%d%s" % (size * 8 // bits, "d" if bits == 64 else "f"), data[pos + 8:pos + 8 + size])
    pos += 8 + size + (size & 1)
bad = sum(1 for v in values or () if not math.isfinite(v))
if values is None or bad:
    sys.exit("    %s: %s" % (sys.argv[1], "no samples" if values is None else "%d of %d samples not finite" % (bad, len(values))))
PY
}
# The same sample in channel 1 of a two-channel object (Pd 0.54 and later):
# DIR/beyond2.wav holds its two channels, a one-channel object given
# channel 1's input and channel 2 of an object without the sample.
record_beyond_channels() {  # record_beyond_channels DIR PD-COMMAND...: DIR/beyond2.wav
    mkdir -p "$1" && cp tests/host/beyond2.pd "$1/" && run_patch beyond2 "$@"
}
own_recovery() {  # own_recovery WAV: a1 = b1 and a2 = c2 bit for bit, all finite
    python3 - "$1" <<'PY'
import math, struct, sys
data = open(sys.argv[1], "rb").read()
pos, channels, raw = 12, 0, b""
while pos + 8 <= len(data):
    tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    if tag == b"fmt ":
        channels = struct.unpack("<H", data[pos + 10:pos + 12])[0]
    elif tag == b"data":
        raw = data[pos + 8:pos + 8 + size]
    pos += 8 + size + (size & 1)
if channels != 4 or not raw:
    sys.exit("    %s: expected 4 channels of samples" % sys.argv[1])
column = lambda c: [raw[i:i + 4] for i in range(4 * c, len(raw), 16)]
a1, a2, b1, c2 = (column(c) for c in range(4))
bad = sum(1 for w in a1 + a2 if not math.isfinite(struct.unpack("<f", w)[0]))
ok = a1 == b1 and a2 == c2 and bad == 0
if not ok:
    sys.exit("    channel 1 %s the one-channel object, channel 2 %s the clean object's, %d samples not finite"
             % ("equals" if a1 == b1 else "differs from", "equals" if a2 == c2 else "differs from", bad))
PY
}
run_patch() {  # run_patch NAME DIR PD-COMMAND...: DIR/NAME.pd makes DIR/NAME.wav
    (cd "$2" && TZ=UTC timeout 120 "${@:3}" -batch -nrt -noprefs -nosound -nomidi -stderr -r 44100 \
        -open "$1.pd" >"$1.log" 2>&1) &&
        [ -f "$2/$1.wav" ] || { sed 's/^/    /' "$2/$1.log"; false; }
}
channels_sound() {  # every channel of the reference carries signal
    local k rms
    for k in 1 2 3 4 5 6; do
        rms=$(sox "$1" -n remix "$k" stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
        awk -v r="$rms" 'BEGIN { exit !(r > 0.001) }' || { echo "    channel $k rms $rms"; return 1; }
    done
}
[ -f build/host/pd/zelka~.pd_linux ] || { echo "platforms: build/host/pd/zelka~.pd_linux is missing (make build)"; exit 1; }
check "x86-64: several objects recorded" \
    record_several "$work/reference" faketime -f "$frozen" pd -path "$root/build/host/pd"
check "x86-64: every channel of the recording sounds" channels_sound "$work/reference/several.wav"
check "x86-64: a block of infinite samples recorded" \
    record_infinite "$work/reference" pd -path "$root/build/host/pd"
check "x86-64: a sample beyond float range recorded" \
    record_beyond "$work/reference" pd -path "$root/build/host/pd"

# What the plug-in exports on Linux x86-64, demangled, without the symbol type.
grep -v '^#' tests/host/zelka_exports.txt | cut -d' ' -f2- | LC_ALL=C sort >"$work/exports"

no_fused_ops() {  # the plug-in has no fused multiply-add: one rounding per operation
    local ops
    case $1 in
    arm64*) ops=$(aarch64-linux-gnu-objdump -d "$2" | grep -cE '\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\s') ;;
    armv6*) ops=$(arm-linux-gnueabihf-objdump -d "$2" | grep -cE '\s(vfma|vfms|vfnma|vfnms)') ;;
    *) ops=0 ;;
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
        -DCMAKE_TOOLCHAIN_FILE="$root/targets/aarch64-linux-gnu.cmake" >"$dir.log" 2>&1 &&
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

# The ARM1176 check (tests/armv6_code.sh) refuses what Debian's armhf GCC
# makes of the engine (ARMv7, Thumb-2, VFPv3), so it can fail.
armv6_check_refuses_armv7() {
    local obj=$work/armv7-control.o
    arm-linux-gnueabihf-g++ -O2 -ffp-contract=off -Iengine -Inoise -c engine/ZelkaProcessing.cpp -o "$obj" ||
        return 1
    ! bash tests/armv6_code.sh "$obj" >"$work/armv7-control.log" ||
        { sed 's/^/    /' "$work/armv7-control.log"; return 1; }
}
case " $targets " in
*" arm64 "*) check "arm64: no fused multiply-add even with CMAKE_CXX_FLAGS on the command line" contraction_kept ;;
esac
case " $targets " in
*" armv6 "*) check "armv6: the ARM1176 check refuses Debian's armhf GCC code" armv6_check_refuses_armv7 ;;
esac

# --- Each target: build, package, what the plug-in exports and imports -------
declare -A package_of replay_of replay_run_of dek_of
for target in $targets; do
    start=$SECONDS
    target_facts "$target" || { failures=$((failures + 1)); continue; }
    echo "=== $target"
    check "$target: build" logged "$work/$target-build.log" bash targets/build.sh "$target" || continue
    check "$target: deken package" logged "$work/$target-deken.log" \
        env OUTDIR="$work/deken" bash scripts/deken.sh "$BUILD_DIR" || continue
    dek=$(sed -n 's/^deken: \(.*\.dek\) (.*/\1/p' "$work/$target-deken.log")
    dek_of[$target]=$dek
    plugin_name=$(basename "$(sed -n 's/^plugin=//p' "$BUILD_DIR/zelka-platform.txt")")
    unpacked=$work/$target-package
    mkdir -p "$unpacked" && (cd "$unpacked" && unzip -q "$dek")
    check "$target: package holds zelka~/ with $plugin_name, help and README" package_holds "$unpacked" "$plugin_name"
    plugin=$unpacked/zelka~/$plugin_name
    [ -f "$plugin" ] || continue
    check "$target: exports as on Linux x86-64" same_exports "$target" "$plugin"
    case $target in
    win64) check "$target: imports only pd.dll and system DLLs" windows_imports "$plugin" ;;
    *) check "$target: needs no glibc newer than 2.28" logged "$work/$target-glibc.log" \
        bash tests/glibc_baseline.sh "$plugin" ;;
    esac
    case $target in
    arm*) check "$target: no fused multiply-add in the plug-in" no_fused_ops "$target" "$plugin" ;;
    esac
    # A platform's own check of its code (code_check, zelka-platform.txt).
    code_check=$(sed -n 's/^code_check=//p' "$BUILD_DIR/zelka-platform.txt")
    if [ -n "$code_check" ]; then
        check "$target: the packaged plug-in passes $code_check" logged "$work/$target-code.log" \
            bash "$code_check" "$plugin"
    fi
    case $target in
    win64) check "$target: AVX instructions only in the AVX2 lane file" logged "$work/$target-vex.log" \
        bash tests/vex_confined.sh x86_64-w64-mingw32-objdump "$plugin" ;;
    amd64*) check "$target: AVX instructions only in the AVX2 lane file" logged "$work/$target-vex.log" \
        bash tests/vex_confined.sh objdump "$plugin" ;;
    esac
    # The lane kernels against the scalar filter on the target itself, at its
    # widest lanes and forced narrower.
    lanes_test=("$BUILD_DIR"/tests/host/channels_tests*)
    if [ -f "${lanes_test[0]}" ]; then
        case $target in
        win64) lanes_run=(env WINEDEBUG=-all wine) ;;
        arm*) lanes_run=("$QEMU" -L "$CROSS_ROOT") ;;
        *) lanes_run=() ;;
        esac
        for lanes in widest 2 1; do
            lanes_env=()
            [ "$lanes" != widest ] && lanes_env=(ZELKA_LANES=$lanes)
            check "$target: lanes equal the scalar filter (ZELKA_LANES=$lanes)" logged "$work/$target-lanes$lanes.log" \
                env "${lanes_env[@]}" "${lanes_run[@]}" "${lanes_test[0]}"
        done
    fi
    # The engine's tests as static programs for the target's oldest CPU, run
    # on that CPU (qemu -cpu): the unit, golden and differential tests and
    # the channel tests, bit for bit as everywhere.
    if [ -n "$STATIC_TOOLCHAIN" ]; then
        if check "$target: engine tests built for $QEMU_CPU" logged "$work/$target-static-build.log" \
            build_in "$STATIC_BUILD_DIR" "build: $target static tests" -DCMAKE_TOOLCHAIN_FILE="$STATIC_TOOLCHAIN"; then
            check "$target: engine tests pass on $QEMU_CPU ($QEMU -cpu $QEMU_CPU)" \
                logged "$work/$target-static-engine.log" "$QEMU" -cpu "$QEMU_CPU" "$STATIC_BUILD_DIR/tests/host/engine_tests"
            for lanes in widest 2 1; do
                lanes_env=()
                [ "$lanes" != widest ] && lanes_env=(ZELKA_LANES=$lanes)
                check "$target: channel tests pass on $QEMU_CPU (ZELKA_LANES=$lanes)" \
                    logged "$work/$target-static-lanes$lanes.log" \
                    env "${lanes_env[@]}" "$QEMU" -cpu "$QEMU_CPU" "$STATIC_BUILD_DIR/tests/host/channels_tests"
            done
        fi
    fi
    package_of[$target]=$unpacked/zelka~
    # zelka_replay, or zelka_replay.exe on Windows; for a target with static
    # test programs for its oldest CPU, that one, run on that CPU: the
    # recordings of its plug-in in each Pd are replayed there.
    replay=("$BUILD_DIR"/tests/host/zelka_replay*)
    replay_of[$target]=${replay[0]}
    if [ -n "$STATIC_TOOLCHAIN" ] && [ -x "$STATIC_BUILD_DIR/tests/host/zelka_replay" ]; then
        replay_of[$target]=$STATIC_BUILD_DIR/tests/host/zelka_replay
        replay_run_of[$target]="$QEMU -cpu $QEMU_CPU"
    fi
    echo "time $target: $((SECONDS - start)) s build, package and its checks"
done

# What deken offers of these packages to each platform, by deken's own code:
# this machine's Pd's (puredata-gui), and Debian's deken plug-in (pd-deken).
deken_tcl=/usr/lib/puredata/tcl/pd_deken.tcl
if [ -d "$work/deken" ]; then
    check "deken (Pd's pd_deken.tcl) offers each platform its own package of these, every 32-bit ARM Pd the armv6 one" \
        logged "$work/offers.log" bash tests/deken/offers.sh "$deken_tcl" "$work/deken"/*.dek
    # Fetched from Debian's archive once, so only where the 32-bit ARM
    # package is among them (make check needs no network).
    if [[ " $targets " != *" armv6 "* ]]; then
        :
    elif plugin_tcl=$(bash hosts/deken-plugin.sh 2>"$work/deken-plugin.log"); then
        check "deken (Debian's pd-deken, deken-plugin.tcl) offers each platform the same" \
            logged "$work/offers-plugin.log" bash tests/deken/offers.sh "$plugin_tcl" "$work/deken"/*.dek
    else
        check "Debian's deken plug-in fetched" eval 'sed "s/^/    /" "$work/deken-plugin.log"; false'
    fi
fi

# Every package unpacked into one folder, as a user may do: each Pd must
# still find its own plug-in there.
shared=$work/shared/zelka~
mkdir -p "$shared"
for target in "${!package_of[@]}"; do cp -p "${package_of[$target]}"/* "$shared/"; done

# --- The console of a Pd without a GUI -----------------------------------------
# One [zelka~] with DSP on for a moment, against the same patch without it.
quiet_patch() {  # quiet_patch WITH-ZELKA
    printf '%s\n' '#N canvas 0 50 450 300 12;' '#X obj 10 10 loadbang;' '#X msg 10 40 \; pd dsp 1;' \
        '#X obj 10 70 delay 100;' '#X msg 10 100 \; pd quit;'
    [ "$1" = 1 ] && echo '#X obj 200 10 zelka~;'
    printf '%s\n' '#X connect 0 0 1 0;' '#X connect 0 0 2 0;' '#X connect 2 0 3 0;'
}
quiet_console() {  # quiet_console NAME PACKAGE DIR MODE: MODE -nogui or -batch
    local name=$1 dir=$3/quiet$4 with
    mkdir -p "$dir" && quiet_patch 1 >"$dir/with.pd" && quiet_patch 0 >"$dir/without.pd" || return 1
    for with in with without; do
        # The real clock: Pd's scheduler without -batch waits for it.
        (cd "$dir" && timeout 120 bash "$root/hosts/run-pd.sh" "$name" '' "$4" -noprefs -nosound \
            -nomidi -stderr -path "$2" -open "$dir/$with.pd" >"$with.log" 2>&1) ||
            { sed 's/^/    /' "$dir/$with.log" | tail -20; return 1; }
    done
    diff "$dir/without.log" "$dir/with.log" >"$dir/diff" ||
        { echo "    $(grep -c '^>' "$dir/diff") lines more with zelka~ ($4):"; head -8 "$dir/diff" | sed 's/^/    /'; return 1; }
}
# A row that runs with glibc's maths for x86-64 processors without FMA: on a
# processor with FMA the tunable must change exp's and log's results in the
# last bit for some arguments (the slow path of the noise source meets such
# arguments), or the row would test nothing new.
other_maths() {
    sums() {
        python3 -c 'import hashlib, math, struct
h, x = hashlib.sha256(), 88172645463325252
for i in range(300000):
    x = (x * 6364136223846793005 + 1442695040888963407) % 2**64
    t = -12.0 * (x >> 11) / 2.0**53
    u = ((x >> 20) & 0xffffffff) / 2.0**32 + 1e-10
    h.update(struct.pack("<dd", math.exp(t), math.log(u)))
print(h.hexdigest())'
    }
    grep -qw fma /proc/cpuinfo || { echo "    this processor has no FMA: glibc's maths are those without it anyway"; return 0; }
    [ "$(sums)" != "$(GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA sums)" ] ||
        { echo "    exp and log gave the same results with the tunable: glibc kept its FMA code"; false; }
}
version_is() {  # version_is NAME VERSION: the Pd says it is VERSION
    local said
    said=$(timeout 60 bash "$root/hosts/run-pd.sh" "$1" '' -version 2>&1 | grep -o '^Pd-[0-9.]*' | head -1)
    [ "$said" = "Pd-$2" ] || { echo "    the Pd says '$said'"; false; }
}

# --- Each host: its Pd, from its target's package -----------------------------
for name in $names; do
    start=$SECONDS
    host_facts "$name" || { failures=$((failures + 1)); continue; }
    echo "=== $name (Pd $HOST_PD, $HOST_FLOAT-bit floats, $HOST_TARGET package, $HOST_RUNNER)"
    package=${package_of[$HOST_TARGET]:-}
    [ -n "$package" ] || { echo "FAIL $name: no package of $HOST_TARGET"; failures=$((failures + 1)); continue; }
    check "$name: Pd ready" logged "$work/$name-host.log" bash hosts/prepare-pd.sh "$name" || continue
    ready=$SECONDS
    check "$name: the Pd is $HOST_PD" version_is "$name" "$HOST_PD"
    [ "$HOST_RUNNER" = nofma ] && check "$name: glibc's exp and log are its code for processors without FMA" other_maths
    case $HOST_RUNNER in
    wine) replay_run="bash $root/hosts/wine-pd.sh --run $HOST_DIR" ;;
    qemu) replay_run=${replay_run_of[$HOST_TARGET]:-"$QEMU -L $CROSS_ROOT"} ;;
    *) replay_run="" ;;
    esac
    # Multichannel signals came with Pd 0.54.
    cases="args schedule resampled dsp_message seed messages nan_paths"
    multichannel=0
    [ "$(printf '0.54\n%s\n' "$HOST_PD" | sort -V | head -1)" = 0.54 ] && multichannel=1
    [ "$multichannel" = 1 ] && cases="$cases multichannel multichannel_counts multichannel_seed nan_paths_multichannel"
    [ "$HOST_FLOAT" = 64 ] && cases="$cases pd64_numbers"
    for case_name in $cases; do
        check "$name: host case $case_name" logged "$work/$name-$case_name.log" \
            env HOST_PD="bash $root/hosts/run-pd.sh $name" HOST_RUN="$replay_run" HOST_FLOAT="$HOST_FLOAT" \
            HOST_PD_VERSION="$HOST_PD" \
            bash tests/host/host_test.sh "$case_name" "$package" "$package" \
            "${replay_of[$HOST_TARGET]}" "$work/$name-$case_name"
    done
    check "$name: several objects recorded" \
        record_several "$work/$name" bash "$root/hosts/run-pd.sh" "$name" "$frozen" -path "$package"
    check "$name: the recording equals Pd $(pd -version 2>&1 | grep -o '^Pd-[0-9.]*' | cut -c4-) on this machine bit for bit" \
        logged "$work/$name-same.log" python3 tests/host/same_samples.py "$work/reference/several.wav" "$work/$name/several.wav"
    check "$name: a block of infinite samples recorded as on this machine, bit for bit" \
        eval 'record_infinite "$work/$name" bash "$root/hosts/run-pd.sh" "$name" "" -path "$package" &&
            python3 tests/host/same_samples.py "$work/reference/infinite.wav" "$work/$name/infinite.wav" >/dev/null'
    check "$name: after a sample beyond float range, from the next block on as on this machine, bit for bit" \
        eval 'record_beyond "$work/$name" bash "$root/hosts/run-pd.sh" "$name" "" -path "$package" &&
            python3 tests/host/same_samples.py "$work/reference/beyond.wav" "$work/$name/beyond.wav" >/dev/null'
    if [ "$HOST_FLOAT" = 64 ]; then
        check "$name: the block that held the sample beyond float range is finite" \
            all_finite "$work/$name/beyond-block.wav"
        [ "$multichannel" = 1 ] &&
            check "$name: a sample beyond float range in one channel: each channel recovers as a one-channel object" \
                eval 'record_beyond_channels "$work/$name" bash "$root/hosts/run-pd.sh" "$name" "" -path "$package" &&
                    own_recovery "$work/$name/beyond2.wav"'
        check "$name: the 64-bit recording holds exactly those floats" logged "$work/$name-wide.log" \
            eval 'record_several_wide "$work/$name-wide" bash "$root/hosts/run-pd.sh" "$name" "$frozen" \
                -path "$package" && python3 tests/host/same_samples.py "$work/$name-wide/several.wav" "$work/reference/several.wav"'
    fi
    # Channel counts changing over DSP restarts under valgrind, in the first
    # row whose Pd has multichannel signals and runs with its own loader on
    # this machine (valgrind reads the loader's symbols from its libc6-dbg).
    if [ "$multichannel" = 1 ] && [ "$HOST_RUNNER" = loader ] && [ "$HOST_FLOAT" = 32 ] &&
        [ -z "${valgrind_done:-}" ]; then
        valgrind_done=1
        check "$name: multichannel objects made and deleted over channel-count changes, under valgrind" \
            logged "$work/$name-mclifecycle.log" \
            env HOST_PD="bash $root/hosts/run-pd.sh $name" HOST_ROOT="$HOST_DIR/root" \
            HOST_DEBUG="$HOST_DIR/root" bash tests/lifecycle/run_multichannel.sh "$package" \
            "$work/$name-mclifecycle"
    fi
    # The platform the Pd names to deken at start-up, as its GUI hears it
    # (Windows Pd under wine is left out), and what deken offers it then of
    # this run's packages: its own target's package alone.
    if [ "$HOST_RUNNER" != wine ]; then
        announced=$(cd "$work" && timeout 150 python3 "$root/tests/deken/announced_platform.py" \
            bash "$root/hosts/run-pd.sh" "$name" '' -nosound -nomidi -stderr -noprefs 2>"$work/$name-announced.log")
        check "$name: names its platform to deken (${announced:-nothing heard})" \
            eval '[ -n "$announced" ] && [ "$announced" != none ]'
        # Built as Raspberry Pi OS builds Pd 0.53, a Pd names the CPU it was
        # compiled for: armv6.
        if [ "$HOST_FROM" = source ] && [ "$DEB_ARCH" = armhf ]; then
            check "$name: names armv6, as Raspberry Pi OS's Pd does" eval '[ "$announced" = "Linux armv6 32 32" ]'
        fi
        check "$name: deken offers it the $HOST_TARGET package alone" \
            eval '[ "$(tclsh tests/deken/offers.tcl "$deken_tcl" $announced "$work/deken"/*.dek)" = "${dek_of[$HOST_TARGET]}" ]'
    fi
    for mode in -nogui -batch; do
        check "$name: loading zelka~ adds no console line ($mode), every package in its folder" \
            quiet_console "$name" "$shared" "$work/$name" "$mode"
    done
    echo "time $name: $((ready - start)) s Pd ready, $((SECONDS - ready)) s checks"
done

[ "$failures" -eq 0 ]

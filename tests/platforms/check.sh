#!/usr/bin/env bash
# The checks of the platforms matrix, one per call; CTest runs each check of
# each target and of each host row as its own test (tests/platforms/
# CMakeLists.txt). DIR is the matrix's folder in the host build:
#   DIR/deken/TARGET/       the target's deken package
#   DIR/packages/TARGET/    the package unpacked (zelka~/ with the plug-in)
#   DIR/shared/zelka~/      every package's files in one folder
#   DIR/reference/          what this machine's Pd records from the host build
#   DIR/work/NAME/          each check's scratch
#
#   check.sh DIR package TARGET        the deken package, unpacked
#   check.sh DIR holds TARGET          the package holds zelka~/ with the plug-in, help and README
#   check.sh DIR exports TARGET        the plug-in exports as on Linux x86-64
#   check.sh DIR glibc TARGET          needs no glibc newer than the baseline
#   check.sh DIR imports TARGET        (Windows) imports only pd.dll and system DLLs
#   check.sh DIR fused TARGET          no fused multiply-add in the plug-in
#   check.sh DIR vex TARGET            AVX instructions only in the AVX2 lane file
#   check.sh DIR lanes TARGET LANES    the lane kernels equal the scalar filter, on the target
#   check.sh DIR contraction           arm64: no fused multiply-add with CMAKE_CXX_FLAGS given
#   check.sh DIR code_check TARGET     the packaged plug-in passes its platform's check of its code
#   check.sh DIR code_control TARGET   that check refuses what Debian's armhf GCC makes of the engine
#   check.sh DIR static_build TARGET   the engine's tests as static programs for the target's oldest CPU
#   check.sh DIR static_engine TARGET  they pass on that CPU (qemu -cpu)
#   check.sh DIR static_lanes TARGET LANES   the channel tests there
#   check.sh DIR offers DEKEN-TCL TARGET...   deken's own matching code offers each platform its package
#   check.sh DIR offers_plugin TARGET...      the same with Debian's deken plug-in (pd-deken)
#   check.sh DIR shared TARGET...      every package into one folder
#   check.sh DIR reference PLUGIN_DIR  this machine's recordings of several.pd and infinite.pd
#   check.sh DIR version HOST          the host's Pd says it is the row's version
#   check.sh DIR several HOST          several.pd recorded as this machine's Pd records it, bit for bit
#   check.sh DIR several_64 HOST       pd64's 64-bit recording of it holds exactly those floats
#   check.sh DIR infinite HOST         a block of infinite samples recorded as on this machine
#   check.sh DIR beyond HOST           after a sample beyond float range, from the next block on as on this machine
#   check.sh DIR beyond_block HOST     (64-bit floats) the block that held that sample is finite
#   check.sh DIR beyond_channels HOST  (64-bit floats, multichannel) that sample in one channel of two:
#                                      each channel recovers as a one-channel object
#   check.sh DIR other_maths HOST      (run nofma) glibc's exp and log there are its code without FMA
#   check.sh DIR quiet HOST MODE       loading zelka~ adds no console line (MODE -nogui or -batch)
#   check.sh DIR mclifecycle HOST      multichannel objects made and deleted under valgrind
#   check.sh DIR announced HOST        the Pd names its platform to deken at start-up
#   check.sh DIR announced_armv6 HOST  it names armv6, as Raspberry Pi OS's Pd does
#   check.sh DIR offered HOST TARGET...   deken offers it its own target's package alone, of theirs
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/hosts/hosts.sh"
[ $# -ge 2 ] || { echo "usage: check.sh DIR CHECK [ARGS...]" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
check=$2
shift 2
work=$dir/work/$check${1:+-$1}${2:+-$2}
machine=$(machine_host_names | head -1)
rm -rf "$work"
mkdir -p "$work"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
package_of() {  # package_of TARGET: the unpacked package's zelka~ folder
    [ -d "$dir/packages/$1/zelka~" ] || fail "no package of $1 in $dir/packages (the test $1:package makes it)"
    echo "$dir/packages/$1/zelka~"
}
plugin_of() {  # plugin_of TARGET: the plug-in in the package
    local name
    target_facts "$1"
    name=$(basename "$(sed -n 's/^plugin=//p' "$BUILD_DIR/zelka-platform.txt")")
    echo "$(package_of "$1")/$name"
}
# The patch of several objects, at 44100 Hz (Pd 0.55 and later start at
# 48000 Hz). With 64 as its second argument, writing 64-bit samples.
record_several() {  # record_several OUT HOST [64] PD-ARGS...: OUT/several.wav
    mkdir -p "$1"
    if [ "${3:-}" = 64 ]; then
        sed 's/write -bytes 4 several.wav/write -bytes 8 several.wav/' "$root/tests/host/several.pd" >"$1/several.pd"
        grep -q 'write -bytes 8 several.wav' "$1/several.pd" || fail "several.pd writes no 4-byte samples"
        run_patch several "$1" "$2" "${@:4}"
    else
        cp "$root/tests/host/several.pd" "$1/" && run_patch several "$1" "$2" "${@:3}"
    fi
}
# One block of infinite samples at a seeded object's audio and modulation
# inputs: pd64 must record what 32-bit Pd records. Real clock: the object is
# seeded by message.
record_infinite() {  # record_infinite OUT HOST PD-ARGS...: OUT/infinite.wav
    mkdir -p "$1" && cp "$root/tests/host/infinite.pd" "$1/" && run_patch infinite "$1" "$2" --real-clock "${@:3}"
}
# One input sample beyond float range (1e+39), infinite in a 32-bit Pd and
# finite in pd64: its block to OUT/beyond-block.wav, a second from the next
# block on to OUT/beyond.wav.
record_beyond() {  # record_beyond OUT HOST PD-ARGS...: OUT/beyond.wav
    mkdir -p "$1" && cp "$root/tests/host/beyond.pd" "$1/" && run_patch beyond "$1" "$2" --real-clock "${@:3}"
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
print("%s: %d samples, all finite" % (sys.argv[1], len(values)))
PY
}
# The same sample in channel 1 of a two-channel object (Pd 0.54 and later):
# OUT/beyond2.wav holds its two channels, a one-channel object given
# channel 1's input and channel 2 of an object without the sample.
record_beyond_channels() {  # record_beyond_channels OUT HOST PD-ARGS...: OUT/beyond2.wav
    mkdir -p "$1" && cp "$root/tests/host/beyond2.pd" "$1/" && run_patch beyond2 "$1" "$2" --real-clock "${@:3}"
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
print("channel 1 recovers as the one-channel object, channel 2 as the clean object's, bit for bit")
PY
}
run_patch() {  # run_patch NAME DIR HOST [RUN-PD OPTIONS] PD-ARGS...: DIR/NAME.pd makes DIR/NAME.wav
    local name=$1 out=$2 host=$3 options=()
    shift 3
    [ "${1:-}" = --real-clock ] && { options=(--real-clock); shift; }
    (cd "$out" && bash "$root/hosts/run-pd.sh" ${options[@]+"${options[@]}"} "$host" -r 44100 "$@" \
        -open "$name.pd" >"$name.log" 2>&1) && [ -f "$out/$name.wav" ] ||
        { sed 's/^/    /' "$out/$name.log" >&2; fail "$host recorded no $name.wav"; }
}
same_samples() {  # same_samples A B
    python3 "$root/tests/host/same_samples.py" "$1" "$2" || fail "$2 differs from $1"
}
channels_sound() {  # every channel of the reference carries signal
    local k rms
    for k in 1 2 3 4 5 6; do
        rms=$(sox "$1" -n remix "$k" stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
        awk -v r="$rms" 'BEGIN { exit !(r > 0.001) }' || fail "channel $k of $1 has rms $rms"
    done
    echo "every channel of $1 sounds"
}
exports_of() {  # exports_of TARGET FILE: demangled names, sorted
    target_facts "$1"
    case $TARGET_OS in
    windows)
        "$OBJDUMP" -p "$2" |
            awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF } on && /^$/ { on = 0 }' |
            c++filt ;;
    *) nm -D --defined-only -C "$2" | cut -d' ' -f3- ;;
    esac | LC_ALL=C sort
}
# One [zelka~] with DSP on for a moment, against the same patch without it.
packages() {  # packages TARGET...: their deken packages
    local target
    for target in "$@"; do
        ls "$dir/deken/$target"/*.dek 2>/dev/null | grep . || fail "no deken package of $target (the test $target:package makes it)"
    done
}
announced() {  # announced HOST: what the Pd names to deken, as its GUI hears it
    (cd "$work" && timeout 150 python3 "$root/tests/deken/announced_platform.py" \
        bash "$root/hosts/run-pd.sh" --real-clock --gui "$1" 2>"$work/announced.log")
}
deken_tcl=/usr/lib/puredata/tcl/pd_deken.tcl
quiet_patch() {  # quiet_patch WITH-ZELKA
    printf '%s\n' '#N canvas 0 50 450 300 12;' '#X obj 10 10 loadbang;' '#X msg 10 40 \; pd dsp 1;' \
        '#X obj 10 70 delay 100;' '#X msg 10 100 \; pd quit;'
    [ "$1" = 1 ] && echo '#X obj 200 10 zelka~;'
    printf '%s\n' '#X connect 0 0 1 0;' '#X connect 0 0 2 0;' '#X connect 2 0 3 0;'
}

case $check in
package)
    target_facts "$1"
    rm -rf "$dir/deken/$1" "$dir/packages/$1"
    OUTDIR=$dir/deken/$1 bash "$root/scripts/deken.sh" "$BUILD_DIR" | tee "$work/deken.log"
    dek=$(sed -n 's/^deken: \(.*\.dek\) (.*/\1/p' "$work/deken.log")
    [ -f "$dek" ] || fail "deken.sh made no package for $1"
    mkdir -p "$dir/packages/$1" && (cd "$dir/packages/$1" && unzip -q "$dek")
    echo "$1: $(cd "$dir/packages/$1" && find . -type f | LC_ALL=C sort | tr '\n' ' ')"
    ;;
holds)
    plugin=$(plugin_of "$1")
    found=$(cd "$dir/packages/$1" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
    [ "$found" = "./zelka~/README.md ./zelka~/zelka~-help.pd ./zelka~/$(basename "$plugin") " ] ||
        fail "the package of $1 holds $found"
    echo "$1: $found"
    ;;
exports)
    plugin=$(plugin_of "$1")
    grep -v '^#' "$root/tests/host/zelka_exports.txt" | cut -d' ' -f2- | LC_ALL=C sort >"$work/expected"
    exports_of "$1" "$plugin" >"$work/found"
    diff "$work/expected" "$work/found" || fail "$(basename "$plugin") exports other symbols than zelka_exports.txt lists"
    echo "$1: $(wc -l <"$work/found") exports, as on Linux x86-64"
    ;;
glibc)
    bash "$root/tests/glibc_baseline.sh" "$(plugin_of "$1")"
    ;;
imports)
    plugin=$(plugin_of "$1")
    target_facts "$1"
    dlls=$("$OBJDUMP" -p "$plugin" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort | tr '\n' ' ')
    [ "$dlls" = "kernel32.dll msvcrt.dll pd.dll " ] || fail "$(basename "$plugin") imports $dlls"
    echo "$1: imports $dlls"
    ;;
fused)
    plugin=$(plugin_of "$1")
    target_facts "$1"
    [ -n "$FUSED_OPS" ] || fail "targets.sh names no fused multiply-add instructions of $1"
    ops=$("$OBJDUMP" -d "$plugin" | grep -cE "$FUSED_OPS" || true)
    [ "$ops" -eq 0 ] || fail "$ops fused multiply-adds in $plugin"
    echo "$1: no fused multiply-add in $(basename "$plugin")"
    ;;
vex)
    plugin=$(plugin_of "$1")
    target_facts "$1"
    bash "$root/tests/vex_confined.sh" "$OBJDUMP" "$plugin"
    ;;
lanes)
    # The lane kernels against the scalar filter on the target itself, at
    # its widest lanes and forced narrower, run as its first host row runs
    # programs.
    target_facts "$1"
    program=("$BUILD_DIR"/tests/host/channels_tests*)
    [ -f "${program[0]}" ] || fail "no channels_tests in $BUILD_DIR/tests/host"
    if [ "$2" = widest ]; then
        host_run "$1" "${program[0]}"
    else
        ZELKA_LANES=$2 host_run "$1" "${program[0]}"
    fi
    ;;
contraction)
    # The contraction flag is the project's own, so a command-line
    # CMAKE_CXX_FLAGS (which replaces a toolchain file's initial flags)
    # cannot drop it: the engine built that way has no fused multiply-add,
    # while the same source compiled with contraction allowed has many (the
    # check can fail).
    target_facts arm64
    cmake -S "$root" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-O2 \
        -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" >"$work/build.log" 2>&1 &&
        cmake --build "$work/build" --target zelka_engine -j2 >>"$work/build.log" 2>&1 ||
        { tail "$work/build.log" >&2; fail "the arm64 engine did not build"; }
    ops=$("$OBJDUMP" -d "$work/build/libzelka_engine.a" | grep -cE "$FUSED_OPS" || true)
    [ "$ops" -eq 0 ] || fail "$ops fused multiply-adds with CMAKE_CXX_FLAGS=-O2"
    aarch64-linux-gnu-g++ -O2 -ffp-contract=fast -I"$root/engine" -I"$root/noise" \
        -c "$root/engine/ZelkaProcessing.cpp" -o "$work/fused.o"
    ops=$("$OBJDUMP" -d "$work/fused.o" | grep -cE "$FUSED_OPS" || true)
    [ "$ops" -gt 0 ] || fail "the control build with contraction has no fused operation"
    echo "arm64: no fused multiply-add with CMAKE_CXX_FLAGS=-O2; $ops with -ffp-contract=fast"
    ;;
code_check)
    target_facts "$1"
    code_check=$(sed -n 's/^code_check=//p' "$BUILD_DIR/zelka-platform.txt")
    [ -n "$code_check" ] || fail "$1 names no check of its code (code_check in zelka-platform.txt)"
    plugin=$(plugin_of "$1")
    (cd "$root" && bash "$code_check" "$plugin")
    ;;
code_control)
    # The ARM1176 check refuses what Debian's armhf GCC makes of the engine
    # (ARMv7, Thumb-2, VFPv3), so it can fail.
    target_facts "$1"
    code_check=$(sed -n 's/^code_check=//p' "$BUILD_DIR/zelka-platform.txt")
    [ -n "$code_check" ] || fail "$1 names no check of its code (code_check in zelka-platform.txt)"
    arm-linux-gnueabihf-g++ -O2 -ffp-contract=off -I"$root/engine" -I"$root/noise" \
        -c "$root/engine/ZelkaProcessing.cpp" -o "$work/armv7-control.o"
    if (cd "$root" && bash "$code_check" "$work/armv7-control.o"); then fail "$code_check passed Debian's armhf GCC code"; fi
    echo "$code_check refuses Debian's armhf GCC code"
    ;;
static_build)
    target_facts "$1"
    [ -n "$STATIC_TOOLCHAIN" ] || fail "$1 has no static test programs (targets.sh)"
    build_in "$STATIC_BUILD_DIR" "build: $1 static tests" -DCMAKE_TOOLCHAIN_FILE="$STATIC_TOOLCHAIN"
    ;;
static_engine)
    target_facts "$1"
    "$QEMU" -cpu "$QEMU_CPU" "$STATIC_BUILD_DIR/tests/host/engine_tests"
    ;;
static_lanes)
    target_facts "$1"
    if [ "$2" = widest ]; then
        "$QEMU" -cpu "$QEMU_CPU" "$STATIC_BUILD_DIR/tests/host/channels_tests"
    else
        ZELKA_LANES=$2 "$QEMU" -cpu "$QEMU_CPU" "$STATIC_BUILD_DIR/tests/host/channels_tests"
    fi
    ;;
offers)
    mapfile -t deks < <(packages "${@:2}")
    bash "$root/tests/deken/offers.sh" "$1" "${deks[@]}"
    ;;
offers_plugin)
    mapfile -t deks < <(packages "$@")
    plugin_tcl=$(bash "$root/hosts/deken-plugin.sh") || fail "Debian's deken plug-in could not be fetched"
    bash "$root/tests/deken/offers.sh" "$plugin_tcl" "${deks[@]}"
    ;;
announced)
    said=$(announced "$1") || { cat "$work/announced.log" >&2; fail "$1 did not talk to its GUI"; }
    [ -n "$said" ] && [ "$said" != none ] || fail "$1 names no platform to deken (${said:-nothing heard})"
    echo "$1 names its platform to deken: $said"
    ;;
announced_armv6)
    # Built as Raspberry Pi OS builds Pd 0.53, a Pd names the CPU it was
    # compiled for: armv6.
    said=$(announced "$1") || { cat "$work/announced.log" >&2; fail "$1 did not talk to its GUI"; }
    [ "$said" = "Linux armv6 32 32" ] || fail "$1 names '$said', not Linux armv6 32 32"
    echo "$1 names $said"
    ;;
offered)
    host_facts "$1"
    target=$HOST_TARGET
    said=$(announced "$1") || { cat "$work/announced.log" >&2; fail "$1 did not talk to its GUI"; }
    [ -n "$said" ] && [ "$said" != none ] || fail "$1 names no platform to deken (${said:-nothing heard})"
    mapfile -t deks < <(packages "${@:2}")
    read -ra platform <<<"$said"
    offered=$(tclsh "$root/tests/deken/offers.tcl" "$deken_tcl" "${platform[@]}" "${deks[@]}")
    own=$(ls "$dir/deken/$target"/*.dek)
    [ "$offered" = "$own" ] || fail "deken offers $1 ($said): ${offered:-nothing}, not $own"
    echo "deken offers $1 ($said) $(basename "$own") alone"
    ;;
shared)
    # Every package unpacked into one folder, as a user may do: each Pd must
    # still find its own plug-in there.
    rm -rf "$dir/shared"
    mkdir -p "$dir/shared/zelka~"
    for target in "$@"; do cp -p "$(package_of "$target")"/* "$dir/shared/zelka~/"; done
    ls "$dir/shared/zelka~"
    ;;
reference)
    rm -rf "$dir/reference"
    record_several "$dir/reference" "$machine" -path "$1"
    channels_sound "$dir/reference/several.wav"
    record_infinite "$dir/reference" "$machine" -path "$1"
    record_beyond "$dir/reference" "$machine" -path "$1"
    ;;
version)
    host_facts "$1"
    said=$(bash "$root/hosts/run-pd.sh" --timeout 120 "$1" -version 2>&1 | grep -o '^Pd-[0-9.]*' | head -1)
    [ "$said" = "Pd-$HOST_PD" ] || fail "the Pd of $1 says '$said', not Pd-$HOST_PD"
    echo "$1: $said"
    ;;
several | several_64)
    [ -f "$dir/reference/several.wav" ] || fail "no reference recording (the test platforms:reference makes it)"
    host_facts "$1"
    package=$(package_of "$HOST_TARGET")
    if [ "$check" = several ]; then
        record_several "$work" "$1" -path "$package"
        same_samples "$dir/reference/several.wav" "$work/several.wav"
    else
        record_several "$work" "$1" 64 -path "$package"
        same_samples "$work/several.wav" "$dir/reference/several.wav"
    fi
    ;;
infinite)
    [ -f "$dir/reference/infinite.wav" ] || fail "no reference recording (the test platforms:reference makes it)"
    host_facts "$1"
    record_infinite "$work" "$1" -path "$(package_of "$HOST_TARGET")"
    same_samples "$dir/reference/infinite.wav" "$work/infinite.wav"
    ;;
beyond)
    [ -f "$dir/reference/beyond.wav" ] || fail "no reference recording (the test platforms:reference makes it)"
    host_facts "$1"
    record_beyond "$work" "$1" -path "$(package_of "$HOST_TARGET")"
    same_samples "$dir/reference/beyond.wav" "$work/beyond.wav"
    ;;
beyond_block)
    host_facts "$1"
    record_beyond "$work" "$1" -path "$(package_of "$HOST_TARGET")"
    all_finite "$work/beyond-block.wav" || fail "the block that held the sample beyond float range is not finite"
    ;;
beyond_channels)
    host_facts "$1"
    record_beyond_channels "$work" "$1" -path "$(package_of "$HOST_TARGET")"
    own_recovery "$work/beyond2.wav" || fail "a sample beyond float range in one channel: the channels do not recover each as its own"
    ;;
other_maths)
    # A row that runs with glibc's maths for x86-64 processors without FMA:
    # on a processor with FMA the tunable must change exp's and log's results
    # in the last bit for some arguments (the slow path of the noise source
    # meets such arguments), or the row would test nothing new.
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
    if ! grep -qw fma /proc/cpuinfo; then
        echo "this processor has no FMA: glibc's maths are those without it anyway"
    else
        [ "$(sums)" != "$(GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA sums)" ] ||
            fail "exp and log gave the same results with the tunable: glibc kept its FMA code"
        echo "exp and log differ with glibc.cpu.hwcaps=-AVX2,-FMA: the row runs glibc's code without FMA"
    fi
    ;;
quiet)
    [ -d "$dir/shared/zelka~" ] || fail "no shared folder (the test platforms:shared makes it)"
    quiet_patch 1 >"$work/with.pd" && quiet_patch 0 >"$work/without.pd"
    mode=()
    case $2 in
    -nogui) mode=(-nogui) ;;
    -batch) ;;
    *) fail "quiet: the mode is -nogui or -batch, not '$2'" ;;
    esac
    for with in with without; do
        # The real clock: Pd's scheduler without -batch waits for it.
        (cd "$work" && bash "$root/hosts/run-pd.sh" --real-clock --timeout 120 "$1" ${mode[@]+"${mode[@]}"} \
            -path "$dir/shared" -open "$work/$with.pd" >"$with.log" 2>&1) ||
            { tail -20 "$work/$with.log" >&2; fail "$1 ended with an error ($2, $with zelka~)"; }
    done
    if ! diff "$work/without.log" "$work/with.log" >"$work/diff"; then
        head -8 "$work/diff" >&2
        fail "$(grep -c '^>' "$work/diff") lines more with zelka~ ($2)"
    fi
    echo "$1 ($2): the console with zelka~ is the console without it"
    ;;
mclifecycle)
    # Channel counts changing over DSP restarts under valgrind, in a Pd that
    # runs with its own loader on this machine (valgrind reads the loader's
    # symbols from that root's libc6-dbg).
    host_facts "$1"
    bash "$root/tests/lifecycle/run_multichannel.sh" "$1" "$(package_of "$HOST_TARGET")" "$work"
    ;;
*)
    fail "unknown check '$check'"
    ;;
esac

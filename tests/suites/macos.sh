#!/usr/bin/env bash
# zelka~ for macOS, checked on a machine that runs no macOS. The universal
# plug-in is cross-built with Zig's clang (targets/universal.sh)
# and packaged; from the unpacked package, each slice is checked for what
# macOS's loader relies on (Mach-O bundle, minimum macOS, no MH_NOUNDEFS
# while Pd's symbols are looked up at load time, system libraries only,
# imports that Pd provides, exports as on Linux, no fused multiply-add) and
# the arm64 slice's ad-hoc code signature page by page. That the code
# computes what the Linux plug-in computes is shown in two steps: the same
# Zig toolchain and flags build Linux plug-ins for x86-64 and arm64, which
# run the host cases in Debian's Pd (natively and under qemu-aarch64) and
# record the several-objects patch bit for bit as the GCC build does; and
# the engine's optimised LLVM IR for macOS equals that for Linux, target
# lines and calling conventions apart. Every check is run once against a
# deliberately broken file as well, which it must reject.
#   tests/suites/macos.sh
# Builds land in build/macos*/ and build/zig-linux-*/, the arm64 Pd in
# build/hosts/bookworm-arm64/; later runs reuse them.
#   tests/suites/macos.sh package            the universal plug-in's package and its slices
#   tests/suites/macos.sh zig-build ARCH     the Zig-built Linux plug-in (x86_64, aarch64)
#   tests/suites/macos.sh zig-checks ARCH HOST   its exports, filter run and recording in HOST
#   tests/suites/macos.sh zig-case ARCH HOST CASE    a host case in HOST's Pd
#   tests/suites/macos.sh ir                 the engine's IR for macOS against Linux's
# (CTest runs each as a test: tests/suites/CMakeLists.txt.)
set -uo pipefail
group=${1:-}
arch=${2:-}
host=${3:-}
case_name=${4:-}
case $group in
package | ir) ;;
zig-build | zig-checks | zig-case) [ -n "$arch" ] ;;
*) false ;;
esac || { echo "usage: macos.sh package | zig-build ARCH | zig-checks ARCH HOST | zig-case ARCH HOST CASE | ir" >&2; exit 2; }
cd "$(dirname "$0")/../.."
root=$PWD
. targets/targets.sh
hosts=${ZELKA_HOSTS:-$root/build/hosts}
export ZELKA_HOSTS=$hosts
. hosts/hosts.sh
machine=$(machine_host_names | head -1)
pd_binary=/usr/lib/puredata/bin/pd

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. tests/suites/checks.sh
split_command() {  # split_command LINE ARRAY: a command line's words, as a shell reads them, into ARRAY
    local -n into=$2
    into=()
    mapfile -d '' -t into < <(python3 -c 'import shlex, sys; sys.stdout.write("\0".join(shlex.split(sys.argv[1])))' "$1") &&
        [ ${#into[@]} -gt 0 ] || { echo "    cannot read the command line: ${1:0:120}"; return 1; }
}
llvm_tool() {  # the unversioned name, else the newest of Debian's llvm-N
    command -v "$1" 2>/dev/null || ls /usr/lib/llvm-*/bin/"$1" 2>/dev/null | sort -V | tail -1
}
objdump=$(llvm_tool llvm-objdump)
nm=$(llvm_tool llvm-nm)
lipo=$(llvm_tool llvm-lipo)
bash targets/zig-install.sh || exit 1
zig=$root/build/tools/zig-0.11.0/zig
export ZIG_GLOBAL_CACHE_DIR=$root/build/tools/zig-cache ZIG_LOCAL_CACHE_DIR=$root/build/tools/zig-cache
for tool in "$objdump" "$nm" "$lipo" "$zig" "$pd_binary"; do
    [ -x "$tool" ] || { echo "macos: ${tool:-an llvm tool} is missing (scripts/deps.sh)"; exit 1; }
done

# What the plug-in exports on Linux x86-64, demangled, without the symbol type.
grep -v '^#' tests/host/zelka_exports.txt | cut -d' ' -f2- | LC_ALL=C sort >"$work/exports"
# What Pd provides to plug-ins: the dynamic symbols of Debian's pd, which are
# Pd's API on every platform.
nm -D --defined-only "$pd_binary" | awk '{ print $3 }' | LC_ALL=C sort -u >"$work/pd-api"

# --- checks of one Mach-O slice ---------------------------------------------
header_flags() { "$objdump" --macho --private-header "$1" | awk 'f { print; exit } /magic/ { f = 1 }'; }
is_plugin() {  # a Mach-O bundle or dynamic library
    local type
    type=$(header_flags "$1" | awk '{ print $5 }')
    [ "$type" = BUNDLE ] || [ "$type" = DYLIB ] || { echo "    file type ${type:-none}"; false; }
}
min_macos() {  # built for macOS, 11.0 and later
    local found
    found=$("$objdump" --macho --private-headers "$1" |
        awk '/cmd LC_BUILD_VERSION/ { b = 1 } b && /platform/ { p = $2 } b && /minos/ { print p, $2; exit }')
    [ "$found" = "macos 11.0" ] || { echo "    platform and minimum: ${found:-none}"; false; }
}
lookups() { "$nm" -m -u "$1" | awk '/dynamically looked up/ { sub(/^_/, "", $3); print $3 }' | LC_ALL=C sort; }
no_false_noundefs() {  # MH_NOUNDEFS only where nothing is left to look up
    local count
    count=$(lookups "$1" | wc -l)
    [ "$count" -gt 0 ] || { echo "    no symbol is looked up at load time: Pd's functions are not"; return 1; }
    if header_flags "$1" | grep -qw NOUNDEFS; then
        echo "    MH_NOUNDEFS set with $count symbols to look up at load time"; return 1
    fi
}
system_libraries() {  # loads the system's libraries only
    local others
    others=$("$objdump" --macho --dylibs-used "$1" | tail -n +2 | awk '{ print $1 }' |
        grep -vE '^/usr/lib/libSystem\.B\.dylib$|^/usr/lib/libc\+\+(abi)?\.1\.dylib$|^/System/Library/' || true)
    [ -z "$others" ] || { echo "    loads $(echo $others)"; false; }
}
imports_from_pd() {  # every symbol looked up at load time is Pd's
    local missing
    missing=$(lookups "$1" | LC_ALL=C comm -23 - "$work/pd-api")
    [ -z "$missing" ] || { echo "    not in Pd: $(echo $missing)"; false; }
}
exports_listed() {  # the same exports as on Linux x86-64
    local extra missing
    "$nm" -gUj "$1" | sed 's/^_//' | c++filt | LC_ALL=C sort >"$work/slice-exports"
    extra=$(LC_ALL=C comm -13 "$work/exports" "$work/slice-exports")
    missing=$(LC_ALL=C comm -23 "$work/exports" "$work/slice-exports")
    [ -z "$extra$missing" ] || {
        echo "    $(grep -c . <<<"$extra") exports more than listed, $(grep -c . <<<"$missing") fewer:" \
            "$(head -3 <<<"$extra$missing" | tr '\n' ' ')"
        false
    }
}
no_fused_ops() {  # no fused multiply-add: one rounding per operation
    local ops
    case $2 in
    arm64)  ops=$("$objdump" -d "$1" | grep -cE '\s(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)\s') ;;
    x86_64) ops=$("$objdump" -d "$1" | grep -cE '\sv?f(n)?m(add|sub)[0-9]{3}') ;;
    esac
    [ "$ops" -eq 0 ] || { echo "    $ops fused multiply-adds"; false; }
}
simd_doubles() {  # the lane kernels' vector doubles: NEON's .2d arithmetic on arm64
    local ops
    # llvm-objdump writes Mach-O's arm64 code in Apple's syntax (fmul.2d v0, v1, v2).
    ops=$("$objdump" -d "$1" | grep -cE '\s(fadd|fmul|fsub|fdiv)(\.2d\s|\s+v[0-9]+\.2d)')
    [ "$ops" -gt 0 ] || { echo "    no NEON double arithmetic"; false; }
}
both_slices() {  # one universal file of arm64 and x86-64
    local archs
    archs=$("$lipo" -archs "$1" | tr ' ' '\n' | grep . | LC_ALL=C sort | tr '\n' ' ')
    [ "$archs" = "arm64 x86_64 " ] || { echo "    slices: $archs"; false; }
}
signature_valid() { python3 targets/macho.py verify-signature "$@" | sed "s/^/    /"; }
package_holds() {  # package_holds DIR: exactly the three files
    [ "$(cd "$1" && find . -type f | LC_ALL=C sort | tr '\n' ' ')" = \
      "./zelka~/README.md ./zelka~/zelka~-help.pd ./zelka~/zelka~.d_fat " ] ||
        { (cd "$1" && find . -type f); false; }
}

if [ "$group" = package ]; then
# --- the universal plug-in and its package -----------------------------------
start=$SECONDS
echo "=== macOS"
check "macOS: universal build" logged "$work/build.log" bash targets/build.sh macos || exit 1
check "macOS: deken package" logged "$work/deken.log" env OUTDIR="$work/deken" bash scripts/deken.sh build/macos ||
    exit 1
version=$(sed -n 's/^project(zelka VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
dek="$work/deken/zelka~[v$version](Darwin-amd64-32)(Darwin-arm64-32).dek"
check "macOS: the package is named for both architectures, with its digest" \
    test "$(cat "$dek.sha256" 2>/dev/null)" = "$(sha256sum "$dek" 2>/dev/null | cut -d' ' -f1)"
unpacked=$work/package
mkdir -p "$unpacked" && (cd "$unpacked" && unzip -q "$dek") || exit 1
check "macOS: package holds zelka~/ with zelka~.d_fat, help and README" package_holds "$unpacked"
fat=$unpacked/zelka~/zelka~.d_fat
check "macOS: zelka~.d_fat has an arm64 and an x86-64 slice" both_slices "$fat"
for arch in arm64 x86_64; do
    "$lipo" "$fat" -thin "$arch" -output "$work/$arch" 2>/dev/null || continue
    slice=$work/$arch
    check "macOS $arch: a Mach-O bundle" is_plugin "$slice"
    check "macOS $arch: for macOS 11.0 and later" min_macos "$slice"
    check "macOS $arch: no MH_NOUNDEFS, $(lookups "$slice" | wc -l) symbols looked up at load time" \
        no_false_noundefs "$slice"
    check "macOS $arch: loads system libraries only" system_libraries "$slice"
    check "macOS $arch: what it looks up at load time, Pd provides" imports_from_pd "$slice"
    check "macOS $arch: exports as on Linux x86-64" exports_listed "$slice"
    check "macOS $arch: no fused multiply-add" no_fused_ops "$slice" "$arch"
    case $arch in
    arm64) check "macOS $arch: lanes of NEON doubles" simd_doubles "$slice" ;;
    x86_64) check "macOS $arch: AVX instructions only in the AVX2 lane file" logged "$work/vex.log" \
        bash tests/vex_confined.sh "$objdump" "$slice" ;;
    esac
done
check "macOS arm64: ad-hoc code signature valid, every page hash" signature_valid "$fat" arm64

# --- the same checks against broken files ------------------------------------
# A slice linked as the build links it, but without the exports list, for
# macOS 12, with an object that calls a function Pd lacks and one of a
# library outside the system, fuses a multiply-add, and left as the linker
# made it (MH_NOUNDEFS set).
control_link() {
    local dir=$root/build/macos-arm64 link
    cat >"$work/control.cpp" <<'EOF'
extern "C" void sys_not_in_pd();
extern "C" void control_import();
extern "C" double zelka_control(double a, double b, double c) {
  sys_not_in_pd();
  control_import();
  return a * b + c;
}
EOF
    cat >"$work/libcontrol.tbd" <<'EOF'
--- !tapi-tbd
tbd-version:     4
targets:         [ arm64-macos ]
install-name:    '@rpath/libcontrol.dylib'
exports:
  - targets:         [ arm64-macos ]
    symbols:         [ _control_import ]
...
EOF
    "$zig" c++ -target aarch64-macos.11.0 -O2 -ffp-contract=on -c "$work/control.cpp" -o "$work/control.o" ||
        return 1
    link=$(sed -E "s|-exported_symbols_list [^ ]+||; s|-platform_version macos [0-9.]+ [0-9.]+|-platform_version macos 12.0 12.0|
        s|-o \"[^\"]+\"|-o \"$work/control\"|" "$dir/external/CMakeFiles/zelka_tilde.dir/link.txt")
    local command=()
    split_command "$link" command || return 1
    (cd "$dir/external" && "${command[@]}" "$work/control.o" "$work/libcontrol.tbd")
}
if check "control: a broken arm64 slice linked" logged "$work/control-link.log" control_link; then
    control=$work/control
    rejects "MH_NOUNDEFS as the linker leaves it" no_false_noundefs "$control"
    rejects "a slice for macOS 12" min_macos "$control"
    rejects "a library outside the system" system_libraries "$control"
    rejects "a function that Pd lacks" imports_from_pd "$control"
    rejects "exports not limited" exports_listed "$control"
    rejects "a fused multiply-add" no_fused_ops "$control" arm64
    rejects "an object file, not a bundle" is_plugin "$work/control.o"
    rejects "a thin file" both_slices "$control"
    cp "$control" "$work/fixed"
    check "control: fix-header clears the flag and keeps the signature valid" \
        logged "$work/fixed.log" sh -c "python3 targets/macho.py fix-header '$work/fixed' &&
            ! $objdump --macho --private-header '$work/fixed' | grep -qw NOUNDEFS &&
            python3 targets/macho.py verify-signature '$work/fixed'"
fi
# The signature against a flagged header and a changed byte in the code.
python3 - "$work/arm64" "$work/flagged" "$work/tampered" <<'EOF'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
flagged = bytearray(data)
flagged[24] |= 0x1
open(sys.argv[2], "wb").write(flagged)
data[len(data) // 3] ^= 0x40
open(sys.argv[3], "wb").write(data)
EOF
rejects "a signed slice whose header was flagged afterwards" signature_valid "$work/flagged"
rejects "a signed slice with one byte changed" signature_valid "$work/tampered"
rejects "the unsigned x86-64 slice" signature_valid "$fat" x86_64
echo "time macOS: $((SECONDS - start)) s"
fi

# --- the same arithmetic: Zig-built Linux plug-ins in Debian's Pd ------------
record_several() {  # record_several DIR HOST PD-ARGS...: DIR/several.wav, Pd's clock frozen
    mkdir -p "$1" && cp tests/host/several.pd "$1/" &&
        (cd "$1" && bash "$root/hosts/run-pd.sh" --timeout 120 "$2" "${@:3}" -open several.pd >several.log 2>&1) &&
        [ -f "$1/several.wav" ] || { sed 's/^/    /' "$1/several.log"; false; }
}
zig_linux_build() {  # zig_linux_build ARCH
    build_in "$root/build/zig-linux-$1" "zig $1" -DCMAKE_TOOLCHAIN_FILE="$root/targets/zig-linux-$1.cmake"
}
# The fixed multi-block run of the PowerPC tests (ppc/filter_run.cpp): every
# output sample and the filter's double-precision record after every block,
# in hex. The plug-in's float output hides differences of a last bit in the
# double state; the record shows them.
filter_run() {  # filter_run ARCH OUT [EXTRA FLAGS...]: the run with the Zig-built engine
    local dir=$root/build/zig-linux-$1 flags run=()
    flags=$(sed -n 's/^CXX_\(FLAGS\|DEFINES\|INCLUDES\) = //p' "$dir/CMakeFiles/zelka_engine.dir/flags.make" | tr '\n' ' ')
    [ "$1" = aarch64 ] && run=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
    if [ $# -gt 2 ]; then
        # shellcheck disable=SC2086
        "$root/build/tools/zig-bin/$1-linux-gnu/c++" $flags "${@:3}" ppc/filter_run.cpp \
            engine/ZelkaProcessing.cpp engine/ZelkLut.cpp noise/NoiseGen.cpp -o "$2.bin" || return 1
    else
        # shellcheck disable=SC2086
        "$root/build/tools/zig-bin/$1-linux-gnu/c++" $flags ppc/filter_run.cpp "$dir/libzelka_engine.a" \
            -o "$2.bin" || return 1
    fi
    "${run[@]}" "$2.bin" write "$2"
}
same_filter_run() {  # same_filter_run ARCH [EXTRA FLAGS...]
    filter_run "$1" "$work/filter-$1.txt" "${@:2}" || return 1
    cmp -s "$work/filter-gcc.txt" "$work/filter-$1.txt" ||
        { echo "    $(diff "$work/filter-gcc.txt" "$work/filter-$1.txt" | grep -c '^<') of $(wc -l <"$work/filter-gcc.txt") lines differ"; false; }
}
linux_exports() {
    diff "$work/exports" <(nm -D --defined-only -C "$1" | cut -d' ' -f3- | LC_ALL=C sort) >"$work/exports.diff" ||
        { sed 's/^/    /' "$work/exports.diff" | head -8; false; }
}
case $group in
zig-build)
    check "zig $arch: build" logged "$work/zig-$arch-build.log" zig_linux_build "$arch" ;;
zig-checks)
    dir=$root/build/zig-linux-$arch
    plugin=$(sed -n 's/^plugin=//p' "$dir/zelka-platform.txt")
    check "x86-64 (GCC): several objects recorded" record_several "$work/gcc" "$machine" -path "$root/build/host/pd"
    check "x86-64 (GCC): the engine's filter run written" build/host/ppc/ppc_filter_reference write "$work/filter-gcc.txt"
    check "zig $arch: exports as with GCC" linux_exports "$plugin"
    check "zig $arch: the engine's filter run equals GCC x86-64's bit for bit, double record included" \
        logged "$work/filter-$arch.log" same_filter_run "$arch"
    if [ "$arch" = aarch64 ]; then
        check "zig $arch: no fused multiply-add" no_fused_ops "$plugin" arm64
        rejects "the engine for Linux arm64 with contraction on" same_filter_run aarch64 -ffp-contract=fast
    fi
    check "zig $arch: several objects recorded in $host" record_several "$work/zig-$arch" "$host" \
        -path "$(dirname "$plugin")"
    check "zig $arch: the recording equals the GCC x86-64 plug-in's bit for bit" \
        cmp "$work/gcc/several.wav" "$work/zig-$arch/several.wav" ;;
zig-case)
    dir=$root/build/zig-linux-$arch
    plugin=$(sed -n 's/^plugin=//p' "$dir/zelka-platform.txt")
    check "zig $arch: host case $case_name in $host" logged "$work/zig-$arch-$case_name.log" \
        bash tests/host/host_test.sh "$case_name" "$host" "$(dirname "$plugin")" \
        "$(dirname "$plugin")" "$dir/tests/host/zelka_replay" "$work/zig-$arch-$case_name" ;;
esac

# --- the same arithmetic: the engine's code for macOS and for Linux ----------
# zig c++ crashes after writing -S output; the compiler's own command line
# (-###) run directly writes the same file and exits cleanly.
emit_ir() {  # emit_ir ZIG-TARGET FLAGS-FILE SOURCE OUT [EXTRA FLAGS...]
    local flags line
    flags=$(sed -n 's/^CXX_\(FLAGS\|DEFINES\|INCLUDES\) = //p' "$2" | tr '\n' ' ')
    # shellcheck disable=SC2086
    line=$("$zig" c++ -target "$1" $flags "${@:5}" -S -emit-llvm -o "$4" "$3" -### 2>&1 | grep '"-cc1"') ||
        { echo "    no compiler command for $3"; return 1; }
    line=${line/'"-o" "/dev/null"'/\"-o\" \"$4\"}
    local command=()
    split_command "$line" command || return 1
    "${command[@]}"
}
same_engine_ir() {  # same_engine_ir ARCH [EXTRA MACOS FLAGS...]
    local arch=$1 zig_arch=$1 src name functions=0
    [ "$arch" = arm64 ] && zig_arch=aarch64
    local sources="engine/ZelkaProcessing.cpp engine/ZelkLut.cpp noise/NoiseGen.cpp engine/ZelkaChannels.cpp"
    sources="$sources engine/ZelkaLanes2.cpp"
    [ "$arch" = x86_64 ] && sources="$sources engine/ZelkaLanesAvx2.cpp"
    for src in $sources; do
        name=$(basename "$src" .cpp)
        # The AVX2 file's own option, which CMake gives that file alone.
        local own=()
        [ "$name" = ZelkaLanesAvx2 ] && own=(-mavx2)
        emit_ir "$zig_arch-macos.11.0" "build/macos-$arch/CMakeFiles/zelka_engine.dir/flags.make" \
            "$src" "$work/ir-mac.ll" "${own[@]}" "${@:2}" &&
            emit_ir "$zig_arch-linux-gnu" "build/zig-linux-$zig_arch/CMakeFiles/zelka_engine.dir/flags.make" \
                "$src" "$work/ir-linux.ll" "${own[@]}" || return 1
        python3 tests/platforms/ir_engine.py "$work/ir-mac.ll" >"$work/ir-mac.txt" &&
            python3 tests/platforms/ir_engine.py "$work/ir-linux.ll" >"$work/ir-linux.txt" || return 1
        diff "$work/ir-mac.txt" "$work/ir-linux.txt" >"$work/ir.diff" ||
            { echo "    $name: $(grep -c '^[<>]' "$work/ir.diff") lines differ"; head -6 "$work/ir.diff" | cut -c1-160; return 1; }
        functions=$((functions + $(grep -c '^define' "$work/ir-mac.txt")))
    done
    echo "    $functions functions, the same IR"
}
if [ "$group" = ir ]; then
start=$SECONDS
for arch in arm64 x86_64; do
    check "macOS $arch: the engine's optimised IR equals Linux's" same_engine_ir "$arch"
done
rejects "the engine for macOS with contraction on" same_engine_ir arm64 -ffp-contract=on
echo "time engine IR: $((SECONDS - start)) s"

fi
[ "$failures" -eq 0 ]

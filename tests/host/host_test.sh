#!/usr/bin/env bash
# One host test of zelka~ in a real Pd (CTest runs each case in each Pd as its
# own test; tests/host/cases.tsv lists the cases and what they need).
#   host_test.sh [--sanitizers] CASE HOST PLUGIN_DIR PROBE_DIR REPLAY WORK_DIR [HOST64]
# CASE: a row of cases.tsv (multichannel_64 too, which needs HOST64). HOST is
# the row of hosts/hosts.tsv whose Pd runs the patches (hosts/run-pd.sh
# HOST), its float size and version those of the row (the messages case
# reads both). PLUGIN_DIR holds the plug-in that Pd loads (zelka~.pd_linux,
# zelka~.l_arm64, ...), PROBE_DIR the probe externals (probe.cpp), REPLAY is
# the zelka_replay program built for the host's target (run as the host runs
# programs: hosts.sh host_run), WORK_DIR is scratch. --sanitizers: this
# machine's Pd with the sanitizer runtimes preloaded, for a sanitizer build of
# the plug-in. multichannel_64 runs the same patches in HOST and in HOST64, a
# Pd with 64-bit samples, and compares the recordings.
#
# Pd runs with its clock frozen (hosts/run-pd.sh), so time() returns the same
# T throughout the process and the K-th zelka~ created is seeded with 4K,
# 4K+1, 4K+2, (4K+3)*T: zelka_replay rebuilds that state. The case "seed"
# runs Pd with the real clock instead (the objects are seeded by message).
set -euo pipefail

src=$(cd "$(dirname "$0")" && pwd)
. "$src/../../hosts/hosts.sh"
pd_options=()
if [ "${1:-}" = --sanitizers ]; then
  pd_options=(--sanitizers)
  shift
fi
[ $# -ge 6 ] || { echo "usage: host_test.sh [--sanitizers] CASE HOST PLUGIN_DIR PROBE_DIR REPLAY WORK_DIR [HOST64]" >&2; exit 2; }
case_name=$1
host=$2
plugins=$(cd "$3" && pwd)
probes=$(cd "$4" && pwd)
replay_program=$(cd "$(dirname "$5")" && pwd)/$(basename "$5")
work=$6
host64=${7:-}
host_facts "$host"
host_float=$HOST_FLOAT
host_pd_version=$HOST_PD

T=$(TZ=UTC date -d "$ZELKA_FROZEN_CLOCK" +%s)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
cd "$work"
cp "$src"/*.pd .
replay() {
  host_run "$host" "$replay_program" "$@"
}

# run_pd PATCH [PD FLAGS...]: Pd's console goes to PATCH.log. The rate is
# 44100 Hz unless the flags say otherwise (Pd 0.55 and later start at 48000).
# With real_clock=1 Pd runs on the real clock; pd_host names another row.
run_pd() {
  local patch=$1 clock=()
  shift
  [ "${real_clock:-0}" = 1 ] && clock=(--real-clock)
  if ! bash "$src/../../hosts/run-pd.sh" ${pd_options[@]+"${pd_options[@]}"} ${clock[@]+"${clock[@]}"} \
    "${pd_host:-$host}" -r 44100 -path "$plugins" -path "$probes" "$@" -open "$patch" \
    2>"${patch%.pd}.log"; then
    cat "${patch%.pd}.log" >&2
    fail "pd exited with an error on $patch"
  fi
}

# Pd's console may hold only the lines expected (soundfiler's reports aside).
expect_console() {
  local log=$1 expected=$2
  local actual
  actual=$(grep -v -e 'biggest amplitude' -e 'you might be able to track this down from the Find menu' "$log" || true)
  if [ "$actual" != "$expected" ]; then
    printf 'console of %s:\n%s\nexpected:\n%s\n' "$log" "$actual" "$expected" >&2
    fail "unexpected Pd console output"
  fi
}

# check NAME RATE BLOCK SEED [SCHEDULE]: replay NAME.wav through the engine.
# SEED "-" for an object that the schedule seeds at block 0.
check() {
  local name=$1 rate=$2 block=$3 seed=$4 schedule=${5:-}
  local args=(check "$name.wav" --rate "$rate" --block "$block")
  [ "$seed" != - ] && args+=(--seed "$seed" --time "$T")
  [ -n "$schedule" ] && args+=(--schedule "$schedule")
  echo -n "$name: "
  replay "${args[@]}" || fail "$name differs from the engine"
}

# exports FILE: the dynamic symbols FILE defines, as "type name", sorted.
exports() {
  nm -D --defined-only -C "$1" | cut -d' ' -f2- | LC_ALL=C sort
}

case $case_name in
exports)
  diff <(grep -v '^#' "$src/zelka_exports.txt") <(exports "$plugins/zelka~.pd_linux") ||
    fail "zelka~.pd_linux exports other symbols than zelka_exports.txt lists"
  diff <(echo "T zprobe_tilde_setup") <(exports "$probes/zprobe~.pd_linux") ||
    fail "zprobe~.pd_linux exports more than its entry point"
  # The same comparison notices a plug-in built without a version script.
  leaked=$(exports "$probes/leakya~.pd_linux" | grep -c 'flext' || true)
  [ "$leaked" -gt 0 ] || fail "leakya~.pd_linux was expected to export flext"
  echo "exports: zelka~ and zprobe~ as listed; leakya~ (no version script) exports $leaked flext symbols"
  ;;

args)
  # Creation with 0, 1, 2, 5 and 7 arguments, symbols among the arguments,
  # nothing connected, a float at the leftmost inlet: see args.pd.
  run_pd args.pd
  expect_console args.log "error: zelka~: argument 1 is not a number, frequency keeps its default
error: zelka~: argument 3 is not a number, input gain keeps its default
error: zelka~: argument 5 is not a number, noise level keeps its default"
  # name: frequency resonance gain type noise at block 0, nothing changed later
  while read -r name f r g t n; do
    printf '0 frequency %s\n0 resonance %s\n0 gain %s\n0 type %s\n0 noise %s\n0 enable 1\n' \
      "$f" "$r" "$g" "$t" "$n" >"$name.schedule"
    check "$name" 44100 64 "${name#z}" "$name.schedule"
  done <<'CASES'
z0 440 0.7 1 0 0.001
z1 1000 0.7 1 0 0.001
z2 1000 0.95 1 0 0.001
z3 2000 1.2 0.5 1 0.01
z4 300 0.3 2 0 0.1
z5 440 0.9 1 1 0.001
z6 5000 1.5 1 0 0.001
z7 800 0.5 1 0 0.001
CASES
  ;;

schedule)
  # Numbers at every inlet, enable, DSP off and on, block~ 256 and 16, 48 kHz.
  run_pd schedule.pd -r 48000
  expect_console schedule.log ""
  check s0 48000 64 0 "$src/schedules/s0.txt"
  check s1 48000 64 1 "$src/schedules/s1.txt"
  check u0 48000 256 2 "$src/schedules/u0.txt"
  check v0 48000 16 3 "$src/schedules/v0.txt"
  ;;

resampled)
  # zelka~ 1000 1.05 self-oscillates at its cutoff in every block context:
  # the rate it filters at is that of its own signals, not Pd's global rate.
  run_pd resampled.pd
  expect_console resampled.log ""
  while read -r name rate seed; do
    echo -n "$name: "
    replay pitch "$name.wav" --rate "$rate" --settle 0.1 --expect 1000 --within 0.01 ||
      fail "$name does not ring at its cutoff"
    check "$name" "$rate" 64 "$seed"
  done <<'CASES'
p1 44100 0
p2 88200 1
p4 176400 2
ph 22050 3
CASES
  ;;

dsp_message)
  # "dsp" is Pd's internal call at DSP start; sent as a message, with DSP
  # off and again with DSP on, it must be refused like Pd's own objects
  # refuse it, and the object must keep running undisturbed. The object's
  # dsp method is registered once, so Pd keeps no renamed "dsp_aliased"
  # entry: that name is a message like any other.
  run_pd dspmessage.pd
  refusals="error: bad arguments for message 'dsp' to object 'zelka~'
error: bad arguments for message 'dsp' to object 'zelka~'
error: bad arguments for message 'dsp' to object 'zelka~'
error: bad arguments for message 'dsp' to object 'zelka~'
error: zelka~: inlet 1 (audio in): no method for 'dsp_aliased'"
  expect_console dspmessage.log "$refusals
$refusals"
  check m0 44100 64 0
  # Pd says with -verbose when a class registers a method twice.
  printf '#N canvas 0 0 400 300 10;\n#X obj 10 10 zelka~;\n#X obj 10 40 loadbang;\n#X msg 10 70 \\; pd quit;\n#X connect 1 0 2 0;\n' >verbose.pd
  run_pd verbose.pd -verbose
  grep -q "zelka~" verbose.log || fail "verbose.log does not mention zelka~: -verbose did not work"
  if grep "old method .* for class 'zelka~'" verbose.log >&2; then
    fail "zelka~ registers a method twice"
  fi
  ;;

seed)
  # Seeded by message at load, before DSP starts, in Pd with the real
  # clock: a0 and a1 (seed 42, same input) must record the same file, a2
  # (seed 43) another one; c0 gets clear and a new seed while running. Each
  # recording is replayed from its seeds alone, without --time.
  real_clock=1 run_pd seed.pd -r 44100
  expect_console seed.log ""
  cmp -s a0.wav a1.wav || fail "a0 and a1, both seeded 42, recorded different files"
  cmp -s a0.wav a2.wav && fail "a2, seeded 43, recorded the same file as a0 (seeded 42)"
  mirrors='0 frequency 2000\n0 resonance 0.95\n0 gain 1\n0 type 0\n0 noise 0.01\n0 enable 1\n'
  printf "${mirrors}0 seed 42\n" >a42.schedule
  printf "${mirrors}0 seed 43\n" >a43.schedule
  check a0 44100 64 - a42.schedule
  check a1 44100 64 - a42.schedule
  check a2 44100 64 - a43.schedule
  # clear at sample 2592 and seed 9 at 4192 are first used by blocks 40 and 65.
  mirrors='0 frequency 1000\n0 resonance 1.05\n0 gain 0.5\n0 type 0\n0 noise 0.001\n0 enable 1\n'
  printf "${mirrors}0 seed 7\n40 clear\n65 seed 9\n" >c0.schedule
  check c0 44100 64 - c0.schedule
  # Without either message the replay must differ: both changed the output.
  for left_out in clear 'seed 9'; do
    grep -v "$left_out\$" c0.schedule >c0-without.schedule
    replay check c0.wav --rate 44100 --block 64 --schedule c0-without.schedule >/dev/null 2>&1 &&
      fail "c0 replays the same without its $left_out"
  done
  echo "seed: a0 = a1 (seed 42) != a2 (seed 43); c0 differs without its clear or its second seed"
  ;;

messages)
  # Every message of refusals.txt to m0 while it runs, then the console
  # lines they must print (after x0's two creation errors), in that order;
  # a Pd with 64-bit floats, whose lines are the fourth
  # column where there is one.
  float_size=$host_float
  refusals=$(grep -v '^#' "$src/refusals.txt")
  # Pd 0.51 itself dies of a segmentation fault when 'signal' reaches a
  # signal inlet other than the first (vcf~'s as well as zelka~'s): that row
  # is left out in Pds older than 0.53.
  if [ "$(printf '0.53\n%s\n' "$host_pd_version" | sort -V | head -1)" != 0.53 ]; then
    refusals=$(grep -v '^2 | signal |' <<<"$refusals")
  fi
  msg=$(awk -F' [|] ' '{ printf " \\; m0-%s %s", $1, $2 }' <<<"$refusals")
  M=$msg awk 'i = index($0, "REFUSALS") { $0 = substr($0, 1, i - 2) ENVIRON["M"] substr($0, i + 8) } 1' \
    messages.pd >messages.tmp && mv messages.tmp messages.pd
  grep -q REFUSALS messages.pd && fail "the refusals did not go into messages.pd"
  run_pd messages.pd -r 44100
  if [ "$float_size" = 64 ]; then
    created="error: zelka~: argument 3 is too large for the filter (beyond +-3.4e38), input gain keeps its default
error: zelka~: argument 5 is too large for the filter (beyond +-3.4e38), noise level keeps its default"
  else
    created="error: zelka~: argument 3 is inf, not a finite number, input gain keeps its default
error: zelka~: argument 5 is -inf, not a finite number, noise level keeps its default"
  fi
  expect_console messages.log "$created
$(awk -F' [|] ' -v wide="$float_size" \
    '{ line = (wide == 64 && NF >= 4) ? $4 : $3 } line != "-" { print line }' <<<"$refusals" |
    perl -pe 's/<(\d+) ([^>]+)>/$2 x $1/ge')"
  # m0 runs as if nothing had been refused; gain 1000 at sample 2000 is
  # used as it is from block 31 on.
  printf '0 frequency 1500\n0 resonance 0.9\n0 gain 0.5\n0 type 0\n0 noise 0.001\n0 enable 1\n31 gain 1000\n' >m0.schedule
  check m0 44100 64 0 m0.schedule
  # l0's only input is list 0.5 at its left inlet; the rig records 0.5.
  printf '0 frequency 800\n0 resonance 0.5\n0 gain 1\n0 type 0\n0 noise 0.001\n0 enable 1\n' >l0.schedule
  check l0 44100 64 1 l0.schedule
  # x0 runs with the default input gain and noise level.
  printf '0 frequency 1000\n0 resonance 0.9\n0 gain 1\n0 type 0\n0 noise 0.001\n0 enable 1\n' >x0.schedule
  check x0 44100 64 2 x0.schedule
  ;;

nan_paths | nan_paths_multichannel)
  # Infinite samples and NaNs of both signs in one block (nan.pd, and on two
  # channels nan2.pd) with each path the plug-in can take: the processor's
  # widest, ZELKA_LANES=2 and ZELKA_LANES=1. print~ shows the object's
  # output; the console must be the same on every path, its NaNs all of one
  # spelling and without a sign (the one NaN, sign clear), and the block
  # after them finite.
  patch=nan.pd
  [ "$case_name" = nan_paths_multichannel ] && patch=nan2.pd
  for lanes in widest 2 1; do
    if [ "$lanes" = widest ]; then
      run_pd "$patch"
    else
      ZELKA_LANES=$lanes run_pd "$patch"
    fi
    grep -v 'biggest amplitude' "${patch%.pd}.log" >"lanes-$lanes.log"
  done
  for lanes in 2 1; do
    diff lanes-widest.log "lanes-$lanes.log" >&2 ||
      fail "$patch: the console with ZELKA_LANES=$lanes differs from the one with the widest lanes"
  done
  python3 - lanes-widest.log <<'PY' || fail "$patch: see above"
import re, sys
blocks, block = [], None
for line in open(sys.argv[1]):
    line = line.strip()
    if re.fullmatch(r"out[12]:", line):
        block = []
        blocks.append(block)
    elif block is not None and line:
        block.extend(line.split())
number = re.compile(r"-?[0-9]+(\.[0-9]*)?(e[-+]?[0-9]+)?")
def nans(b):
    return [t for t in b if not number.fullmatch(t)]
channels = max(1, len(blocks) // 2)
first, later = blocks[:channels], blocks[channels:]
spellings = {t for b in first for t in nans(b)}
count = sum(len(nans(b)) for b in first)
later_nans = sum(len(nans(b)) for b in later)
ok = len(blocks) == 2 * channels and all(len(b) == 64 for b in blocks)
ok = ok and count > 0 and len(spellings) == 1 and not next(iter(spellings)).startswith("-") and later_nans == 0
print("%d blocks, %d NaN samples in the bad block spelled %s, %d in the block after" %
      (len(blocks), count, " ".join(sorted(spellings)), later_nans))
sys.exit(0 if ok else 1)
PY
  ;;

pd64_numbers)
  # A Pd with 64-bit floats: inputs and modulations of
  # +-1e+39, finite there, saturate at the filter's float boundary and give
  # finite output; seeds that float cannot tell apart give other noise.
  [ "$host_float" = 64 ] || fail "pd64_numbers needs a Pd with 64-bit floats ($host has $host_float-bit floats)"
  run_pd wide.pd
  expect_console wide.log ""
  python3 - wide.wav <<'PY' || fail "wide.wav: see above"
import struct, sys, math
data = open(sys.argv[1], "rb").read()
pos, channels = 12, 0
while pos + 8 <= len(data):
    tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    if tag == b"fmt ":
        channels = struct.unpack("<H", data[pos + 10:pos + 12])[0]
    elif tag == b"data":
        values = struct.unpack("<%df" % (size // 4), data[pos + 8:pos + 8 + size])
        break
    pos += 8 + size + (size & 1)
columns = [values[c::channels] for c in range(channels)]
ok = True
for name, column in zip(("w0", "w1", "w2"), columns):
    bad = sum(1 for v in column if not math.isfinite(v))
    if bad or not any(column):
        print("%s: %d of %d samples not finite%s" % (name, bad, len(column), "" if any(column) else ", all zero"))
        ok = False
if columns[3] == columns[4]:
    print("s0 (seed 16777216) and s1 (seed 16777217) recorded the same output")
    ok = False
print("pd64_numbers: w0 to w2 finite over %d samples, s0 and s1 differ" % len(columns[0]) if ok else "")
sys.exit(0 if ok else 1)
PY
  ;;

twin | leak_control)
  # Pd loads externals with global binding; LD_DEBUG=bindings shows which
  # file each of their symbol references was bound to.
  if [ "$case_name" = twin ]; then
    patch=twin.pd first=zprobe second=zelka
  else
    patch=leaky.pd first=leakya second=leakyb
  fi
  mkdir -p ld
  LD_DEBUG=bindings LD_DEBUG_OUTPUT="$work/ld/pd" run_pd "$patch"
  expect_console "${patch%.pd}.log" ""
  bindings=$(cat ld/pd.*)
  grep -q "binding file [^ ]*/$second~.pd_linux \[0\] to pd \[0\]: normal symbol \`class_new'" \
    <<<"$bindings" || fail "no binding record of $second~ calling Pd: LD_DEBUG did not work"
  # A file bound to itself is no leak; count bindings between the two only.
  cross=$({ grep "binding file [^ ]*/$first~.pd_linux \[0\] to [^ ]*/$second~.pd_linux\|binding file [^ ]*/$second~.pd_linux \[0\] to [^ ]*/$first~.pd_linux" \
    <<<"$bindings" || true; } | wc -l)
  if [ "$case_name" = twin ]; then
    [ "$cross" -eq 0 ] || fail "$cross symbol bindings between zprobe~ and zelka~"
    echo -n "p: "
    replay probe p.wav 0.5 || fail "zprobe~ output is wrong"
    check w0 44100 64 0
    echo "twin: zprobe~ and zelka~ share no symbol"
  else
    [ "$cross" -gt 0 ] || fail "leakyb~ did not bind to leakya~: the binding check would miss a leak"
    replay probe la.wav 0.5 || fail "leakya~ output is wrong"
    replay probe lb.wav 0.25 || fail "leakyb~ output is wrong"
    echo "leak control: $cross symbol bindings between leakya~ and leakyb~"
  fi
  ;;

multichannel | multichannel_counts | multichannel_seed | multichannel_64)
  # One zelka~ on 4 channels (tests/host/multichannel_patch.sh): each channel
  # is replayed from its own seed. Channel 1 has the object's; channels 2 to
  # 4 are seeded at the first DSP start that has them, in channel order,
  # after every object that exists by then. Modulation of 4, 1 and 3 channels
  # (channel k takes modulation channel k mod M); in multichannel_counts the
  # count goes 1, 4, 2, 4 over DSP restarts, and a one-channel zelka~ created
  # after the first one has seed 1, so the channels that appear at the second
  # start get 2, 3 and 4 and those that come back resume their own state.
  # multichannel_seed: `seed 42` at load seeds every channel from 42 as
  # noise/ChannelSeed.h says, also the channels that first appear at a later
  # DSP start; the schedules say so and the clock plays no part (SEED 42
  # below, a seed index of -). No channel but the first may replay as a
  # one-channel object given another seed: channel 3 is tried as seed 50,
  # which the rule of 42 + 4k once gave it.
  # multichannel_64: a Pd with 64-bit samples records the same bits in both.
  # mc_run DIR NAME MODS COUNTS COMPANION SEED CHANNEL:SEED-INDEX...
  mc_run() {
    local dir=$1 name=$2 mods=$3 counts=$4 companion=$5 seed=$6 channel
    local seeding
    shift 6
    mkdir -p "$dir"
    (cd "$dir" && bash "$src/multichannel_patch.sh" "$name" "$mods" "$counts" "$companion" "$seed")
    run_pd "$dir/$name.pd" -r 44100
    expect_console "$dir/$name.log" ""
    for channel in "$@"; do
      echo -n "$dir/$name channel ${channel%:*}: "
      seeding=(--seed "${channel#*:}" --time "$T")
      [ "${channel#*:}" = - ] && seeding=()
      case ${channel%:*} in c) seeding+=(--channel 0) ;; *) seeding+=(--channel "${channel%:*}") ;; esac
      replay check "$dir/$name-${channel%:*}.wav" --rate 44100 --block 64 \
        "${seeding[@]}" --schedule "$dir/$name-${channel%:*}.schedule" ||
        fail "$dir/$name channel ${channel%:*} differs from the engine"
    done
  }
  mc_channels() {  # mc_channels DIR
    local mods
    for mods in 4 1 3; do
      mc_run "$1" "m$mods" "$mods" 4 0 "" 0:0 1:1 2:2 3:3
    done
  }
  mc_counts() {  # mc_counts DIR
    mc_run "$1" counts 3 "1 4 2 4" 1 "" 0:0 c:1 1:2 2:3 3:4
  }
  mc_seeded() {  # mc_seeded DIR
    mc_run "$1" seeded 3 "1 4 2 4" 1 42 0:- c:1 1:- 2:- 3:-
    sed 's/^0 seed 42$/0 seed 50/' "$1/seeded-2.schedule" >"$1/seeded-2-as-50.schedule"
    grep -q '^0 seed 50$' "$1/seeded-2-as-50.schedule" || fail "no seed line in seeded-2.schedule"
    replay check "$1/seeded-2.wav" --rate 44100 --block 64 --schedule "$1/seeded-2-as-50.schedule" \
      >/dev/null 2>&1 && fail "channel 3 of seed 42 replays as a one-channel object seeded 50"
    echo "$1/seeded channel 2 (the third) does not replay as a one-channel object seeded 50"
  }
  case $case_name in
  multichannel) mc_channels p32 ;;
  multichannel_counts) mc_counts p32 ;;
  multichannel_seed) mc_seeded p32 ;;
  multichannel_64)
    [ -n "$host64" ] || fail "multichannel_64 needs HOST64, a Pd with 64-bit samples"
    mc_channels p32
    mc_counts p32
    pd_host=$host64 mc_channels p64
    pd_host=$host64 mc_counts p64
    recordings=(p32/*.wav)
    for wav in "${recordings[@]}"; do
      cmp "$wav" "p64/${wav#p32/}" ||
        fail "${wav#p32/}: the 64-bit Pd's recording differs from the 32-bit one"
    done
    echo "multichannel_64: ${#recordings[@]} recordings, the same bits with 64-bit and 32-bit samples"
    ;;
  esac
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac

#!/usr/bin/env bash
# Checks the two PowerPC deliverables with the cross nm:
#   check_objects.sh NM NOISE_OBJECT FILTER_OBJECT ENGINE_LIBRARY
# Project symbols are those that any unit of the engine library (built for
# the same processor) defines strongly, plus anything in the three engine
# classes; weak template instantiations belong to the C++ runtime.
set -uo pipefail
nm=$1 noise=$2 filter=$3 engine=$4
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

for object in "$noise" "$filter"; do
  kind=$(file -b "$object")
  echo "$(basename "$object"): $kind"
  case $kind in
    "ELF 32-bit MSB relocatable, PowerPC"*) ;;
    *) fail "$object is not an ELF 32-bit MSB relocatable for PowerPC" ;;
  esac
done

defined() { "$nm" -C --defined-only "$1" 2>/dev/null | awk '$2 ~ /^[BDGRST]$/ { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' | sort -u; }
undefined() { "$nm" -C --undefined-only "$1" | awk '{ $1 = ""; sub(/^ +/, ""); print }' | sort -u; }

project=$( { defined "$engine"; } | sort -u)
projectUndefined() {
  undefined "$1" | while IFS= read -r sym; do
    if grep -qxF -- "$sym" <<<"$project" || [[ $sym =~ ^(NoiseGen|ZelkLut|ZelkaProcessing):: ]]; then
      echo "$sym"
    fi
  done
}

# The noise object: the whole noise source unit, referring to nothing of the
# project.
noiseDefined=$(defined "$noise")
while IFS= read -r sym; do
  grep -qxF -- "$sym" <<<"$noiseDefined" || fail "NoiseGen.o does not define $sym"
done <<'EOF_NAMES'
NoiseGen::xor128(NoiseGenState*)
NoiseGen::uni(NoiseGenState*)
NoiseGen::initialize(int, NoiseGenState*)
NoiseGen::initialize(NoiseGenState*)
NoiseGen::rnor(NoiseGenState*)
NoiseGen::nfix(int, int, NoiseGenState*)
NoiseGen::correlationTest(int)
NoiseGen::quickTest()
NoiseGen::longTest()
NoiseGen::kn
NoiseGen::wn
NoiseGen::fn
NoiseGen::counter
EOF_NAMES
echo "NoiseGen.o undefined: $(undefined "$noise" | paste -sd, -)"
stray=$(projectUndefined "$noise")
[ -z "$stray" ] || fail "NoiseGen.o refers to project symbols: $stray"

# The filter object: exactly five project symbols left for the coefficient
# table unit and the noise object to supply.
expected=$(sort <<'EOF_NAMES'
ZelkLut::getMinFreq(double)
ZelkLut::getMaxFreq(double)
ZelkLut::getCoefficients(double, double, double*)
NoiseGen::initialize(NoiseGenState*)
NoiseGen::rnor(NoiseGenState*)
EOF_NAMES
)
echo "ZelkaProcessing.o undefined: $(undefined "$filter" | paste -sd, -)"
actual=$(projectUndefined "$filter" | sort)
if [ "$actual" != "$expected" ]; then
  fail "ZelkaProcessing.o undefined project symbols differ from the five expected:"
  diff <(echo "$expected") <(echo "$actual")
fi
filterDefined=$(defined "$filter")
for sym in 'ZelkaProcessing::checkValue(double)' 'ZelkaProcessing::initialize(ZelkaState*)' \
  'ZelkaProcessing::filter(float, float, float, float, float, float*, float*, float*, int, float, ZelkaState*)'; do
  grep -qxF -- "$sym" <<<"$filterDefined" || fail "ZelkaProcessing.o does not define $sym"
done

[ "$failures" -eq 0 ] && echo "objects: all checks passed"
[ "$failures" -eq 0 ]

#!/bin/bash
# Usage: vex_confined.sh OBJDUMP PLUGIN
# Fails if a VEX- or EVEX-encoded instruction (AVX and later) lies outside the
# functions of the AVX2 lane file (its entry points zelkaFilterLanes4Avx2 and
# zelkaFilterAheadAvx2, into which a compiler may inline the rest, and the
# functions whose names carry avx2::), or if that file's code has none (then
# the names or the build are not what this check reads). GNU objdump and llvm-objdump both.
# A processor without AVX2 runs only code outside that file.
set -euo pipefail
objdump=$1
plugin=$2
"$objdump" -d -C -w "$plugin" | awk '
  /^[0-9a-f]+ <.*>:$/ { fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn); next }
  /^ *[0-9a-f]+:[ \t]/ {
    # GNU objdump -w and llvm-objdump: the address, the bytes, the mnemonic.
    line = $0
    sub(/^ *[0-9a-f]+:[ \t]*/, "", line)
    split(line, token, /[ \t]+/)
    n = 0
    while (token[n + 1] ~ /^[0-9a-f][0-9a-f]$/) { byte[n + 1] = token[n + 1]; n++ }
    if (n == 0) next
    k = 1
    # Segment and address-size prefixes may precede a VEX prefix.
    while (k < n && byte[k] ~ /^(26|2e|36|3e|64|65|67)$/) k++
    if (byte[k] !~ /^(c4|c5|62)$/) next
    # Bytes that the disassembler cannot decode are data, not instructions.
    if (line ~ /<unknown>|\(bad\)/) next
    if (fn ~ /(^|[^A-Za-z_])avx2::/ || fn ~ /^zelkaFilter(Lanes4|Ahead)Avx2\(/) inside++
    else { outside++; if (!(fn in seen)) { seen[fn] = 1; print "VEX outside the AVX2 file: " fn ": " line } }
  }
  END {
    printf "VEX-encoded instructions: %d in the AVX2 file, %d elsewhere\n", inside, outside
    exit (outside > 0 || inside == 0) ? 1 : 0
  }'

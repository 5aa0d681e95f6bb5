#!/bin/bash
# Usage: armv6_code.sh FILE...
# Fails unless each 32-bit ARM ELF file (a plug-in, a program or an object)
# is code that an ARM1176 (Raspberry Pi 1 and Zero, ARMv6 with VFPv2) runs,
# the C++ runtime and compiler support linked into it included:
#   - its build attributes (readelf -A) name ARMv6 or older, Thumb-1 at most,
#     no Advanced SIMD (NEON), VFPv2 at most, and floating-point arguments in
#     VFP registers; its ELF header says hard-float ABI;
#   - its disassembly holds no instruction that came with ARMv6T2 or ARMv7:
#     movw, movt, ubfx, sbfx, bfi, bfc, rbit, mls, sdiv, udiv, the barriers
#     dmb, dsb and isb, the unprivileged ldrht/strht/ldrsbt/ldrsht, pli and
#     pldw, Thumb-2's cbz, cbnz, it and 16-bit hints (0xbfxx: nop, yield,
#     wfe ...), any wide (32-bit) Thumb instruction but bl and blx, any NEON
#     instruction or quad register, VFPv3's immediate moves, fixed-point
#     conversions and registers d16 to d31, and VFPv4's fused multiply-adds.
#     The one allowance: the C++ unwinder's two functions that save and
#     restore d16-d31 (libunwind's Registers_arm::saveVFPv3, restoreVFPv3),
#     which run only when a frame's unwind table names those registers, as
#     no ARMv6 code's does (GCC's unwinder has the same pair).
# Prints a line per file, and on failure what breaks the rule (the first
# instructions found, with the function they are in). The disassembly follows
# the file's mapping symbols ($a, $t, $d), so literal pools are not read as
# code: the file must keep its symbol table.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: armv6_code.sh FILE..." >&2; exit 2; }
objdump=${OBJDUMP:-arm-linux-gnueabihf-objdump}
command -v "$objdump" >/dev/null || { echo "armv6_code: $objdump is missing (binutils-arm-linux-gnueabihf)" >&2; exit 2; }

status=0
for file in "$@"; do
    faults=()
    header=$(readelf -h "$file" 2>/dev/null) || { echo "$file: not an ELF file"; status=1; continue; }
    grep -q 'Machine: *ARM$' <<<"$header" || { echo "$file: not a 32-bit ARM file"; status=1; continue; }
    grep -q 'hard-float ABI' <<<"$header" || faults+=("ELF header: not the hard-float ABI")
    attrs=$(readelf -A "$file")
    tag() { sed -n "s/^ *Tag_$1: *//p" <<<"$attrs" | head -1; }
    arch=$(tag CPU_arch)
    case $arch in
    Pre-v4 | v4 | v4T | v5T | v5TE | v5TEJ | v6 | v6KZ | v6K) ;;
    *) faults+=("Tag_CPU_arch: '${arch:-none}', not ARMv6 or older") ;;
    esac
    thumb=$(tag THUMB_ISA_use)
    case $thumb in
    "" | No | Thumb-1) ;;
    *) faults+=("Tag_THUMB_ISA_use: '$thumb', not Thumb-1") ;;
    esac
    simd=$(tag Advanced_SIMD_arch)
    case $simd in
    "" | No) ;;
    *) faults+=("Tag_Advanced_SIMD_arch: '$simd'") ;;
    esac
    fp=$(tag FP_arch)
    case $fp in
    VFPv1 | VFPv2) ;;
    *) faults+=("Tag_FP_arch: '${fp:-none}', not VFPv2 or VFPv1") ;;
    esac
    args=$(tag ABI_VFP_args)
    [ "$args" = "VFP registers" ] || faults+=("Tag_ABI_VFP_args: '${args:-none}', not VFP registers")

    symbols=$(readelf -s -W "$file")
    grep -qE ' \$(a|t)(\..*)?$' <<<"$symbols" ||
        faults+=("no mapping symbols (\$a, \$t): its code cannot be told from its data")
    # One instruction a line: "function|encoding|mnemonic operands". An ARM
    # instruction's encoding is one word of 8 digits, a Thumb one one or two
    # halfwords of 4.
    found=$("$objdump" -d -w "$file" | awk '
        /^[0-9a-f]+ <.*>:$/ { fn = $2; next }
        /^ *[0-9a-f]+:\t/ {
            n = split($0, f, "\t")
            if (n < 3) next
            enc = f[2]; gsub(/ +$/, "", enc)
            ins = f[3]; for (i = 4; i <= n; i++) ins = ins " " f[i]
            sub(/[;@].*/, "", ins); gsub(/ +$/, "", ins)
            split(ins, w, " "); op = w[1]
            base = op; sub(/\..*/, "", base)
            # A conditional ARM instruction (condition field not 1110 or
            # 1111) carries its condition in the mnemonic: vcvtmi is vcvt.
            arm = enc ~ /^[0-9a-f]+$/ && length(enc) == 8
            wide = enc ~ /^[0-9a-f]+ [0-9a-f]+$/ && length(enc) == 9
            if (arm && enc !~ /^[ef]/) base = substr(base, 1, length(base) - 2)
            bad = ""
            if (base ~ /^(movw|movt|ubfx|sbfx|bfi|bfc|rbit|mls|sdiv|udiv|dmb|dsb|isb|ldrht|strht|ldrsbt|ldrsht|pli|pldw)(eq|ne|cs|hs|cc|lo|mi|pl|vs|vc|hi|ls|ge|lt|gt|le|al)?$/)
                bad = "ARMv6T2/ARMv7 instruction"
            else if (base ~ /^(cbz|cbnz|it[te]*)$/ || enc ~ /^bf[0-9a-f][0-9a-f]$/)
                bad = "Thumb-2 instruction"
            else if (wide && base !~ /^blx?$/)
                bad = "wide Thumb-2 instruction"
            else if (op ~ /\.w$/)
                bad = "wide Thumb-2 instruction"
            else if (ins ~ /(^|[ ,{])q([0-9]|1[0-5])([ ,}\[]|$)/)
                bad = "NEON quad register"
            else if (base ~ /^v(ld|st)[1-4]$/ || base ~ /^v(and|orr|orn|eor|bic|bsl|bit|bif|dup|zip|uzp|trn|tbl|tbx|ext|rev(16|32|64)?|swp|padd|padal|paddl|pmax|pmin|q[a-z]+|shl|shr|shrn|rshr|rshrn|sra|rsra|sli|sri|shll|movl|movn|mvn|cnt|clz|cls|recpe|rsqrte|recps|rsqrts|abd|abdl|aba|abal|max|min|cgt|cge|ceq|clt|cle|tst|addl|addw|subl|subw|addhn|subhn|raddhn|rsubhn|hadd|hsub|rhadd|mull|mlal|mlsl)$/)
                bad = "NEON instruction"
            else if (base ~ /^v/ && base != "vcvt" && op ~ /\.[iIsSuUpP](8|16|32|64)(\.|$)/)
                bad = "NEON instruction"
            else if (base == "vmov" && op ~ /\.([su]?8|[su]?16)$/)
                bad = "NEON instruction"
            else if (base ~ /^v/ && base !~ /^v(ldr|str|ldm|stm|push|pop|mrs|msr)/ && ins ~ /(^|[ ,])d[0-9]+/ &&
                     ins !~ /(^|[ ,])(s[0-9]+|r[0-9]+|sp|lr|ip|fp|sl|pc)([ ,\[]|$)/ && op !~ /\.f64/ && op ~ /\.|^vmov$/ && base != "vmov")
                bad = "NEON instruction"
            else if (base ~ /^v/ && ins ~ /(^|[ ,])d[0-9]+/ && ins !~ /(^|[ ,])(s[0-9]+|r[0-9]+|sp|lr|ip|fp|sl|pc)([ ,\[]|$)/ && op ~ /\.f32$/)
                bad = "NEON instruction"
            else if (base ~ /^vf(n)?m[as]$/)
                bad = "VFPv4 fused multiply-add"
            else if (base == "vmov" && ins ~ /#/)
                bad = "VFPv3 immediate move"
            else if (base ~ /^vcvt[bt]?$/ && (ins ~ /#/ || op ~ /\.f16/))
                bad = "VFPv3 conversion"
            else if (ins ~ /(^|[ ,{])d(1[6-9]|2[0-9]|3[01])([ ,}\[-]|$)/ && fn !~ /^<_ZN9libunwind13Registers_arm(9save|12restore)VFPv3EPv>:$/)
                bad = "VFPv3 register d16-d31"
            if (bad != "") print fn "|" enc "|" ins "|" bad
        }') || { faults+=("$objdump cannot disassemble it"); found=""; }
    if [ -n "$found" ]; then
        faults+=("$(wc -l <<<"$found") instructions an ARM1176 lacks:")
        while IFS='|' read -r fn enc ins why; do
            faults+=("  $why: $ins ($enc) in $fn")
        done < <(head -12 <<<"$found")
    fi
    if [ ${#faults[@]} -eq 0 ]; then
        echo "$(basename "$file"): $arch, ${thumb:-no Thumb}, $fp, VFP register arguments, no instruction beyond an ARM1176"
    else
        status=1
        echo "$(basename "$file"): not ARM1176 code"
        printf '    %s\n' "${faults[@]}"
    fi
done
exit $status

#!/usr/bin/env python3
"""widened.py WIDE.wav NARROW.wav

WIDE.wav holds 64-bit float samples written by a Pd with 64-bit floats,
NARROW.wav 32-bit float samples of the same signals (from any Pd). Passes
when every 64-bit sample is a 32-bit float widened exactly (no bit below
float precision set) and equals the 32-bit file's sample bit for bit.
"""
import array
import struct
import sys


def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"{path}: not a WAV file")
    pos, bits, channels, samples = 12, None, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, channels = struct.unpack("<HH", body[:4])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            if tag != 3:
                sys.exit(f"{path}: not floating-point samples (format {tag})")
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if bits not in (32, 64) or samples is None:
        sys.exit(f"{path}: no 32- or 64-bit float data")
    values = array.array("d" if bits == 64 else "f")
    values.frombytes(samples[: len(samples) // values.itemsize * values.itemsize])
    if sys.byteorder != "little":
        values.byteswap()
    return bits, channels, values


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    wide_bits, wide_ch, wide = read_wav(sys.argv[1])
    narrow_bits, narrow_ch, narrow = read_wav(sys.argv[2])
    if (wide_bits, narrow_bits) != (64, 32) or wide_ch != narrow_ch or len(wide) != len(narrow):
        sys.exit(f"files differ in form: {wide_bits}/{narrow_bits} bits, {wide_ch}/{narrow_ch} channels, "
                 f"{len(wide)}/{len(narrow)} samples")
    rounded = array.array("f", wide)
    inexact = sum(1 for w, r in zip(wide, rounded) if w != r)
    differ = sum(1 for a, b in zip(rounded.tobytes(), narrow.tobytes()) if a != b)
    if inexact or differ:
        sys.exit(f"{inexact} of {len(wide)} samples are no widened float, {differ} bytes differ from {sys.argv[2]}")
    print(f"{len(wide)} samples, each a float widened exactly, equal to {sys.argv[2]}")


main()

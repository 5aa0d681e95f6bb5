#!/usr/bin/env python3
"""same_samples.py A.wav B.wav

Passes when two float WAV files hold the same samples bit for bit, whatever
their headers say besides (Pd 0.51 writes a plain format chunk, later Pds an
extensible one). Where A.wav holds 64-bit samples, written by a Pd with
64-bit floats, and B.wav 32-bit ones of the same signals (from any Pd), each
64-bit sample must be a 32-bit float widened exactly (no bit below float
precision set) and equal B.wav's sample bit for bit.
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
    a_bits, a_ch, a = read_wav(sys.argv[1])
    b_bits, b_ch, b = read_wav(sys.argv[2])
    if (a_bits, b_bits) not in ((64, 32), (32, 32), (64, 64)) or a_ch != b_ch or len(a) != len(b):
        sys.exit(f"files differ in form: {a_bits}/{b_bits} bits, {a_ch}/{b_ch} channels, "
                 f"{len(a)}/{len(b)} samples")
    inexact = 0
    if a_bits != b_bits:
        rounded = array.array("f", a)
        inexact = sum(1 for w, r in zip(a, rounded) if w != r)
        a = rounded
    differ = sum(1 for x, y in zip(a.tobytes(), b.tobytes()) if x != y)
    if inexact or differ:
        sys.exit(f"{inexact} of {len(a)} samples are no widened float, {differ} bytes differ from {sys.argv[2]}")
    kind = ", each a float widened exactly," if a_bits != b_bits else ""
    print(f"{len(a)} samples{kind} equal to {sys.argv[2]}")


main()

#!/usr/bin/env python3
"""Writes the seed corpus of the two fuzz targets into fuzz/corpus/.

Each seed is built in the byte format that the targets decode (FuzzInput.h,
filter_fuzz.cpp, lut_fuzz.cpp), so that fuzzing starts from inputs that reach
the interesting paths at once: NaN and infinite samples followed by finite
blocks, in-place processing, extreme sample rates and block lengths, and the
table's edges. Run it again after changing the byte format.
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Indices into FuzzInput::specialFloat.
SPECIAL = {
    "nan": 0, "-nan": 1, "inf": 2, "-inf": 3, "0": 4, "-0": 5, "denorm": 6,
    "-denorm": 7, "fltmin": 8, "fltmax": 9, "-fltmax": 10, "1e-30": 11, "1e30": 12,
    "1": 13, "-1": 14, "0.5": 15, "below0.5": 16, "10": 17, "above10": 18, "0.7": 19,
    "0.001": 20, "440": 21, "20000": 22, "22050": 23, "44100": 24, "48000": 25,
    "96000": 26, "192000": 27, "1e6": 28, "1e-6": 29, "0.1": 30, "-440": 31,
}


def special(name):
    return bytes([0, SPECIAL[name]])


def raw(value):
    return bytes([1]) + struct.pack("<f", value)


def any_float(value):
    if isinstance(value, str):
        return special(value)
    return raw(value)


def fill_zeros():
    return bytes([0, 0])


def fill_const(value, spikes=()):
    return bytes([1]) + any_float(value) + spike_bytes(spikes)


def fill_sine(amplitude, step, spikes=()):
    return bytes([3]) + any_float(amplitude) + bytes([step]) + spike_bytes(spikes)


def fill_noise(amplitude, seed, spikes=()):
    return bytes([4]) + any_float(amplitude) + struct.pack("<I", seed) + spike_bytes(spikes)


def fill_raw(values, n, spikes=()):
    """Raw samples: the target reads min(n, 64) of them and repeats them."""
    count = min(n, 64)
    cycled = [values[i % len(values)] for i in range(count)]
    return bytes([2]) + b"".join(struct.pack("<f", v) for v in cycled) + spike_bytes(spikes)


def spike_bytes(spikes):
    out = bytes([len(spikes)])
    for position, value in spikes:
        out += struct.pack("<H", position) + any_float(value)
    return out


def block(n, params=(1.0, 440.0, 0.7, 0.0, 0.001), rate=48000.0, alias=0,
          audio=None, mod=None):
    out = b"".join(any_float(p) for p in params)
    if -1 <= n < 69:
        out += bytes([1, n + 1])
    else:
        out += bytes([0]) + struct.pack("<H", n + 1)
    out += any_float(rate) + bytes([alias])
    out += audio if audio is not None else fill_sine(0.5, 9)
    out += mod if mod is not None else fill_zeros()
    return out


def filter_seeds():
    seeds = {}
    seeds["plain"] = struct.pack("<I", 1) + b"".join([
        block(64),
        block(64, params=(1.0, 2000.0, 0.95, 0.0, 0.1), mod=fill_sine(0.8, 3)),
        block(64, params=(1.0, 2000.0, 1.2, 1.0, 0.1)),
        block(64, params=(2.0, 300.0, 10.0, 0.0, 1.0), audio=fill_noise(1.0, 7)),
    ])
    seeds["nan_then_finite"] = struct.pack("<I", 2) + b"".join([
        block(64),
        block(64, audio=fill_sine(0.5, 9, spikes=[(10, "nan")])),
        block(64),
        block(32, audio=fill_const("inf")),
        block(32, params=(1.0, 440.0, 10.0, 0.0, 0.001)),
        block(64, audio=fill_sine(0.5, 9, spikes=[(63, "-inf")])),
        block(64),
    ])
    seeds["in_place"] = struct.pack("<I", 3) + b"".join([
        block(64, alias=1, mod=fill_sine(1.5, 5)),
        block(64, alias=2, mod=fill_sine(1.5, 5)),
        block(17, alias=1, audio=fill_sine(0.5, 9, spikes=[(3, "nan")]), mod=fill_noise(3.0, 9)),
        block(17, alias=2, mod=fill_const("nan")),
    ])
    seeds["rates"] = struct.pack("<I", 4) + b"".join([
        block(64, rate="0"), block(64, rate="inf"), block(64, rate="nan"),
        block(64, rate="denorm"), block(64, rate="fltmax"), block(64, rate=-48000.0),
        block(64, rate="1"), block(64, rate=48000.0), block(64, rate="-inf"),
        block(64, rate=48000.0),
    ])
    seeds["nan_params"] = struct.pack("<I", 5) + b"".join([
        block(64, params=("1", "nan", "nan", "nan", "nan")),
        block(64, params=("1", "inf", "inf", "inf", "0")),
        block(64, params=("1", "-inf", "-inf", "-inf", "-inf")),
        block(64, params=("1", "denorm", "denorm", "below0.5", "denorm")),
        block(64, params=("1", "1e30", "above10", "0.5", "1e-30")),
        block(64),
    ])
    seeds["lengths"] = struct.pack("<I", 6) + b"".join([
        block(-1), block(0), block(1), block(1, params=(1.0, 8000.0, 3.0, 1.0, 0.5)),
        block(8192, audio=fill_noise(1.0, 11), mod=fill_noise(2.0, 12)),
        block(2), block(3),
    ])
    seeds["huge_values"] = struct.pack("<I", 7) + b"".join([
        block(64, params=("fltmax", 440.0, 10.0, 0.0, "fltmax"), audio=fill_const("fltmax"),
              mod=fill_const("fltmax")),
        block(64, params=("-fltmax", 440.0, 10.0, 1.0, 0.0), audio=fill_const("-fltmax")),
        block(64, params=(1.0, 440.0, 0.7, 0.0, 0.001), audio=fill_raw([1e38, -1e38, 3.0e38], 64)),
        block(64),
    ])
    seeds["bad_gain_and_noise"] = struct.pack("<I", 8) + b"".join([
        block(64, params=("inf", 440.0, 0.7, 0.0, 0.001)),
        block(64),
        block(64, params=(1.0, 440.0, 0.7, 0.0, "inf")),
        block(64),
        block(64),
        block(64, params=("nan", 440.0, 0.7, 1.0, 0.001)),
        block(64),
    ])
    seeds["self_oscillation"] = struct.pack("<I", 9) + b"".join(
        [block(512, params=(1.0, f, 10.0, 0.0, 0.0), audio=fill_zeros(),
               mod=fill_sine(4.0, 1)) for f in (20.0, 7875.0, 23000.0, 30000.0)])
    return seeds


def lut_value(x, rate):
    return bytes([0]) + struct.pack("<d", x) + bytes([1]) + struct.pack("<d", rate)


def lut_seeds():
    edges = [0.0, -0.0, math.nan, math.inf, -math.inf, 2.0 ** -17, 2.0 ** -18, -1.0,
             math.nextafter(2.0 ** -16, 0.0), 2.0 ** -16, 2.0 ** -2, 0.4911875,
             math.nextafter(0.4911875, 1.0), math.nextafter(0.4911875, 0.0), 0.5, 1e308,
             5e-324, 440.0 / 48000.0, 21.0 / 128.0, 43.0 / 256.0, 63.0 / 128.0, 31.0 / 64.0]
    rates = [48000.0, 0.0, math.nan, math.inf, -1.0, 44100.0]
    seeds = {"edges": b"".join(lut_value(x, rates[i % len(rates)]) for i, x in enumerate(edges))}
    bounds = b""
    for octave in range(16):
        # Structured pick: a row or bound, exactly and one step either side.
        for direction in range(3):
            bounds += bytes([3, 0, octave, direction]) + bytes([0, 0, 25])
    seeds["octave_bounds"] = bounds
    spread = b""
    for k in range(32):
        spread += bytes([2]) + struct.pack("<I", (k * 2654435761) % 2 ** 32) + bytes([k % 17])
        spread += bytes([0, 0, 25])
    seeds["spread"] = spread
    return seeds


def main():
    for target, seeds in (("filter", filter_seeds()), ("lut", lut_seeds())):
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())

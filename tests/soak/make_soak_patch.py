#!/usr/bin/env python3
"""Writes the soak patch: many zelka~ objects in a reblocked subpatch, each fed
by its own oscillator (or noise) and its own frequency modulator, and each
receiving random numbers, out-of-range and negative ones included, at all five
number inlets every few blocks, and now and then a "seed" with a random number
or a "clear" at its left inlet.

The top level watches the outputs at block size 64 and prints, when the given
logical time has passed, three lines on Pd's console:
  soak: blocks N     top-level blocks seen (proves the time really ran)
  soak: bad N        blocks in which any output sample was NaN, infinite or huge
  soak: peak X       largest |output| of any object in any sample
and then quits Pd.

  make_soak_patch.py OUT.pd --instances 64 --seconds 60 --block 64 --seed 1
                     [--max-noise 1.2] [--canary loud|nan]
"""
import argparse
import random


class Canvas:
    def __init__(self):
        self.objects = []
        self.connections = []

    def add(self, kind, x, y, text):
        # Pd's file format escapes dollar signs.
        text = text.replace("$", "\\$")
        self.objects.append(f"#X {kind} {x} {y} {text};")
        return len(self.objects) - 1

    def obj(self, x, y, text):
        return self.add("obj", x, y, text)

    def msg(self, x, y, text):
        return self.add("msg", x, y, text)

    def connect(self, src, outlet, dst, inlet):
        self.connections.append(f"#X connect {src} {outlet} {dst} {inlet};")


# Each number inlet gets r in 0..1000 mapped to a range that reaches past the
# valid one on both sides (valid: frequency within the rate's limits,
# resonance 0..10, type 0 or 1, noise level from 0).
def inlet_maps(max_noise):
    return [
        # frequency: -500 Hz up to 59.5 kHz, above the upper limit at every
        # rate used, dense at low frequencies
        "expr pow($f1/1000 \\, 3)*60000 - 500",
        "expr $f1/1000*14 - 2",  # resonance -2..12
        "expr $f1/1000*8 - 2",  # input gain -2..6
        "expr $f1/1000*3 - 1",  # type -1..2
        f"expr $f1/1000*{max_noise + 0.5:g} - 0.5",  # noise level -0.5..max
    ]


def unit(canvas, rng, x, maps, max_noise):
    """One zelka~ with its sources and its number chains; returns its index."""
    if rng.random() < 0.25:
        src = canvas.obj(x, 10, "noise~")
    elif rng.random() < 0.5:
        src = canvas.obj(x, 10, f"phasor~ {rng.uniform(20, 3000):.2f}")
    else:
        src = canvas.obj(x, 10, f"osc~ {rng.uniform(20, 8000):.2f}")
    # Up to twice full scale: the second stage's limit is reached.
    gain = canvas.obj(x, 35, f"*~ {rng.uniform(0.05, 2.0):.3f}")
    canvas.connect(src, 0, gain, 0)
    mod = canvas.obj(x + 60, 10, f"osc~ {rng.uniform(0.1, 400):.2f}")
    # Up to three times the cutoff: the modulation limiter is driven hard.
    depth = canvas.obj(x + 60, 35, f"*~ {rng.uniform(0, 3):.3f}")
    canvas.connect(mod, 0, depth, 0)
    args = [rng.uniform(-500, 30000), rng.uniform(-2, 12), rng.uniform(-2, 6),
            rng.choice([0, 1, -1, 0.5, 2]), rng.uniform(-0.5, max_noise)]
    zelka = canvas.obj(x, 200, "zelka~ " + " ".join(f"{a:.3f}" for a in args))
    canvas.connect(gain, 0, zelka, 0)
    canvas.connect(depth, 0, zelka, 1)

    metro = canvas.obj(x, 60, f"metro {rng.uniform(2, 25):.2f}")
    loadbang = canvas.obj(x, 40, "loadbang")
    canvas.connect(loadbang, 0, metro, 0)
    for k, expression in enumerate(maps):
        rnd = canvas.obj(x + 20 * k, 90 + 10 * k, "random 1001")
        canvas.connect(metro, 0, rnd, 0)
        mapped = canvas.obj(x + 20 * k, 140 + 10 * k, expression)
        canvas.connect(rnd, 0, mapped, 0)
        canvas.connect(mapped, 0, zelka, 2 + k)

    # Every 20 to 200 ms either clear or a seed between -1e6 and 1e6.
    left = canvas.obj(x + 80, 60, f"metro {rng.uniform(20, 200):.2f}")
    canvas.connect(loadbang, 0, left, 0)
    pick = canvas.obj(x + 80, 90, "random 2")
    canvas.connect(left, 0, pick, 0)
    choose = canvas.obj(x + 80, 115, "sel 0")
    canvas.connect(pick, 0, choose, 0)
    clear = canvas.msg(x + 80, 140, "clear")
    canvas.connect(choose, 0, clear, 0)
    canvas.connect(clear, 0, zelka, 0)
    chain = [canvas.obj(x + 100, 140, "t b"), canvas.obj(x + 100, 160, "random 2000001"),
             canvas.obj(x + 100, 180, "- 1000000"), canvas.msg(x + 100, 200, "seed $1")]
    canvas.connect(choose, 1, chain[0], 0)
    for a, b in zip(chain, chain[1:]):
        canvas.connect(a, 0, b, 0)
    canvas.connect(chain[-1], 0, zelka, 0)
    return zelka


def canary_source(canvas, x, kind):
    """A faulty source beside the objects: a sine of peak 3, or NaN."""
    if kind == "loud":
        sine = canvas.obj(x, 10, "osc~ 50")
        loud = canvas.obj(x, 35, "*~ 3")
        canvas.connect(sine, 0, loud, 0)
        return loud
    huge = canvas.obj(x, 10, "sig~ 1e+39")  # an infinity in single precision
    nan = canvas.obj(x, 35, "-~")
    canvas.connect(huge, 0, nan, 0)
    canvas.connect(huge, 0, nan, 1)
    return nan


def running_fold(canvas, x, array, steps, fold, trigger, outlet):
    """At each bang from TRIGGER's OUTLET, reads the largest value of ARRAY,
    passes it through the objects STEPS and folds it with FOLD ("max", "+")
    into a running value; returns the [f] that holds it."""
    chain = [canvas.obj(x, 520 + 25 * k, text)
             for k, text in enumerate([f"array max {array}"] + steps + [fold])]
    split = canvas.obj(x, 520 + 25 * len(chain), "t f f")
    store = canvas.obj(x, 545 + 25 * len(chain), "f")
    canvas.connect(trigger, outlet, chain[0], 0)
    for a, b in zip(chain, chain[1:] + [split]):
        canvas.connect(a, 0, b, 0)
    canvas.connect(split, 1, chain[-1], 1)
    canvas.connect(split, 0, store, 1)
    return store


def build(instances, seconds, block, seed, max_noise, canary=None):
    rng = random.Random(seed)
    maps = inlet_maps(max_noise)

    dut = Canvas()
    dut.obj(10, 10, f"block~ {block}")
    sources = [unit(dut, rng, 10 + 140 * i, maps, max_noise) for i in range(instances)]
    if canary:
        sources.append(canary_source(dut, 10 + 140 * instances, canary))
    for i, source in enumerate(sources):
        out = dut.obj(10 + 140 * i, 260, "outlet~")
        dut.connect(source, 0, out, 0)
    instances = len(sources)

    top = Canvas()
    top.obj(10, 10, "table soakpeak 64")
    top.obj(10, 30, "table soakbad 64")
    sub = top.obj(10, 60, "pd dut")

    # Per sample: the largest |output| over all objects (a tree of max~) and
    # a flag that is 1 unless the sum of all outputs is finite and small
    # (NaN or an infinity in any output reaches the sum).
    level = []
    for i in range(instances):
        a = top.obj(10 + 40 * i, 100, "abs~")
        top.connect(sub, i, a, 0)
        level.append(a)
    depth = 0
    while len(level) > 1:
        depth += 1
        nxt = []
        for j in range(0, len(level) - 1, 2):
            m = top.obj(10 + 40 * j, 100 + 30 * depth, "max~")
            top.connect(level[j], 0, m, 0)
            top.connect(level[j + 1], 0, m, 1)
            nxt.append(m)
        if len(level) % 2:
            nxt.append(level[-1])
        level = nxt
    peak_send = top.obj(10, 400, "tabsend~ soakpeak")
    top.connect(level[0], 0, peak_send, 0)

    flag = top.obj(300, 400, "expr~ 1 - ($v1 > -1000)*($v1 < 1000)")
    for i in range(instances):
        top.connect(sub, i, flag, 0)
    bad_send = top.obj(300, 430, "tabsend~ soakbad")
    top.connect(flag, 0, bad_send, 0)

    # After every top-level block: count it, fold its peak and its flag in.
    tick = top.obj(10, 470, "bang~")
    order = top.obj(10, 490, "t b b b")
    top.connect(tick, 0, order, 0)

    counter = top.obj(200, 520, "f")
    plus1 = top.obj(240, 520, "+ 1")
    blocks = top.obj(200, 570, "f")
    top.connect(order, 2, counter, 0)
    top.connect(counter, 0, plus1, 0)
    top.connect(plus1, 0, counter, 1)
    top.connect(plus1, 0, blocks, 1)

    peak_store = running_fold(top, 10, "soakpeak", [], "max", order, 1)
    bad_store = running_fold(top, 120, "soakbad", ["> 0"], "+", order, 0)

    # Start DSP at load; report and quit once the logical time has passed.
    start = top.obj(400, 470, "loadbang")
    dsp_on = top.msg(400, 490, "\\; pd dsp 1")
    top.connect(start, 0, dsp_on, 0)
    timer = top.obj(400, 520, f"delay {seconds * 1000:g}")
    top.connect(start, 0, timer, 0)
    finish = top.obj(400, 545, "t b b b b")
    top.connect(timer, 0, finish, 0)
    report = top.obj(400, 640, "print soak")
    blocks_out = top.msg(200, 600, "blocks $1")
    top.connect(blocks, 0, blocks_out, 0)
    top.connect(blocks_out, 0, report, 0)
    bad_out = top.msg(300, 600, "bad $1")
    top.connect(bad_store, 0, bad_out, 0)
    top.connect(bad_out, 0, report, 0)
    peak_out = top.msg(400, 600, "peak $1")
    top.connect(peak_store, 0, peak_out, 0)
    top.connect(peak_out, 0, report, 0)
    quit_msg = top.msg(500, 600, "\\; pd quit")
    # Right to left: blocks, bad, peak, then quit.
    top.connect(finish, 3, blocks, 0)
    top.connect(finish, 2, bad_store, 0)
    top.connect(finish, 1, peak_store, 0)
    top.connect(finish, 0, quit_msg, 0)

    # Patch text: the subpatch's lines sit where its "pd dut" box is created.
    lines = ["#N canvas 0 0 1200 800 10;"]
    for n, line in enumerate(top.objects):
        if n == sub:
            lines.append("#N canvas 0 0 1200 800 dut 0;")
            lines.extend(dut.objects + dut.connections)
            lines.append("#X restore 10 60 pd dut;")
        else:
            lines.append(line)
    lines.extend(top.connections)
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("out")
    parser.add_argument("--instances", type=int, default=64)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--block", type=int, default=64)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--max-noise", type=float, default=1.2)
    parser.add_argument("--canary", choices=["loud", "nan"],
                        help="add a too-loud or a NaN source, which the checks must catch")
    args = parser.parse_args()
    with open(args.out, "w") as f:
        f.write(build(args.instances, args.seconds, args.block, args.seed, args.max_noise,
                      args.canary))


if __name__ == "__main__":
    main()

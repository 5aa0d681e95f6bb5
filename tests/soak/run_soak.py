#!/usr/bin/env python3
"""Soak of zelka~ in a running Pd: one run for each pair of sample rate
(22050, 48000, 96000) and block size of the objects' subpatch (1, 64, 1024),
sharing the given logical time equally, each with its own generated patch
(make_soak_patch.py). Each run must:
  - end by itself with exit status 0 and print nothing on Pd's console but its
    three report lines (no error, no failed creation);
  - have run the full logical time (the count of top-level blocks);
  - never produce a NaN, infinite or huge sample;
  - keep every output within the bound below, and above 0.1 (the objects are
    really making sound).

Bound: the soft clip keeps the noise-free output within 0.95; the output noise
adds 1.4249999999999998 * amplitude * g, with amplitude at most 0.05 times the
largest noise level sent and g one normal draw. The ziggurat cannot return a
draw beyond 3.442619855899 + 0.2904764516147 * 32 ln 2 = 9.8854 (its tail takes
the log of a uniform draw no smaller than 2^-32), so that many standard
deviations make a bound that no correct output can exceed; a true Gaussian
would pass it once in about 1e22 draws.

  run_soak.py --plugin-dir build/host/pd --work DIR --seconds 120
              [--instances 64] [--max-noise 1.2] [--seed 1] [--self-check]

--self-check instead runs two short patches with a deliberately faulty source
(a sine of peak 3, a NaN signal) and fails unless the checks reject both.
"""
import argparse
import math
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
RATES = (22050, 48000, 96000)
BLOCKS = (1, 64, 1024)
MAX_NORMAL = 3.442619855899 + 0.2904764516147 * 32.0 * math.log(2.0)
OUTPUT_SCALE = 1.4249999999999998


# The one way the tests start a headless Pd (flags, clock, the host's runner).
RUN_PD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "hosts", "run-pd.sh")

def peak_bound(max_noise):
    return OUTPUT_SCALE * (2.0 / 3.0 + MAX_NORMAL * 0.05 * max_noise)


def run_once(args, rate, block, seconds, seed, instances, canary=None):
    """Runs one patch; returns (problems, report dict, wall seconds)."""
    name = f"soak-{rate}-{block}" + (f"-{canary}" if canary else "")
    patch = os.path.join(args.work, name + ".pd")
    command = [sys.executable, os.path.join(HERE, "make_soak_patch.py"), patch,
               "--instances", str(instances), "--seconds", f"{seconds:g}",
               "--block", str(block), "--seed", str(seed), "--max-noise", f"{args.max_noise:g}"]
    if canary:
        command += ["--canary", canary]
    subprocess.run(command, check=True)

    started = time.monotonic()
    try:
        proc = subprocess.run(
            ["bash", RUN_PD, "--real-clock", "--timeout", "0", args.host, "-r", str(rate),
             "-path", args.plugin_dir, "-open", patch],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            text=True, errors="replace", timeout=60 + 30 * seconds)
    except subprocess.TimeoutExpired:
        return [f"pd did not finish within {60 + 30 * seconds:g} s"], {}, time.monotonic() - started
    wall = time.monotonic() - started
    with open(os.path.join(args.work, name + ".log"), "w") as f:
        f.write(proc.stdout)

    problems = []
    if proc.returncode != 0:
        problems.append(f"pd exited with status {proc.returncode}")
    report = {}
    for line in proc.stdout.splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == "soak:" and words[1] in ("blocks", "bad", "peak"):
            report[words[1]] = float(words[2])
        else:
            problems.append(f"console: {line}")
    if set(report) != {"blocks", "bad", "peak"}:
        problems.append("report incomplete: " + ", ".join(sorted(report)))
        return problems, report, wall

    expected_blocks = seconds * rate / 64.0
    if abs(report["blocks"] - expected_blocks) > 2 + 1e-5 * expected_blocks:
        problems.append(f"ran {report['blocks']:g} blocks, expected {expected_blocks:g}")
    if report["bad"] != 0:
        problems.append(f"{report['bad']:g} blocks held a NaN, infinite or huge sample")
    bound = peak_bound(args.max_noise)
    if report["peak"] > bound:
        problems.append(f"peak {report['peak']:g} above the bound {bound:.4f}")
    if report["peak"] < 0.1:
        problems.append(f"peak {report['peak']:g}: the objects are silent")
    return problems, report, wall


def soak(args):
    runs = [(rate, block) for rate in RATES for block in BLOCKS]
    seconds = args.seconds / len(runs)
    failed = 0
    peak = 0.0
    samples = 0
    wall_total = 0.0
    print(f"soak: {args.instances} objects, {len(runs)} runs of {seconds:g} s logical time, "
          f"peak bound {peak_bound(args.max_noise):.4f}")
    for n, (rate, block) in enumerate(runs):
        problems, report, wall = run_once(args, rate, block, seconds, args.seed + n,
                                          args.instances)
        wall_total += wall
        status = "ok" if not problems else "FAILED"
        print(f"soak: {rate} Hz, block~ {block}: {status}, peak {report.get('peak', math.nan):g}, "
              f"bad blocks {report.get('bad', math.nan):g}, {wall:.1f} s wall")
        for problem in problems:
            print(f"  {problem}")
        if problems:
            failed += 1
        else:
            peak = max(peak, report["peak"])
            samples += int(round(seconds * rate)) * args.instances
    print(f"soak: {args.seconds:g} s logical time, {args.instances} objects, "
          f"{samples:.3g} object-samples, peak output {peak:g}, {wall_total:.0f} s wall, "
          f"{len(runs) - failed} of {len(runs)} runs clean")
    return 1 if failed else 0


def self_check(args):
    failed = 0
    for canary, expect in (("loud", "above the bound"), ("nan", "NaN, infinite")):
        problems, _, _ = run_once(args, 48000, 64, 1.0, args.seed, 2, canary)
        caught = any(expect in p for p in problems)
        print(f"soak self-check: {canary} source {'rejected' if caught else 'NOT rejected'}")
        if not caught:
            failed += 1
            for problem in problems:
                print(f"  {problem}")
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--plugin-dir", required=True)
    parser.add_argument("--host", required=True, help="the row of hosts/hosts.tsv whose Pd runs")
    parser.add_argument("--work", required=True)
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--instances", type=int, default=64)
    parser.add_argument("--max-noise", type=float, default=1.2)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--self-check", action="store_true")
    args = parser.parse_args()
    args.plugin_dir = os.path.abspath(args.plugin_dir)
    if not os.path.exists(os.path.join(args.plugin_dir, "zelka~.pd_linux")):
        print(f"soak: no zelka~.pd_linux in {args.plugin_dir}")
        return 1
    os.makedirs(args.work, exist_ok=True)
    return self_check(args) if args.self_check else soak(args)


if __name__ == "__main__":
    sys.exit(main())

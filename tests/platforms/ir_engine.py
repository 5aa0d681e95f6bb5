#!/usr/bin/env python3
"""Prints the functions that an LLVM IR file (clang -S -emit-llvm) defines
itself, in a form where two targets' code compares line by line: what says
which target it is for (triple, data layout, attribute groups, metadata,
debug records) is left out, and values are numbered anew in order of
definition.

  ir_engine.py FILE.ll

Besides its target lines, macOS differs from Linux in three things that
carry no arithmetic, all made alike here:
- arm64 macOS widens a bool result in the callee (`zeroext i1`);
- on arm64 macOS, C++ constructors and destructors return `this`, so a call
  to one defines a value that nothing uses;
- clang for macOS assumes no more than 16-byte alignment of what a pointer
  or reference points to (-fmax-type-align=16 is its default there), so an
  `align 32` of Linux reads `align 16`: alignments are compared up to 16.
Functions instantiated from headers (linkonce_odr: libc++'s templates) are
left out: they are the C++ library's, built into the plug-in the same way
on both.
"""
import re
import sys

APPLE_THIS_RETURN = re.compile(
    r"^(\s*)%[0-9]+ = (call|invoke) (?:noundef )?(?:nonnull )?(?:align \d+ )?(?:dereferenceable\(\d+\) )?ptr "
    r"(@_ZN\S*(?:C[12]|D[12])E\S*\(.*)$")
METADATA = re.compile(r",? !(?!noundef)[A-Za-z.]+ ![0-9]+|, !noundef ![0-9]+")
LOCAL = re.compile(r"%([0-9]+)\b")


def functions(lines):
    body = None
    for line in lines:
        if body is None:
            if line.startswith("define ") and " linkonce_odr " not in line and not line.startswith("define linkonce_odr"):
                body = [line]
        else:
            body.append(line)
            if line == "}":
                yield body
                body = None


def normalise(body):
    out = []
    for line in body:
        if re.match(r"^\s*(tail )?call void @llvm\.dbg\.", line):
            continue
        line = APPLE_THIS_RETURN.sub(r"\1\2 void \3", line)
        line = METADATA.sub("", line)
        line = re.sub(r" #[0-9]+", "", line)
        line = re.sub(r"\b(zeroext|signext) ", "", line)
        line = re.sub(r"\balign ([0-9]+)\b", lambda m: "align %d" % min(int(m.group(1)), 16), line)
        line = re.sub(r"\s+comdat\b", "", line)
        line = re.sub(r"\s*;\s*preds = .*$", "", line)
        out.append(line.rstrip())
    # Values numbered in order of definition: arguments, labels, results.
    order = {}
    head = re.match(r"^define .*?@[^(]+\((.*)\)[^)]*\{$", out[0])
    for name in LOCAL.findall(head.group(1) if head else ""):
        order.setdefault(name, len(order))
    for line in out[1:]:
        label = re.match(r"^([0-9]+):", line)
        result = re.match(r"^\s+%([0-9]+) =", line)
        if label:
            order.setdefault(label.group(1), len(order))
        elif result:
            order.setdefault(result.group(1), len(order))
    renamed = []
    for line in out:
        line = LOCAL.sub(lambda m: "%v" + str(order.get(m.group(1), "?" + m.group(1))), line)
        line = re.sub(r"^([0-9]+):", lambda m: "v%d:" % order[m.group(1)], line)
        renamed.append(line)
    return renamed


def main(path):
    with open(path) as f:
        lines = f.read().splitlines()
    found = 0
    for body in functions(lines):
        found += 1
        print("\n".join(normalise(body)))
    if not found:
        print("ir_engine: %s defines no function" % path, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

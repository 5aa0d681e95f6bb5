#!/usr/bin/env python3
"""Reads the help patch as Pd does (records, canvases, object numbers,
connections) and serves the UX suite and the screenshot script:

  help_patch.py lint PATCH             main window at most 800 x 680 with all
                                       its objects inside, a one-line
                                       description, no escaped semicolon in a
                                       comment and no number that Pd would
                                       show otherwise
  help_patch.py probe PATCH OUT on|off copy whose examples throw~ to
                                       zelka-probe-1, -2, ... (prints how many)
                                       and, with "on", every uninitialised
                                       toggle switched on at load
  help_patch.py values PATCH OUT MAP   copy in which every number box, and
                                       every inlet that the box sets or sits
                                       beside, prints what it gets; MAP says
                                       which is which
  help_patch.py check-values MAP LOG   every box printed a value at load and
                                       its objects got that same value (and,
                                       where they have one, it equals their
                                       creation argument)
  help_patch.py shot PATCH OUT         copy with every subpatch window opened,
                                       laid side by side right of the main one
                                       (prints how many)
  help_patch.py gui-check REPORT       the windows as Pd's GUI drew them (see
                                       help-screenshot.sh): everything inside
                                       its window, no scroll bar, no two objects
                                       overlapping, no comment broken by a
                                       semicolon, the description on one line
"""
import json
import math
import re
import struct
import sys

MAX_W, MAX_H = 800, 680
# Pd 0.53 draws its font size 12 as DejaVu Sans Mono, 7 x 16 pixels a character.
CHAR_W, LINE_H = 7, 16
# Comments without a width of their own wrap at 60 characters.
DEFAULT_COMMENT_CHARS = 60

OBJECT_KINDS = {"obj", "msg", "floatatom", "symbolatom", "listbox", "text", "restore", "scalar"}


def records(text):
    """Pd's records: atoms up to each unescaped semicolon."""
    out, cur, i = [], [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            cur.append(text[i:i + 2])
            i += 2
            continue
        if c == ";":
            out.append("".join(cur).strip())
            cur = []
        else:
            cur.append(c)
        i += 1
    if "".join(cur).strip():
        out.append("".join(cur).strip())
    return out


def atoms(record):
    """Atoms of a record; an unescaped comma is an atom of its own."""
    spaced = re.sub(r"(?<!\\),", " , ", record)
    return re.findall(r"(?:\\.|\S)+", spaced)


class Obj:
    def __init__(self, canvas, index, rec_no, at):
        self.canvas, self.index, self.rec_no, self.atoms = canvas, index, rec_no, at
        self.kind = at[1]
        if self.kind == "restore":
            self.cls, self.args = "pd", at[5:]
        elif self.kind == "obj":
            self.cls, self.args = (at[4] if len(at) > 4 else ""), at[5:]
        else:
            self.cls, self.args = self.kind, at[4:]
        if "," in self.args:
            k = self.args.index(",")
            self.width = int(self.args[k + 2]) if self.args[k + 1:k + 2] == ["f"] else None
            self.args = self.args[:k]
        else:
            self.width = None
        self.x, self.y = int(float(at[2])), int(float(at[3]))

    def text(self):
        body = self.args if self.kind != "restore" else ["pd"] + self.args
        if self.kind == "obj":
            body = [self.cls] + self.args
        return unescape(" ".join(body))

    def describe(self):
        where = self.canvas.name or "main window"
        text = self.text()
        text = text if len(text) <= 50 else text[:47] + "..."
        what = "number box" if self.kind == "floatatom" else f"[{text}]"
        return f"{what} at {self.x} {self.y} in {where}"


class Canvas:
    def __init__(self, rec_no, at, parent):
        self.rec_no, self.parent = rec_no, parent
        self.x, self.y, self.w, self.h = (int(v) for v in at[2:6])
        self.name = at[6] if parent is not None else ""
        self.objects, self.connections, self.children = [], [], []
        self.end = None  # record number of its "#X restore" (None for the main window)
        self.number = 0


class Patch:
    def __init__(self, path):
        with open(path, encoding="utf-8") as f:
            self.recs = records(f.read())
        self.canvases = []
        stack = []
        for n, rec in enumerate(self.recs):
            at = atoms(rec)
            if at[:2] == ["#N", "canvas"]:
                c = Canvas(n, at, stack[-1] if stack else None)
                c.number = len(self.canvases)
                self.canvases.append(c)
                if stack:
                    stack[-1].children.append(c)
                stack.append(c)
            elif at[0] == "#X" and at[1] in OBJECT_KINDS:
                if at[1] == "restore":
                    child = stack.pop()
                    child.end = n
                    child.restore = Obj(stack[-1], len(stack[-1].objects), n, at)
                    stack[-1].objects.append(child.restore)
                else:
                    stack[-1].objects.append(Obj(stack[-1], len(stack[-1].objects), n, at))
            elif at[:2] == ["#X", "connect"]:
                stack[-1].connections.append(tuple(int(v) for v in at[2:6]))
        self.main = self.canvases[0]

    def write(self, path, replace=None, append=None):
        """Writes the records, some replaced ({rec_no: atoms}) and some added
        before a record ({rec_no: [records]}; len(recs) for the end)."""
        replace, append = replace or {}, append or {}
        with open(path, "w", encoding="utf-8") as f:
            for n, rec in enumerate(self.recs + [None]):
                for extra in append.get(n, []):
                    f.write(extra + ";\n")
                if rec is None:
                    break
                f.write((" ".join(replace[n]) if n in replace else rec) + ";\n")


def unescape(s):
    return re.sub(r"\\(.)", r"\1", s).replace(" , ", ", ")


def fail(problems):
    for p in problems:
        print(p)
    return 1 if problems else 0


# --- lint ---------------------------------------------------------------------

def wrapped_lines(text, chars):
    """How Pd wraps a text at CHARS characters a line: at the last space."""
    lines = 0
    for para in text.split("\n"):
        words, cur = para.split(" "), -1
        lines += 1
        for w in words:
            if cur >= 0 and cur + 1 + len(w) > chars:
                lines += 1
                cur = len(w)
            else:
                cur = len(w) if cur < 0 else cur + 1 + len(w)
    return lines


def extent(o):
    """Estimated width and height in pixels of an object as Pd draws it."""
    a = o.atoms
    if o.kind == "floatatom":
        return int(a[4]) * CHAR_W + 6, LINE_H + 6
    if o.kind == "obj" and o.cls in ("tgl", "bng"):
        return int(a[5]), int(a[5])
    if o.kind == "obj" and o.cls == "cnv":
        return int(a[6]), int(a[7])
    text = o.text()
    if o.kind == "text":
        chars = o.width or min(DEFAULT_COMMENT_CHARS, len(text))
        return chars * CHAR_W, wrapped_lines(text, chars) * LINE_H
    chars = o.width or min(DEFAULT_COMMENT_CHARS, max(3, len(text)))
    return chars * CHAR_W + 8, wrapped_lines(text, chars) * LINE_H + 6


def as_pd_shows(a):
    """An atom as Pd writes it back: a number becomes a 32-bit float printed
    with six significant digits ("1." becomes "1", "0.4911875" "0.491188")."""
    if not re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", a):
        return a
    return "%g" % struct.unpack("f", struct.pack("f", float(a)))[0]


def lint(path):
    patch, problems = Patch(path), []
    m = patch.main
    if m.w > MAX_W or m.h > MAX_H:
        problems.append(f"main window is {m.w} x {m.h}, more than {MAX_W} x {MAX_H}")
    for o in m.objects:
        w, h = extent(o)
        if o.x < 0 or o.y < 0 or o.x + w > m.w or o.y + h > m.h:
            problems.append(f"{o.describe()} reaches {o.x + w} {o.y + h}, outside the "
                            f"{m.w} x {m.h} window")
    comments = [o for o in m.objects if o.kind == "text"]
    if not comments or not comments[0].text().startswith("- "):
        problems.append("the main window's first comment is not the '- ...' description")
    else:
        d = comments[0]
        if wrapped_lines(d.text(), d.width or DEFAULT_COMMENT_CHARS) != 1:
            problems.append(f"the description {d.describe()} wraps")
    for c in patch.canvases:
        for o in c.objects:
            if o.kind != "text":
                continue
            if "\\;" in o.args:
                problems.append(f"comment {o.describe()} has an escaped semicolon, which "
                                "Pd shows as a line break")
            for a in o.args:
                shown = as_pd_shows(a)
                if shown != a:
                    problems.append(f"comment {o.describe()} has '{a}', a number to Pd, "
                                    f"which shows it as '{shown}'")
    return fail(problems)


# --- probe copy ---------------------------------------------------------------

def probe(path, out, on):
    patch, replace, k = Patch(path), {}, 0
    for c in patch.canvases:
        for o in c.objects:
            at = list(o.atoms)
            if o.cls == "throw~" and o.args == ["\\$0-out"]:
                k += 1
                at[5] = f"zelka-probe-{k}"
                replace[o.rec_no] = at
            elif on and o.cls == "tgl" and at[6] == "0":
                at[6], at[17] = "1", at[18]  # initialised, to its non-zero value
                replace[o.rec_no] = at
    patch.write(out, replace)
    print(k)
    return 0


# --- number boxes against the objects they set ----------------------------------

# Inlets whose initial value is a creation argument: class -> {inlet: argument}.
ARGUMENT_INLETS = {
    "zelka~": {2: 0, 3: 1, 4: 2, 5: 3, 6: 4},
    "*~": {1: 0}, "+~": {1: 0}, "-~": {1: 0},
    "osc~": {0: 0}, "phasor~": {0: 0},
}


def signal_source(o):
    return o.kind == "obj" and o.cls.endswith("~")


def values(path, out, map_path):
    """Adds [print] spies: one on each number box's outlet, one on every inlet
    that the box feeds or that the box's own source feeds beside it."""
    patch, append, boxes, problems = Patch(path), {}, [], []
    for c in patch.canvases:
        added, extra = [], []
        spied = {}

        def spy(tag):
            extra.append(f"#X obj 0 {len(extra) * 20} print {tag}")
            return len(c.objects) + len(extra) - 1

        for b in (o for o in c.objects if o.kind == "floatatom"):
            tag = f"zbox-{c.number}-{b.index}"
            extra_conn = [f"#X connect {b.index} 0 {spy(tag)} 0"]
            targets = {(d, i) for s, so, d, i in c.connections if s == b.index}
            for s, so, d, i in c.connections:
                if d == b.index:
                    targets |= {(d2, i2) for s2, so2, d2, i2 in c.connections
                                if (s2, so2) == (s, so) and d2 != b.index}
            if not targets:
                problems.append(f"{b.describe()} sets nothing and sits beside nothing")
            entry = {"box": tag, "what": b.describe(), "targets": []}
            for d, i in sorted(targets):
                obj = c.objects[d]
                key = (d, i)
                if key not in spied:
                    spied[key] = f"zin-{c.number}-{d}-{i}"
                    n = spy(spied[key])
                    for s, so, d2, i2 in c.connections:
                        if (d2, i2) == key and not signal_source(c.objects[s]):
                            extra_conn.append(f"#X connect {s} {so} {n} 0")
                arg = ARGUMENT_INLETS.get(obj.cls, {}).get(i)
                entry["targets"].append({
                    "tag": spied[key], "what": f"inlet {i} of {obj.describe()}",
                    "argument": obj.args[arg] if arg is not None and arg < len(obj.args) else None,
                })
            boxes.append(entry)
            added += extra_conn
        if extra or added:
            at = c.end if c.end is not None else len(patch.recs)
            append.setdefault(at, []).extend(extra + added)
    patch.write(out, append=append)
    with open(map_path, "w", encoding="utf-8") as f:
        json.dump(boxes, f, indent=1)
    return fail(problems)


def same(a, b):
    try:
        x, y = float(a), float(b)
    except ValueError:
        return a == b
    return math.isclose(x, y, rel_tol=1e-5, abs_tol=1e-9)


def check_values(map_path, log_path):
    with open(map_path, encoding="utf-8") as f:
        boxes = json.load(f)
    last = {}
    with open(log_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"(z(?:box|in)-[\d-]+): (\S+)$", line.strip())
            if m:
                last[m.group(1)] = m.group(2)
    problems = []
    if not boxes:
        problems.append("no number box found")
    for b in boxes:
        shown = last.get(b["box"])
        if shown is None:
            problems.append(f"{b['what']} gets no value at load: it shows 0")
            continue
        for t in b["targets"]:
            got = last.get(t["tag"])
            if got is None:
                problems.append(f"{b['what']} shows {shown}, but nothing reaches "
                                f"{t['what']} at load")
            elif not same(got, shown):
                problems.append(f"{b['what']} shows {shown}, {t['what']} gets {got}")
            if t["argument"] is not None and not same(t["argument"], shown):
                problems.append(f"{b['what']} shows {shown}, but {t['what']} has the "
                                f"creation argument {t['argument']}")
        print(f"     {b['what']}: {shown}")
    return fail(problems)


# --- screenshot copy --------------------------------------------------------------

def shot(path, out):
    """Opens every subpatch of the main window, in rows right of the main one."""
    patch, replace = Patch(path), {}
    x, y, row_h = patch.main.x + patch.main.w + 40, 0, 0
    right = x + 2 * (MAX_W + 20)
    for c in patch.main.children:
        at = atoms(patch.recs[c.rec_no])
        if x + c.w > right:
            x, y, row_h = patch.main.x + patch.main.w + 40, y + row_h + 60, 0
        at[2], at[3], at[-1] = str(x), str(y), "1"
        replace[c.rec_no] = at
        x, row_h = x + c.w + 20, max(row_h, c.h)
    patch.write(out, replace)
    print(len(replace))
    return 0


# --- what Pd's GUI drew -----------------------------------------------------------

def object_key(tags):
    """The Pd object that a canvas item belongs to (None for a cord)."""
    if "cord" in tags:
        return None
    for t in tags:
        if t.endswith("OBJ"):
            return t
    return re.sub(r"(R|[io]\d+)$", "", tags[0])


def gui_check(report):
    windows, items, problems, screen = {}, [], [], [0, 0]
    with open(report, encoding="utf-8") as f:
        for line in f:
            part = line.rstrip("\n").split("\t")
            if part[0] == "status" and part[1] != "ok":
                problems.append(f"the GUI gave up: {part[1]}")
            elif part[0] == "screen":
                screen = [int(v) for v in part[1:3]]
            elif part[0] == "window":
                windows[part[1]] = part[2:] + screen
            elif part[0] == "item":
                items.append(part[1:])
    if not windows:
        problems.append("no patch window was drawn")
    for title, (rx, ry, w, h, x0, y0, xs, ys, sw, sh) in windows.items():
        w, h, x0, y0 = int(w), int(h), float(x0), float(y0)
        if int(rx) + w > sw or int(ry) + h > sh:
            problems.append(f"{title}: the {w} x {h} window at {rx} {ry} runs off the "
                            f"{sw} x {sh} screen")
        if xs == "1" or ys == "1":
            problems.append(f"{title}: scroll bars shown, the patch is larger than its window")
        groups = {}
        for win, kind, tags, bbox, text in (i for i in items if i[0] == title):
            tags, text = tags.split(" "), text.replace("\\n", "\n")
            key = object_key(tags)
            if key is None or not bbox:
                continue
            x1, y1, x2, y2 = (float(v) for v in bbox.split(" "))
            if kind == "text" and "LABEL" in " ".join(tags) and not text:
                continue  # an iemgui's empty label
            g = groups.setdefault(key, {"box": [x1, y1, x2, y2], "cnv": False, "text": ""})
            b = g["box"]
            g["box"] = [min(b[0], x1), min(b[1], y1), max(b[2], x2), max(b[3], y2)]
            g["cnv"] |= any(t.endswith("RECT") for t in tags)
            if kind == "text" and text:
                g["text"] = text
                g["comment"] = tags[1:2] == ["text"]
        for key, g in groups.items():
            x1, y1, x2, y2 = g["box"]
            name = g["text"].replace("\n", " ")[:40] or key
            if x1 < x0 or y1 < y0 or x2 > x0 + w or y2 > y0 + h:
                problems.append(f"{title}: '{name}' at {g['box']} is cut off by the "
                                f"{w} x {h} window")
            if g.get("comment") and ";" in g["text"]:
                problems.append(f"{title}: the comment '{name}' is broken by a semicolon")
        solid = [(k, g) for k, g in groups.items() if not g["cnv"]]
        for n, (k1, g1) in enumerate(solid):
            for k2, g2 in solid[n + 1:]:
                a, b = g1["box"], g2["box"]
                if min(a[2], b[2]) - max(a[0], b[0]) > 0 and min(a[3], b[3]) - max(a[1], b[1]) > 0:
                    n1 = g1["text"].replace("\n", " ")[:30] or k1
                    n2 = g2["text"].replace("\n", " ")[:30] or k2
                    problems.append(f"{title}: '{n1}' {a} overlaps '{n2}' {b}")
        if title.startswith("zelka~-help.pd"):
            descriptions = [g for g in groups.values()
                            if g.get("comment") and g["text"].startswith("- ")]
            if not descriptions:
                problems.append(f"{title}: no '- ...' description drawn")
            elif "\n" in descriptions[0]["text"]:
                problems.append(f"{title}: the description wraps")
    return fail(problems)


def main(argv):
    cmd = argv[1] if len(argv) > 1 else ""
    if cmd == "lint" and len(argv) == 3:
        return lint(argv[2])
    if cmd == "probe" and len(argv) == 5 and argv[4] in ("on", "off"):
        return probe(argv[2], argv[3], argv[4] == "on")
    if cmd == "values" and len(argv) == 5:
        return values(argv[2], argv[3], argv[4])
    if cmd == "check-values" and len(argv) == 4:
        return check_values(argv[2], argv[3])
    if cmd == "shot" and len(argv) == 4:
        return shot(argv[2], argv[3])
    if cmd == "gui-check" and len(argv) == 3:
        return gui_check(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

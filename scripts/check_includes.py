#!/usr/bin/env python3
"""Reads the tree by its includes and fails on an arrow up the layers or a circle between units.

    scripts/check_includes.py [ROOT]      (ROOT defaults to the checkout this script is in)

Every `#include "..."` in src/, server/ and tools/ is resolved as the compiler does (the including file's
folder first, then src/). The layers of the game, lowest first:

    platform < board < services < rules < screens < app

A folder may include its own layer and the ones below it. The other programs sit on top of them: server/
uses platform alone (it shares the codecs and JSON, never the game), each folder of tools/ may use any layer
below app. Nothing includes app, server or tools from outside them.

A unit is a .hpp/.cpp pair (one class), so a .cpp including its own header is no circle; two units that
reach each other through their includes, directly or round a longer ring, are one. Both faults are printed
as the include lines that make them, and the exit status is 1.

The circles the tree had when this check came are listed in scripts/include_circles_known.txt (--known
FILE), one ring a line. A ring that is all inside a listed one is let through and shown as known, so they
can only shrink; one that is new or takes in another unit fails. A listed ring none of whose units is on a
circle any more is reported so its line can be dropped.
"""
import argparse
import os
import re
import sys
from collections import defaultdict

LAYERS = ["src/platform", "src/board", "src/services", "src/rules", "src/screens", "src/app"]
SOURCE_SUFFIXES = (".hpp", ".cpp", ".h", ".cc", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def folder_of(path):
    """The layer or program a file belongs to: src/platform/sdl/x.cpp is in src/platform."""
    parts = path.split("/")
    if parts[0] == "src" and len(parts) > 2:
        return "src/" + parts[1]
    if parts[0] == "tools" and len(parts) > 2:
        return "tools/" + parts[1]
    return parts[0]


def may_include(source, target):
    """Whether a file in folder `source` may include one in folder `target`."""
    if source == target:
        return True
    if target not in LAYERS or target == "src/app":
        return False  # app, server and tools are programs: nobody else builds on them
    if source in LAYERS:
        return LAYERS.index(target) < LAYERS.index(source)
    if source == "server":
        return target == "src/platform"
    if source.startswith("tools/"):
        return True
    return False


def sources(root):
    for top in ("src", "server", "tools"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(root, including, name):
    for base in (os.path.dirname(including), "src"):
        candidate = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None  # outside the tree (a library's header written with quotes)


def unit_of(path):
    return os.path.splitext(path)[0]


def circles(edges):
    """Strongly connected sets of more than one unit (Tarjan's algorithm, without recursion)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(edges):
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                ring = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    ring.add(member)
                    if member == node:
                        break
                if len(ring) > 1:
                    found.append(ring)
    return found


def read_known(path):
    """The listed rings, each a set of units; '#' starts a comment."""
    rings = []
    if path and os.path.isfile(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                units = line.split("#", 1)[0].split()
                if units:
                    rings.append(set(units))
    return rings


def check(root, known):
    """(faults, notes): the report's lines; the tree holds when there are no faults."""
    includes = []  # (file, line number, text, target)
    for path in sources(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, text in enumerate(f, 1):
                match = INCLUDE.match(text)
                if not match:
                    continue
                target = resolve(root, path, match.group(1))
                if target:
                    includes.append((path, number, text.strip(), target))

    faults, notes = [], []
    for path, number, text, target in includes:
        source, reached = folder_of(path), folder_of(target)
        if not may_include(source, reached):
            faults.append(f"{path}:{number}: {text}    ({source} may not include {reached})")

    edges = defaultdict(set)
    for path, _, _, target in includes:
        if unit_of(path) != unit_of(target):
            edges[unit_of(path)].add(unit_of(target))
    standing = sorted(circles(edges), key=sorted)
    for ring in standing:
        if any(ring <= listed for listed in known):
            notes.append("known circle, still standing: " + ", ".join(sorted(ring)))
            continue
        faults.append("circle between " + ", ".join(sorted(ring)) + ":")
        for path, number, text, target in includes:
            if unit_of(path) in ring and unit_of(target) in ring and unit_of(path) != unit_of(target):
                faults.append(f"  {path}:{number}: {text}")
    for listed in known:
        if not any(ring & listed for ring in standing):
            notes.append("known circle is gone, drop its line: " + " ".join(sorted(listed)))
    return faults, notes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("root", nargs="?", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--known", help="the listed circles (default ROOT/scripts/include_circles_known.txt)")
    args = parser.parse_args()
    if not os.path.isdir(os.path.join(args.root, "src")):
        print(f"check_includes: no src/ folder in {args.root}", file=sys.stderr)
        return 2
    known_path = args.known or os.path.join(args.root, "scripts", "include_circles_known.txt")
    faults, notes = check(args.root, read_known(known_path))
    for line in notes + faults:
        print(line)
    if faults:
        print("check_includes: the includes above go up the layers or close a new circle", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

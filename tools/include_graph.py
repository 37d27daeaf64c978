#!/usr/bin/env python3
"""Prints which source folders include headers of which, from the tree.

    tools/include_graph.py [--check FILE]

One line per folder: "src/shell -> config src/base src/url" (folders that
include nothing of ours are printed as "src/base ->"). A folder is src/<area>,
src/platform/<platform> or config; an include "X/..." names the folder of its
first path part (src/X, or config). With --check, FILE (Markdown) must hold
exactly these lines in the fenced block that follows the line
"<!-- include-graph -->"; the differences are printed and the exit status is 1.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE = (".cpp", ".hpp", ".h", ".c", ".in")


def folder_of(path):
    parts = os.path.relpath(path, ROOT).split(os.sep)
    if parts[0] == "config":
        return "config"
    if parts[0] == "src" and len(parts) > 2:
        if parts[1] == "platform" and len(parts) > 3:
            return "src/platform/" + parts[2]
        return "src/" + parts[1]
    return None


def target_of(include):
    first = include.split("/")[0]
    if "/" not in include:
        return None  # a header beside the includer
    if first == "config":
        return "config"
    if first == "platform":
        parts = include.split("/")
        # "platform/<file>": what both platforms share (the trace
        # vocabulary's emitters, made in the build tree).
        return "src/platform" if len(parts) == 2 else "src/platform/" + parts[1]
    if os.path.isdir(os.path.join(ROOT, "src", first)):
        return "src/" + first
    return None


def graph():
    edges = {}
    for top in ("src", "config"):
        for dirpath, _, files in os.walk(os.path.join(ROOT, top)):
            for name in files:
                if not name.endswith(SOURCE):
                    continue
                path = os.path.join(dirpath, name)
                here = folder_of(path)
                if here is None:
                    continue
                edges.setdefault(here, set())
                with open(path, encoding="utf-8", errors="replace") as f:
                    for inc in INCLUDE.findall(f.read()):
                        there = target_of(inc)
                        if there and there != here:
                            edges[here].add(there)
    return ["%s -> %s" % (k, " ".join(sorted(v))) if v else "%s ->" % k for k, v in sorted(edges.items())]


def documented(markdown):
    lines = open(markdown, encoding="utf-8").read().splitlines()
    try:
        start = lines.index("<!-- include-graph -->")
    except ValueError:
        sys.exit("%s: no <!-- include-graph --> marker" % markdown)
    block = lines[start + 1:]
    if not block or not block[0].startswith("```"):
        sys.exit("%s: the marker must be followed by a fenced block" % markdown)
    end = next(i for i in range(1, len(block)) if block[i].startswith("```"))
    return [l.rstrip() for l in block[1:end] if l.strip()]


def main():
    actual = graph()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        drawn = documented(sys.argv[2])
        missing = [l for l in actual if l not in drawn]
        stale = [l for l in drawn if l not in actual]
        for l in missing:
            print("in the code, not in the picture: " + l)
        for l in stale:
            print("in the picture, not in the code: " + l)
        return 1 if missing or stale else 0
    if len(sys.argv) != 1:
        sys.exit(__doc__)
    print("\n".join(actual))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the platform folders' rooms against the table in a Markdown file.

    tools/room_table.py --check docs/architecture.md

The table follows the line "<!-- rooms -->": | Room | Concern | Linux | Windows |,
the last two columns naming the files of that room on each platform by their
stem (`backend_gtk`), "—" where the platform has no such room. The check
fails (status 1, differences printed) when a room folder is missing from the
table or the table names one that is not there, when a source file of a room
is not in its cell, or a cell names a file that is not in the room, or when a
source file lies outside every room.

The platform tests follow the same rooms: each folder of
tests/platform/<platform> is a room of src/platform/<platform>, or
`program` (the tests that cover the whole program), and no test lies
outside them.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PLATFORMS = ("linux", "windows")
SOURCE = (".cpp", ".hpp", ".js")


def tree():
    rooms, loose = {}, []
    for platform in PLATFORMS:
        base = os.path.join(ROOT, "src", "platform", platform)
        for entry in sorted(os.listdir(base)):
            path = os.path.join(base, entry)
            if os.path.isdir(path):
                stems = set()
                for name in os.listdir(path):
                    if name.endswith(SOURCE):
                        stems.add(os.path.splitext(name)[0])
                rooms.setdefault(entry, {})[platform] = stems
            elif entry.endswith(SOURCE):
                loose.append(f"src/platform/{platform}/{entry}")
    return rooms, loose


# The tests' folder for what covers the whole program, on either side.
WHOLE_PROGRAM = "program"


def test_rooms(rooms):
    problems = []
    for platform in PLATFORMS:
        base = os.path.join(ROOT, "tests", "platform", platform)
        if not os.path.isdir(base):
            problems.append(f"tests/platform/{platform}: missing")
            continue
        for entry in sorted(os.listdir(base)):
            path = os.path.join(base, entry)
            if os.path.isdir(path):
                if entry != WHOLE_PROGRAM and platform not in rooms.get(entry, {}):
                    problems.append(f"tests/platform/{platform}/{entry}/: no such room in src/platform/{platform}")
            elif entry != "CMakeLists.txt":
                problems.append(f"outside every room: tests/platform/{platform}/{entry}")
    return problems


def table(markdown):
    text = open(markdown, encoding="utf-8").read()
    at = text.find("<!-- rooms -->")
    if at < 0:
        sys.exit(f"{markdown}: no '<!-- rooms -->' line")
    rows = {}
    for line in text[at:].splitlines()[1:]:
        if not line.startswith("|"):
            if rows:
                break
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 4 or cells[0] in ("Room", "") or set(cells[0]) <= set("-: "):
            continue
        room = cells[0].strip("`/")
        rows[room] = {}
        for platform, cell in zip(PLATFORMS, cells[2:]):
            if cell in ("—", "-", ""):
                continue
            rows[room][platform] = set(re.findall(r"`([\w.]+)`", cell))
    return rows


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "--check":
        sys.exit(__doc__)
    rooms, loose = tree()
    rows = table(sys.argv[2])
    problems = [f"outside every room: {p}" for p in loose]
    problems += test_rooms(rooms)
    for room in sorted(set(rooms) | set(rows)):
        for platform in PLATFORMS:
            have = rooms.get(room, {}).get(platform)
            said = rows.get(room, {}).get(platform)
            if have is None and said is None:
                continue
            if have is None:
                problems.append(f"{room}/ on {platform}: in the table, not in the tree")
                continue
            if said is None:
                problems.append(f"{room}/ on {platform}: in the tree, not in the table")
                continue
            for stem in sorted(have - said):
                problems.append(f"{platform}/{room}/{stem}: in the tree, not in the table")
            for stem in sorted(said - have):
                problems.append(f"{platform}/{room}/{stem}: in the table, not in the tree")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

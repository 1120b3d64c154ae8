#!/usr/bin/python3
"""Checks a fixture's walk, written from pyelftools' view of its DIE tree, against
llvm-dwarfdump's view of the same file: the same DIEs in the same order, each with the same tag,
parent and name.

    check_walk_views.py <llvm-dwarfdump> <elf file> <walk file>...   (pairs of elf and walk)
"""

import re
import subprocess
import sys
import urllib.parse

ENTRY = re.compile(r"^0x([0-9a-f]+):(\s+)(DW_TAG_\w+|NULL)")
NAME = re.compile(r'^\s+DW_AT_name\s+\("(.*)"\)\s*$')


def dwarfdump_view(tool, elf):
    text = subprocess.run([tool, "--debug-info", elf], check=True, capture_output=True,
                          text=True, errors="replace").stdout
    view = []
    stack = []  # (indent, offset)
    for line in text.splitlines():
        entry = ENTRY.match(line)
        if entry:
            offset, indent, tag = int(entry.group(1), 16), len(entry.group(2)), entry.group(3)
            while stack and stack[-1][0] >= indent:
                stack.pop()
            if tag == "NULL":
                continue
            parent = stack[-1][1] if stack else -1
            view.append([offset, tag, parent, None])
            stack.append((indent, offset))
            continue
        name = NAME.match(line)
        if name and view and view[-1][3] is None:
            view[-1][3] = name.group(1)
    return [tuple(v) for v in view]


def walk_view(path):
    view = []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0] != "D":
                continue
            keys = dict(w.split("=", 1) for w in words[4:] if "=" in w)
            parent = keys["parent"]
            name = keys.get("name")
            view.append((int(words[2], 0), keys["tag"], -1 if parent == "-1" else int(parent, 0),
                         None if name is None else urllib.parse.unquote(name)))
    return view


def main():
    tool = sys.argv[1]
    pairs = sys.argv[2:]
    failed = 0
    for elf, walk in zip(pairs[0::2], pairs[1::2]):
        ours, theirs = walk_view(walk), dwarfdump_view(tool, elf)
        if not ours:
            print("%s: the walk has no DIE" % walk)
            failed += 1
            continue
        if ours != theirs:
            failed += 1
            for i, (a, b) in enumerate(zip(ours, theirs)):
                if a != b:
                    print("%s: DIE %d differs: walk %s, llvm-dwarfdump %s" % (elf, i, a, b))
                    break
            else:
                print("%s: %d DIEs in the walk, %d in llvm-dwarfdump" % (elf, len(ours),
                                                                        len(theirs)))
        else:
            print("%s: %d DIEs alike" % (elf, len(ours)))
    print("%d passed, %d failed" % (len(pairs) // 2 - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Writes seeds for file_names_fuzz from the source-file names of the ELF fixtures' line tables,
as llvm-dwarfdump-14 lists them: each fixture's names below their include directories as one
member, and every pair of fixtures as two members, the second one's names in capitals, so that
names merge across letter case.

Usage: file_names_seeds.py <elf_fixtures.json> <corpus folder>   (the fixtures built)

The checkout's root, which the absolute include directories name, is written as /src/xq, so that
the seeds do not depend on where the tree was built.
"""
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def file_names(path):
    dump = subprocess.run(["llvm-dwarfdump-14", "--debug-line", path], capture_output=True,
                          text=True, check=True).stdout
    version = 0
    directories = {}
    names = []
    current = None
    for line in dump.splitlines():
        text = line.strip()
        if m := re.match(r"version: (\d+)$", text):
            version = int(m.group(1))
        elif m := re.match(r'include_directories\[\s*(\d+)\] = "(.*)"$', text):
            directories[int(m.group(1))] = m.group(2)
        elif m := re.match(r'name: "(.*)"$', text):
            current = m.group(1)
        elif (m := re.match(r"dir_index: (\d+)$", text)) and current is not None:
            index = int(m.group(1))
            below = version >= 5 or index != 0
            name = directories[index] + "/" + current if below else current
            if name.startswith(ROOT):
                name = "/src/xq" + name[len(ROOT):]
            names.append(name)
            current = None
    return names


def main():
    manifest, corpus = sys.argv[1:3]
    with open(manifest) as stream:
        fixtures = [f for f in json.load(stream)
                    if f["name"].startswith(("source_files_", "debug_o32"))]
    members = {f["name"]: file_names(f["path"]) for f in fixtures}
    seeds = [[names] for names in members.values()]
    listed = list(members.values())
    for a in range(len(listed)):
        for b in range(a + 1, len(listed)):
            seeds.append([listed[a], [n.upper() for n in listed[b]]])
    os.makedirs(corpus, exist_ok=True)
    for number, seed in enumerate(seeds):
        data = b"\0\0".join(b"\0".join(n.encode() for n in member) for member in seed)
        with open(os.path.join(corpus, "dwarf_%02d" % number), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()

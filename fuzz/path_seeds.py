#!/usr/bin/env python3
"""Writes seeds for path_fuzz from the source-file names of the ELF fixtures' debug information,
as readelf shows their line tables: each file asked for by its name below its directory, and by
its bare name, against the path it was compiled as (compile directory, include directory and
name), and a path of another letter case against it.

Usage: path_seeds.py <elf_fixtures.json> <corpus folder>   (needs readelf; the fixtures built)

The checkout's root, which the compile directories name, is written as /src/xq, so that the
seeds do not depend on where the tree was built.
"""
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def line_tables(path):
    """(compile directory, [(directory or "", name)]) of each unit of the file."""
    dump = subprocess.run(["readelf", "--debug-dump=info,line", path], capture_output=True,
                          text=True, check=True).stdout
    compile_directories = [line.rsplit(": ", 1)[1].strip() for line in dump.splitlines()
                           if "DW_AT_comp_dir" in line]
    units = []
    for number, table in enumerate(dump.split("DWARF Version:")[1:]):
        version = int(table.split()[0])
        directories = [] if version >= 5 else [""]
        files = []
        part = None
        for line in table.splitlines():
            text = line.strip()
            if text.startswith("The Directory Table"):
                part = directories
            elif text.startswith("The File Name Table"):
                part = files
            elif text.startswith("Line Number Statements"):
                break
            elif part is not None and re.match(r"\d", text):
                fields = text.split("\t")
                name = fields[-1].split("): ", 1)[-1].strip()
                if part is directories:
                    directories.append(name)
                else:
                    index = int(fields[1])
                    files.append(("" if index == 0 else directories[index], name))
        compile_directory = compile_directories[number] if number < len(compile_directories) else ""
        units.append((compile_directory, files))
    return units


def neutral(path):
    return "/src/xq" + path[len(ROOT):] if path.startswith(ROOT) else path


def joined(*parts):
    path = ""
    for part in parts:
        if not part:
            continue
        path = part if part.startswith("/") or not path else path.rstrip("/") + "/" + part
    return path


def main():
    manifest, corpus = sys.argv[1:3]
    with open(manifest) as stream:
        fixtures = json.load(stream)
    seeds = {}
    for fixture in fixtures:
        if not fixture["name"].startswith(("source_files_", "debug_")):
            continue
        for compile_directory, files in line_tables(fixture["path"]):
            for directory, name in files:
                compiled = neutral(joined(compile_directory, directory, name))
                below = neutral(joined(directory, name))
                for asked in (below, name, compiled.swapcase()):
                    seeds.setdefault((asked, compiled), fixture["name"])
    os.makedirs(corpus, exist_ok=True)
    for number, ((asked, compiled), fixture) in enumerate(sorted(seeds.items())):
        with open(os.path.join(corpus, "dwarf_%02d" % number), "wb") as out:
            out.write(asked.encode() + b"\0" + compiled.encode())


if __name__ == "__main__":
    main()

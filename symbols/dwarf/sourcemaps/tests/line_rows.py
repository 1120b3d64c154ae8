#!/usr/bin/python3
"""Writes what the source-query tests compare the reader with for one ELF file: the code ranges
of its functions as pyelftools reads them, and the line rows that llvm-dwarfdump lists inside
those ranges.

    line_rows.py <llvm-dwarfdump> <elf file>

Output, one record a line, numbers in hexadecimal except lines and counts:
    function <start> <end>
    row <address> <line> <file base name> <is_stmt 0|1> <kept line> <kept file> <count>
    unsure <file base name> <line>
For an address with several rows: the first fields are its last row (which addr2line takes),
the kept fields the row that states the address's line, which the reader's line tables keep for
the address and gdb answers (its last statement row, or its last row where none is a
statement), and the count that of the distinct file/line pairs. End-of-sequence rows and rows
of line 0 are left out. A line is unsure when one of its rows is not a statement, shares its
address with another line or lies outside every function.
"""

import os
import re
import subprocess
import sys

from elftools.elf.elffile import ELFFile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "..", "testing", "dwarf_fixtures"))
from dwarf_walk import range_list  # noqa: E402

ROW = re.compile(r"^0x([0-9a-f]+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s*(.*)$")
FILE_ENTRY = re.compile(r"^file_names\[\s*(\d+)\]:")
FILE_NAME = re.compile(r'^\s+name: "(.*)"')


def function_ranges(path):
    ranges = []
    with open(path, "rb") as stream:
        elf = ELFFile(stream)
        dwarf = elf.get_dwarf_info()
        for unit in dwarf.iter_CUs():
            for die in unit.iter_DIEs():
                if die.tag != "DW_TAG_subprogram":
                    continue
                low = die.attributes.get("DW_AT_low_pc")
                high = die.attributes.get("DW_AT_high_pc")
                if low is not None and high is not None:
                    end = high.value
                    if high.form != "DW_FORM_addr":
                        end = low.value + high.value
                    if end > low.value:
                        ranges.append((low.value, end))
                else:
                    ranges.extend(range_list(die))
    return ranges


def line_rows(tool, path):
    text = subprocess.run([tool, "--debug-line", path], check=True, capture_output=True,
                          text=True).stdout
    rows = {}
    files = {}
    pending = None
    for line in text.splitlines():
        if line.startswith("debug_line["):
            files = {}
            continue
        entry = FILE_ENTRY.match(line)
        if entry:
            pending = int(entry.group(1))
            continue
        name = FILE_NAME.match(line)
        if name and pending is not None:
            files[pending] = os.path.basename(name.group(1))
            pending = None
            continue
        row = ROW.match(line)
        if not row:
            continue
        flags = row.group(7).split()
        if "end_sequence" in flags:
            continue
        if int(row.group(2)) == 0:
            continue
        address = int(row.group(1), 16)
        rows.setdefault(address, []).append(
            (int(row.group(2)), files.get(int(row.group(4)), "?"), 1 if "is_stmt" in flags else 0,
             int(row.group(4))))
    return rows


def main():
    tool, path = sys.argv[1], sys.argv[2]
    ranges = function_ranges(path)
    for start, end in ranges:
        print("function %x %x" % (start, end))
    unsure = set()
    for at, rows in sorted(line_rows(tool, path).items()):
        inside = any(start <= at < end for start, end in ranges)
        several = len(set((r[1], r[0]) for r in rows)) > 1
        for r in rows:
            if not inside or several or r[2] == 0:
                unsure.add((r[1], r[0]))
        if not inside:
            continue
        line, name, stmt, _ = rows[-1]
        kept = ([r for r in rows if r[2]] or rows)[-1]
        count = len(set((r[1], r[0]) for r in rows))
        print("row %x %d %s %d %d %s %d" % (at, line, name, stmt, kept[0], kept[1], count))
        for r in rows:
            if r[2]:
                print("statement %x %d %s" % (at, r[0], r[1]))
    for name, line in sorted(unsure):
        print("unsure %s %d" % (name, line))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes the seeds of dwarf_source_queries_fuzz into fuzz/corpus/dwarf_source_queries/: a
function with a nested block and a line compiled to two places, the same maps with an
overlay-start record and an overlay's map, and maps whose scopes end below their records and
at 0 (see the fuzz program for the layout).

    dwarf_source_queries_seeds.py
"""

import os
import struct

NONE = 0xFFFFFFFF


def entries(items):
    out = bytes([len(items)])
    for offset, kind, parent, low, high in items:
        out += struct.pack("<IBBxxQQ", offset, kind, parent, low, high)
    return out


def records(items):
    out = bytes([len(items)])
    for at, scope, file, line, function, source in items:
        out += struct.pack("<QIIIII", at, scope, file, line, function, source)
    return out


def index(items):
    out = bytes([len(items)])
    for file, line, position in items:
        out += struct.pack("<III", file, line, position & 0xFFFFFFFF)
    return out


def addresses(items):
    return b"".join(struct.pack("<Q", a) for a in items)


UNIT = [(0x0B, 9, 0xFF, 0x1000, 0x1100), (0x20, 6, 0, 0x1000, 0x1040),
        (0x30, 8, 1, 0x1010, 0x1020), (0x40, 6, 0, 0x1050, 0x1080)]
ROWS = [(0x1000, 1, 0, 10, 1, 0), (0x1008, 1, 0, 11, 1, 1), (0x1010, 2, 0, 12, 1, 3),
        (0x1018, 2, 0, 11, 1, 2), (0x1020, 1, 0, 13, 1, 4), (0x1050, 3, 0, 20, 3, 5)]
LINES = [(0, 10, 0), (0, 11, 1), (0, 11, 3), (0, 12, 2), (0, 13, 4), (0, 20, 5)]
ASKED = [0xFF0, 0x1004, 0x1040, 0x1085, 0x2004, 0x5000]

SEEDS = {
    "block_and_two_instances":
        entries(UNIT) + records(ROWS) + bytes([0]) + index(LINES) + addresses(ASKED),
    "overlay":
        entries(UNIT + [(0x60, 6, 0xFF, 0x2000, 0x2020)])
        + records(ROWS + [(0x2000, NONE, NONE, 0, NONE, 0x80000000)])
        + bytes([1]) + struct.pack("<II", 1, 0) + records([(0x2000, 4, 1, 30, 4, 6),
                                                          (0x2010, 4, 1, 31, 4, 7)])
        + index(LINES + [(1, 30, -1), (1, 31, -2)]) + addresses(ASKED),
    "inconsistent_scopes":
        entries([(0x20, 6, 0xFF, 0x5000, 0x4000), (0x30, 6, 0xFF, 0x3000, 0x6000),
                 (0x40, 6, 0xFF, 0x4000, 0)])
        + records([(0x3000, 1, 0, 1, 1, 0), (0x4000, 2, 0, 2, 2, 1), (0x5000, 0, 0, 3, 0, 2),
                   (0x5000, 0, 0, 4, 0, 3)])
        + bytes([0]) + index([(0, 1, 0), (0, 2, 1), (0, 3, 2), (0, 4, 3)])
        + addresses([0x2FFF, 0x4004, 0x5004, 0xFFFFFFFFFFFFFFFF]),
}


def main():
    directory = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus",
                             "dwarf_source_queries")
    os.makedirs(directory, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(directory, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()

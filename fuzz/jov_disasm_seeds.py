#!/usr/bin/env python3
"""Writes seeds for jov_disasm_fuzz from the Jov tests' encoder: a few of its cases of each core
and form (rows, register lists, short forms, buffers cut short), in the fuzz program's layout.

Usage: jov_disasm_seeds.py <corpus folder>
"""
import os
import struct
import zlib
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "disasm",
                                "jov", "tests"))
import jov_encoder  # noqa: E402


def seed(case):
    ramn = case.core.ramn_start
    flags = (0 if ramn is None else 1) | (2 if case.offset > len(case.data) else 0)
    cut = len(case.data) - case.size
    return struct.pack("<IIIBHHQII", case.core.core_id, case.core.version_word, ramn or 0, flags,
                       case.options, case.fmt, case.address, case.offset, cut) + case.data


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    chosen = {}
    for case in jov_encoder.cases() + jov_encoder.symbolic_cases():
        # One case of each kind: its label without the values.
        kind = case.label.split("[")[0].split(" r ")[0].rstrip("0123456789, x")
        kind += " %x %x" % (case.options, case.fmt)
        if kind not in chosen and len(chosen) < 200 and zlib.crc32(kind.encode()) % 4 == 0:
            chosen[kind] = case
    for n, case in enumerate(chosen.values()):
        with open(os.path.join(folder, "encoder_%03d" % n), "wb") as f:
            f.write(seed(case))
    return 0


if __name__ == "__main__":
    sys.exit(main())

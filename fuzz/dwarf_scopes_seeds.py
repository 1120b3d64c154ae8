#!/usr/bin/python3
"""Writes seeds for dwarf_scopes_fuzz from the DWARF fixtures: each program's code scopes as
symbols/dwarf/scopes/tests/scope_sets.py reads them (pyelftools), and the rows of its line
programs, encoded as the fuzz program reads them (at most 64 scopes and 256 rows).

Usage: dwarf_scopes_seeds.py <corpus folder> <program>...
"""
import io
import os
import struct
import sys
from contextlib import redirect_stdout

from elftools.elf.elffile import ELFFile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'symbols', 'dwarf', 'scopes', 'tests'))
import scope_sets  # noqa: E402


def seed(path):
    text = io.StringIO()
    with redirect_stdout(text):
        scope_sets.main(path)
    scopes = [line.split() for line in text.getvalue().splitlines() if line.startswith('scope ')]
    scopes = scopes[:64]
    out = bytearray([0, len(scopes)])
    for s in scopes:
        parent = int(s[2], 16) if s[2] != '-1' else 0xff
        kind = 1 if s[3] == 'func' else 0
        out += struct.pack('<BBBBII', parent if parent < 64 else 0xff, kind, 0, 0,
                           int(s[4], 16) & 0xffffffff, int(s[5], 16) & 0xffffffff)
    rows = 0
    with open(path, 'rb') as stream:
        dwarf = ELFFile(stream).get_dwarf_info()
        for cu in dwarf.iter_CUs():
            program = dwarf.line_program_for_CU(cu)
            if program is None:
                continue
            for entry in program.get_entries():
                state = entry.state
                if state is None or rows >= 256:
                    continue
                flags = 1 if state.end_sequence else 0
                out += struct.pack('<III', state.address & 0xffffffff, state.file % 8,
                                   (state.line & 0xffff) | flags << 16)
                rows += 1
    return bytes(out)


def main(folder, programs):
    os.makedirs(folder, exist_ok=True)
    for path in programs:
        name = os.path.splitext(os.path.basename(path))[0]
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(seed(path))


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2:])

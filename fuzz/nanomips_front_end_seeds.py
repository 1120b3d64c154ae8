#!/usr/bin/env python3
"""Writes seeds for nanomips_front_end_fuzz: words of the project's nanoMIPS assembler (as its
encoding test holds them) and a few 16- and 48-bit instructions, each behind a setting byte and a
register file that takes its branches one way or the other.

Usage: nanomips_front_end_seeds.py <corpus folder>
"""
import os
import struct
import sys

# Assembler output: nop, jr ra, jalr a5, beq v1 a0, bne v1 a0, syscall, break, lw, addiu, deret,
# rddsp, mfc0, jalr.hb.
WORDS = {"nop": 0x8000C000, "jr_ra": 0x481F0000, "jalr": 0x4BE90000, "beq": 0x88830008,
         "bne": 0xA8833FFD, "syscall": 0x000BFFFF, "break": 0x0017FFFF, "lw": 0xA464C0FC,
         "addiu": 0x0064FFFF, "deret": 0x2000E37F, "rddsp": 0x206FC67F, "mfc0": 0x206C1030,
         "jalr_hb": 0x48E91000}
# JRC ra, MOVE a0 a1, BEQZC[16] s0, LI[48] a0 and RESTORE.JRC[16] (ra first, one register).
HALFWORDS = {"jrc_ra": [0xDBE0], "move16": [0x1085], "beqzc16": [0x981C],
             "li48": [0x6080, 0x5678, 0x1234], "restore_jrc16": [0x1F21]}


def seed(setting, halfwords, registers):
    # Setting bits 4-5: the halfwords given less one.
    setting |= (len(halfwords) - 1) << 4
    header = struct.pack("<B3I", setting, 0x00500000, 0x80010100, 0x00500040)
    values = [registers.get(n, 0) for n in range(1, 32) if n != 29]
    return header + struct.pack("<30I", *values) + b"".join(struct.pack("<H", h)
                                                               for h in halfwords)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    instructions = {name: [w >> 16, w & 0xFFFF] for name, w in WORDS.items()}
    instructions.update(HALFWORDS)
    files = {}
    for name, halfwords in instructions.items():
        # Equal and unequal compare registers; ra and a5 inside the code.
        files[name + "_le"] = seed(0x1, halfwords, {3: 7, 4: 7, 9: 0x500020, 31: 0x500030})
        files[name + "_be_subset"] = seed(0x6, halfwords, {3: 7, 4: 8, 16: 1})
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes seeds for arm_front_end_fuzz from the ARM fixture (testing/disasm_fixtures/src/arm_v4t.s),
assembled with arm-none-eabi-as: one seed a word, in the fuzz program's layout. The registers
point r11 and r13 of every bank at a stack whose word the seed gives, the CPSR takes each
processor mode in turn with the Z flag every other word, and all option bits are set.

Usage: arm_front_end_seeds.py <corpus folder>
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "..", "testing", "disasm_fixtures", "src", "arm_v4t.s")
CODE = 0x8000
STACK = 0x2000
OPTIONS = 0x1 | 0x2 | 0x4 | 0x40000 | 0x80000
MODES = [0x10, 0x11, 0x12, 0x13, 0x17, 0x1B, 0x1F, 0x03]
# Where r0 to r15 and the CPSR sit in the ARM7 register context, then the banked r13s.
OFFSETS = [0, 4, 8, 12, 16, 20, 24, 28, 36, 40, 44, 48, 52, 56, 60, 32]
BANKED_SP = [88, 112, 124, 136]


def fixture_words():
    with tempfile.TemporaryDirectory() as scratch:
        objectfile = os.path.join(scratch, "arm_v4t.o")
        text = os.path.join(scratch, "arm_v4t.bin")
        subprocess.run(["arm-none-eabi-as", "-march=armv4t", "-o", objectfile, SOURCE], check=True)
        subprocess.run(["arm-none-eabi-objcopy", "-O", "binary", "-j", ".text", objectfile, text],
                       check=True)
        data = open(text, "rb").read()
    return struct.unpack("<%dI" % (len(data) // 4), data)


def seed(index, word):
    context = bytearray(148)
    for number, offset in enumerate(OFFSETS):
        struct.pack_into("<I", context, offset, 0x100 * number)
    for offset in [OFFSETS[11], OFFSETS[13]] + BANKED_SP:
        struct.pack_into("<I", context, offset, STACK)
    struct.pack_into("<I", context, OFFSETS[15], CODE + 4 * index)
    cpsr = MODES[index % len(MODES)] | (0x40000000 if index % 2 else 0)
    struct.pack_into("<I", context, 64, cpsr)
    return bytes(context) + struct.pack("<5I", word, CODE + 4 * index, OPTIONS, STACK + 8, 0x8100)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for index, word in enumerate(fixture_words()):
        with open(os.path.join(folder, "fixture_%03d_%08x" % (index, word)), "wb") as out:
            out.write(seed(index, word))


if __name__ == "__main__":
    main()

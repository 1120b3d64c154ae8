#!/usr/bin/env python3
"""Writes seeds for rtos_walk_fuzz: for each kernel of its table and each byte order, the state
the kernel-shaped program's board run reaches at its stop (testing/rtos_kernels_fixture: four
tasks linked in creation order, the first running, each with its own saved context; Zephyr's
list ends at a null link, Mynewt's too, Nucleus's is a circle and carries a block without the
task marker), then the same list damaged: looping back to a task it passed, and a link that is a
misaligned word.

Usage: rtos_walk_seeds.py <corpus folder>
"""
import os
import struct
import sys

POOL = 16
BLOCK_WORDS = 0x100 // 4
CONTEXT_WORDS = 0x200 // 4
NULL = 0xE0
RAW = 0xF0
# By the fuzz program's table: (name, links per block, has a name pointer, has a marker,
# frame types).
KERNELS = [("zephyr", 1, False, False, 0), ("mynewt", 1, True, False, 0),
           ("nucleus", 2, False, True, 3)]


def word(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def seed(index, little, chain, last, unmarked=()):
    _, links, named, marked, frames = KERNELS[index]
    out = bytearray([index | (0x80 if little else 0)])
    out += bytes([chain[0], chain[0]])
    following = {chain[i]: chain[i + 1] for i in range(len(chain) - 1)}
    following[chain[-1]] = last
    before = {b: a for a, b in following.items() if isinstance(b, int) and b < NULL}
    for block in range(POOL):
        out += word(0) * BLOCK_WORDS
        for link in range(links):
            to = (following if link == 0 else before).get(block, NULL)
            if isinstance(to, tuple):
                out += bytes([RAW]) + word(to[1])
            else:
                out += bytes([to])
        out += bytes([block])
        if named:
            out += bytes([0])
        if marked:
            out += bytes([0xC0]) + word(0) if block in unmarked else bytes([0])
    for context in range(POOL):
        out += b"".join(word(0x11000000 * (context % 4 + 1) + w) for w in range(CONTEXT_WORDS))
        if frames:
            out += bytes([context % 2])
    return bytes(out)


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for index, (name, *_rest) in enumerate(KERNELS):
        for little in (False, True):
            order = "le" if little else "be"
            circle = chain_end = NULL
            if name == "nucleus":
                circle = 0
            cases = {
                "board": seed(index, little, [0, 1, 2, 3, 4], circle if name == "nucleus"
                              else chain_end, unmarked=(2,)),
                "loop": seed(index, little, [0, 1, 2, 3], 1),
                "misaligned": seed(index, little, [0, 1], (RAW, 0x7F000102)),
            }
            for case, data in cases.items():
                with open(os.path.join(folder, "%s_%s_%s" % (name, case, order)), "wb") as f:
                    f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])

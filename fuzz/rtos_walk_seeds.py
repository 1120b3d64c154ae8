#!/usr/bin/env python3
"""Writes seeds for rtos_walk_fuzz: for each kernel of its table and each byte order, the state
the kernel-shaped program's board run reaches at its stop (testing/rtos_kernels_fixture: four
tasks linked in creation order, the first running, each with its own saved context; Zephyr's
list ends at a null link, Mynewt's too, Nucleus's is a circle and carries a block without the
task marker), then the same list damaged: looping back to a task it passed, and a link that is a
misaligned word. RIOT (testing/riot_fixture's stop: threads at process ids 1, 2, 5 and 11, the
count 4), then its array holding one thread in every slot under a count it never reaches, a
count above every thread's (0x7FFFFFFF) over one thread, and a negative count (-1). The Linux task walk of the Korva kernels
(testing/korva_linux_fixture's layout: state in word 0, mm in word 2, pid in word 3): a ring of
the idle task, init, a kernel thread, a user process and a leaving kernel thread, then a ring
that loops back to init, and a next link that is a misaligned word.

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


RIOT = 3
LINUX = 4
RIOT_SLOTS = 16
# The block words of a Linux task (testing/korva_linux_fixture): state, mm, pid.
LINUX_STATE, LINUX_MM, LINUX_PID = 0, 2, 3


def pool_contexts(out):
    for context in range(POOL):
        out += b"".join(word(0x11000000 * (context % 4 + 1) + w) for w in range(CONTEXT_WORDS))


def riot_seed(little, count, active, slots):
    """count a raw word, active a block, slots {process id: block}."""
    out = bytearray([RIOT | (0x80 if little else 0)])
    out += bytes([RAW]) + word(count) + bytes([active])
    out += bytes(slots.get(pid, NULL) for pid in range(1, RIOT_SLOTS + 1))
    for block in range(POOL):
        out += word(0) * BLOCK_WORDS + bytes([block, 0])
    pool_contexts(out)
    return bytes(out)


def linux_seed(little, tasks, following):
    """tasks [(pid, state, mm)] in blocks 0 on; following {block: next block or (RAW, word)}."""
    out = bytearray([LINUX | (0x80 if little else 0)])
    out += bytes([0, 1])
    for block in range(POOL):
        words = [0] * BLOCK_WORDS
        if block < len(tasks):
            pid, state, mm = tasks[block]
            words[LINUX_PID], words[LINUX_STATE], words[LINUX_MM] = pid, state, mm
        out += b"".join(word(w) for w in words)
        to = following.get(block, NULL)
        out += bytes([RAW]) + word(to[1]) if isinstance(to, tuple) else bytes([to])
        out += bytes([block])
    pool_contexts(out)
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
    tasks = [(0, 0, 0), (1, 1, 0x7000), (2, 1, 0), (300, 0, 0x7100), (7, 4, 0)]
    for little in (False, True):
        order = "le" if little else "be"
        cases = {
            "riot_board": riot_seed(little, 4, 1, {1: 0, 2: 1, 5: 2, 11: 3}),
            "riot_repeated": riot_seed(little, 16, 0, {pid: 0 for pid in range(1, 17)}),
            "riot_count": riot_seed(little, 0x7FFFFFFF, 3, {3: 3}),
            "riot_negative": riot_seed(little, 0xFFFFFFFF, 3, {3: 3}),
            "linux_board": linux_seed(little, tasks, {0: 1, 1: 2, 2: 3, 3: 4, 4: 0}),
            "linux_loop": linux_seed(little, tasks, {0: 1, 1: 2, 2: 3, 3: 1}),
            "linux_misaligned": linux_seed(little, tasks, {0: 1, 1: (RAW, 0x7F000102)}),
        }
        for case, data in cases.items():
            with open(os.path.join(folder, "%s_%s" % (case, order)), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])

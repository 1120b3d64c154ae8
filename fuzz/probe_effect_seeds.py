#!/usr/bin/env python3
"""Writes seeds for probe_effect_fuzz: the requests of the effect table's rows, each row's
sequence as one seed per core (the MIPS32 core, the MIPS64 core, the Korva core, the DBU
cluster and the Quv system, stopped first; a few DBU rows also on a cluster whose debug memory is
blank, so that the probe loads its monitor), in the program's input form (a settings byte, then per request the command's index
among the served commands, a big-endian payload length and the payload). The scratch area lies
in the fuzzed board's 64 KiB of RAM (or the DBU cluster's first 64 KiB), in the words of the Korva core's local
memory or in the Jov's data memory that the program compares.

Usage: probe_effect_seeds.py <corpus folder>
"""
import os
import struct
import sys

# The commands the probe serves, firmware commands left out, in the program's index order
# (PROBE_EFFECT_TRACE=1 shows the program's own list).
SERVED = [0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 33, 34, 35, 36, 37, 38, 39,
          40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 63, 64, 65, 66, 67,
          68, 69, 70, 71, 80, 81, 82, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100]

# The DBU rows that also go on a cluster with blank debug memory (settings bit 5).
DBU_BLANK_ROWS = ("identity", "run_control", "resets")
DBU_BLANK = 32

SCRATCH_PHYSICAL = 0x8000
# In the Korva core's local memory, inside the words the program compares.
KORVA_SCRATCH = 0x08000100
# In the Jov's data memory, inside the words the program compares.
QUV_SCRATCH = 0x00010200
FIRST_SAVED = 16
REG_PC = 66


def be(value, size):
    return value.to_bytes(size, "big")


def le(value, size):
    return value.to_bytes(size, "little")


def words(*values):
    return b"".join(be(v, 4) for v in values)


def memory_request(address, size, count, memory_type=0):
    return be(0, 8) + be(memory_type, 4) + be(0, 4) + be(size, 4) + be(count, 4) + be(address, 8)


def register_request(numbers, size):
    return be(0, 8) + be(len(numbers), 4) + b"".join(le(n, 4) + le(size, 4) for n in numbers)


def setting_request(name, value, scope=0):
    return be(4, 4) + be(4, 4) + be(scope, 4) + le(value, 4) + name.encode()


def rows(scratch, n):
    """(name, [(command, payload)]) for one core: scratch as the host addresses it, n the
    register size."""
    context = be(0, 12) + be(18 * n, 2)
    tlb = be(5, 4) + be(0, 4) + be((SCRATCH_PHYSICAL >> 12) << 6 | 0x1F, 8) + \
        be(((SCRATCH_PHYSICAL + 0x1000) >> 12) << 6 | 0x1F, 8) + be(SCRATCH_PHYSICAL, 8) + \
        be(0, 16)
    diagnostic = be(0, 4) + be(100, 4) + b"XQ Info Log\0"
    return [
        ("identity", [(0, b""), (1, bytes(524)), (6, b""), (14, b""), (15, diagnostic),
                      (12, b""), (48, b""), (49, b""), (50, b"")]),
        ("settings", [(8, b""), (9, b"halt after reset"),
                      (10, setting_request("halt after reset", 1)),
                      (9, b"halt after reset"), (10, bytes(4)), (11, b"")]),
        ("chain", [(4, b""), (5, b""), (3, bytes([5])), (2, b""), (3, bytes([5])),
                   (16, words(0, 5, 32) + bytes([1]) + be(0, 4))]),
        ("run_control", [(35, b""), (34, bytes(4)), (35, b""), (33, b""),
                         (34, be(1, 4)), (33, b""), (71, bytes(4)), (89, bytes(16))]),
        ("resets", [(32, be(1, 4) + be(1, 4)), (35, b""), (32, be(0, 4) + be(0, 4))]),
        ("memory", [(36, memory_request(scratch, 4, 16)),
                    (37, memory_request(scratch + 8, 4, 2) + le(0xC0DE0001, 4) +
                     le(0xC0DE0002, 4)),
                    (36, memory_request(scratch, 4, 16)),
                    (40, be(0, 16) + be(1 << 9, 4) + be(4, 4) + be(scratch + 8, 8) +
                     be(0xAB00CD00, 8) + be(0xFF00FF00, 8)),
                    (36, memory_request(scratch, 1, 7)), (36, memory_request(scratch, 8, 3)),
                    (38, bytes(16)), (39, bytes(16))]),
        ("registers", [(42, register_request([FIRST_SAVED, FIRST_SAVED + 1, FIRST_SAVED + 2,
                                              REG_PC], n)),
                       (41, register_request([FIRST_SAVED, FIRST_SAVED + 1], n) +
                        le(0x5A5A0001, n) + le(0x5A5A0002, n)),
                       (43, context), (44, context + bytes(18 * n)),
                       (95, be(0, 8) + be(1 << 9, 4) + be(1, 4) + be(0x00AB0000, 8) +
                        be(0x00FF0000, 8) + le(FIRST_SAVED + 2, 4) + le(n, 4))]),
        ("channels", [(46, words(0, 2) + b"AP"), (47, bytes(4)), (45, words(0, 16))]),
        ("caches", [(51, be(scratch, 8) + be(32, 4) + be(0x1C, 4) + be(1, 4) + be(0, 4)),
                    (51, be(scratch, 8) + be(32, 4) + be(0x10, 4) + be(1, 4) + be(0, 4)),
                    (93, be(7, 4) + be(0, 4) + be(1, 4) + bytes(5)), (94, be(7, 4) + bytes(28))]),
        ("tlb_and_threads", [(55, tlb), (54, be(5, 4) + bytes(8)), (52, b""), (53, b""),
                             (56, bytes(12))]),
        ("flash_devices", [(97, b""), (98, bytes(64)), (99, bytes(64)),
                           (96, bytes(80)), (100, bytes(80))]),
        ("command_lists", [(63, bytes(16)), (64, bytes(8)), (65, bytes(8)), (66, bytes(8)),
                           (67, bytes(8)), (68, bytes(16)), (69, bytes(8)), (70, bytes(4))]),
        ("trace_and_teams", [(80, bytes(40)), (81, b""), (82, bytes(4)), (92, b""),
                             (90, words(2, 0, 0, 0, 1)), (92, b""), (91, be(0, 4))]),
    ]


def seed(settings, requests):
    out = bytes([settings])
    for command, payload in requests:
        out += bytes([SERVED.index(command)]) + be(len(payload), 2) + payload
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for core, settings, scratch, n in (("mips32", 2, 0x80000000 + SCRATCH_PHYSICAL, 4),
                                       ("mips64", 3, 0xFFFFFFFF80000000 + SCRATCH_PHYSICAL, 8),
                                       ("korva", 6, KORVA_SCRATCH, 4),
                                       ("dbu", 10, 0xFFFFFFFF80000000 + SCRATCH_PHYSICAL, 8),
                                       ("quv", 18, QUV_SCRATCH, 4)):
        for name, requests in rows(scratch, n):
            with open(os.path.join(folder, core + "_" + name), "wb") as f:
                f.write(seed(settings, requests))
            if core == "dbu" and name in DBU_BLANK_ROWS:
                with open(os.path.join(folder, core + "_blank_" + name), "wb") as f:
                    f.write(seed(settings | DBU_BLANK, requests))


if __name__ == "__main__":
    main()

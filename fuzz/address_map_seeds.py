#!/usr/bin/env python3
"""Writes seeds for address_map_fuzz: the translation cases the address-range map is built to
answer (an empty map, a copy and its way back, two copies of one source, a source that still has
copies, a range never mapped, overlapping copies, a clear, the wrap of 32-bit addresses), in
32-bit and 64-bit addresses.

Usage: address_map_seeds.py <corpus folder>
"""
import os
import struct
import sys

MAP, UNMAP, CLEAR, FORWARD, REVERSE = range(5)
COUNTS = {MAP: 3, UNMAP: 2, CLEAR: 0, FORWARD: 1, REVERSE: 1}

CASES = {
    "empty_map": [(FORWARD, 0x1800), (REVERSE, 0x1800)],
    "copy_and_back": [(MAP, 0x1000, 0x2000, 0x8000), (FORWARD, 0x1800), (REVERSE, 0x8800),
                      (REVERSE, 0x1800), (FORWARD, 0x8800)],
    "two_copies": [(MAP, 0x1000, 0x2000, 0x8000), (MAP, 0x1000, 0x2000, 0x9000),
                   (FORWARD, 0x1800), (UNMAP, 0x9000, 0xA000), (FORWARD, 0x1800)],
    "source_with_copies": [(MAP, 0x1000, 0x2000, 0x8000), (UNMAP, 0x1000, 0x2000),
                           (UNMAP, 0x8000, 0x9000), (FORWARD, 0x1800), (UNMAP, 0x1000, 0x2000),
                           (FORWARD, 0x1800)],
    "never_mapped": [(UNMAP, 0x5000, 0x6000), (FORWARD, 0x5800), (REVERSE, 0x5800),
                     (UNMAP, 0x5000, 0x6000)],
    "overlapping": [(MAP, 0x1000, 0x2000, 0x8000), (MAP, 0x3000, 0x4000, 0x8800),
                    (MAP, 0x1800, 0x2800, 0x20000), (MAP, 0x3000, 0x4000, 0x3800),
                    (UNMAP, 0x8800, 0x9000), (REVERSE, 0x8800)],
    "clear": [(MAP, 0x4000, 0x5000, 0x1000), (MAP, 0x5000, 0x6000, 0x7000), (CLEAR,),
              (FORWARD, 0x4ABC), (MAP, 0x4000, 0x5000, 0x7000), (FORWARD, 0x4ABC)],
    "wrap": [(MAP, 0x80001000, 0x80002000, 0x1000), (FORWARD, 0x80001800), (REVERSE, 0x1800),
             (MAP, 0x3000, 0x4000, 0xFFFFE000), (MAP, 0x5000, 0x6000, 0xFFFFF001),
             (MAP, 0x5000, 0x6000, 0xFFFFF000), (FORWARD, 0x3FFF)],
}
# The same copied from sign-extended kseg0 in 64 bits, and to the top of the 64-bit space.
WIDE_ONLY = {
    "kseg0_copy": [(MAP, 0xFFFFFFFF80001000, 0xFFFFFFFF80002000, 0x3000),
                   (FORWARD, 0xFFFFFFFF80001800), (REVERSE, 0x3800),
                   (MAP, 0x5000, 0x6000, 0xFFFFFFFFFFFFF001),
                   (MAP, 0x5000, 0x6000, 0xFFFFFFFFFFFFE000), (FORWARD, 0x5FFF)],
}


def encode(wide, steps):
    data = bytes([1 if wide else 0])
    for step in steps:
        operation, addresses = step[0], step[1:]
        assert len(addresses) == COUNTS[operation]
        data += bytes([operation])
        for address in addresses:
            data += struct.pack("<Q" if wide else "<I", address)
    return data


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for wide in (False, True):
        for name, steps in CASES.items():
            with open(os.path.join(folder, name + ("_64" if wide else "_32")), "wb") as f:
                f.write(encode(wide, steps))
    for name, steps in WIDE_ONLY.items():
        with open(os.path.join(folder, name + "_64"), "wb") as f:
            f.write(encode(True, steps))


if __name__ == "__main__":
    main()

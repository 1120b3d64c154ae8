#!/usr/bin/env python3
"""Writes seeds for ulvix_walk_fuzz: the kernel state the Ulvix-2-shaped program's board run
reaches at ulvix_stop (testing/ulvix_fixture: four tasks on the live list in start order, the
list marked changed, Main running, each saved context holding its task's marker plus the
register's number, and in the third generation Receiver's chain of a context tagged 1 and one
tagged "DSP", Sender's of the first only), in each context generation and byte order; then the
same state damaged as a kernel caught changing it would leave it (a circle through the list, a
misaligned link, the mark clear, a deferred switch, a chain that loops), and the first Ulvix's
plug-in over the same state.

Usage: ulvix_walk_seeds.py <corpus folder>
"""
import os
import struct
import sys

POOL_TASKS = 16
EXTENSIONS = 16
MARKERS = [0x11000000, 0x22000000, 0x33000000, 0x44000000]
# The context's words in each generation's o32 build (sizeof(KRN_CTX_T) / 4).
CONTEXT_WORDS = {0: 75, 1: 43, 2: 37}
RAW = 0xF0
DSP_TAG = 0x80


def word(value):
    return struct.pack("<I", value & 0xFFFFFFFF)


def seed(generation, little, first=False, links=(0, 1, 2, 3), back=3, mark=1, current=0,
         deferred=None, chains=None, raw_links=(), loops=()):
    """The input: the options byte, then the stream in the order the fuzz program reads it."""
    data = bytes([generation | (4 if little else 0) | (8 if first else 0)])
    data += bytes([1, len(links) + len(raw_links)])
    for link in links:
        data += bytes([link])
    for raw in raw_links:
        data += bytes([RAW]) + word(raw)
    data += bytes([back, mark])
    data += bytes([RAW if current is None else current, RAW if deferred is None else deferred])
    chains = {1: [1, DSP_TAG], 2: [1]} if chains is None else chains
    for task in range(POOL_TASKS):
        data += bytes([0, task])
        marker = MARKERS[task] if task < len(MARKERS) else 0
        for number in range(CONTEXT_WORDS[generation]):
            data += word(marker + number if marker else 0)
        if generation == 2:
            data += bytes([2 * task]) if task in chains else bytes([RAW]) + word(0)
    if generation == 2:
        tags = {}
        for task, chain in chains.items():
            for index, tag in enumerate(chain):
                last = index + 1 == len(chain)
                # The next context: the following one, none, or for a looping chain its first.
                following = 2 * task if last and task in loops else None if last else 2 * task + index + 1
                tags[2 * task + index] = (tag, following)
        for extension in range(EXTENSIONS):
            tag, following = tags.get(extension, (0, None))
            data += bytes([tag]) + (bytes([0xC0]) if following is None else bytes([0, following]))
    return data


def seeds():
    found = {}
    for generation in (0, 1, 2):
        for little in (False, True):
            order = "le" if little else "be"
            found["board_g%d_%s" % (generation, order)] = seed(generation, little)
    found["circle_g1_be"] = seed(1, False, links=(0, 1, 2, 1))
    found["misaligned_g1_le"] = seed(1, True, links=(0, 1), raw_links=(0x7F000202,))
    found["unmarked_g2_be"] = seed(2, False, mark=0)
    found["deferred_g1_be"] = seed(1, False, current=None, deferred=2)
    found["looped_chain_g2_be"] = seed(2, False, chains={1: [1, 2], 3: [1]}, loops=(1,))
    found["first_ulvix_g1_be"] = seed(1, False, first=True)
    return found


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the seeds of trace_memory_request_fuzz: the exchanges of the trace memory source's
tests in the fuzz program's layout (a flags byte: capture, a directory, the number of snapshot
files there beforehand; each file as a length byte and its bytes; then the decoder's stream).

Usage: trace_memory_request_seeds.py <corpus folder>
"""
import os
import struct
import sys

CAPTURE, DIRECTORY = 1, 2


def request(address, length, ignored=0x5A5A5A5A, kind=1):
    return struct.pack(">IIQI", kind, ignored, address, length)


def seed(flags, files, stream):
    data = bytes([flags | len(files) << 2])
    for contents in files:
        data += bytes([len(contents)]) + contents
    return data + stream


SEEDS = {
    # Replay: a block, a file too short for its address word; a request inside the block, one
    # past its end, one below it, one of no bytes.
    "replay_tail_and_zeros": seed(DIRECTORY, [b"\0\0\x10\0" + bytes(range(1, 9)), b"\0\0\x20"],
                                  request(0x1000, 8) + request(0x1004, 8) + request(0xFFF, 4)
                                  + request(0x1002, 0)),
    # Capture beside an earlier snapshot: blocks that touch, one above 4 GiB, a read that
    # throws, one that fails, one of no bytes.
    "capture_runs": seed(CAPTURE | DIRECTORY, [b"\0\0\x50\0\x01\x02"],
                         request(0x1000, 16) + request(0x1010, 16) + request(0x123456789, 2)
                         + request(0x10EE, 4) + request(0x100F, 4) + request(0x2000, 0)),
    # Live without files, then a request past the bound.
    "live_too_long": seed(0, [], request(0x80001000, 16) + request(0x1000, 0xFFFFFFFF)),
    "invalid_packet_type": seed(0, [], struct.pack(">I", 2)),
    "half_request": seed(CAPTURE | DIRECTORY, [], request(0x3000, 4) + struct.pack(">II", 1, 0)),
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

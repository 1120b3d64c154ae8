"""The reference side of statistical_samples_bench: counts the 'C' sample records of a channel
capture per function of a program, as a short Python program would: struct for the records, bisect
over the sized function ranges that the MIPS nm lists for the program.

  statistical_samples_reference.py <records file> <program>

Prints one JSON object: "seconds" (the decoding and counting alone, the file already read),
"records", "outside" (samples in no function) and "counts" ("<start>-<end>" in hexadecimal to the
number of samples in that range).
"""
import bisect
import json
import struct
import subprocess
import sys
import time


def function_ranges(program):
    listed = subprocess.run(["mips-linux-gnu-nm", "-D", "-S", "--defined-only", program],
                            check=True, capture_output=True, text=True).stdout
    ranges = set()
    for line in listed.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in "TtWi":
            start = int(fields[0], 16)
            size = int(fields[1], 16)
            if size:
                ranges.add((start, start + size))
    return sorted(ranges)


def count(data, starts, ends):
    counts = [0] * len(starts)
    outside = 0
    records = 0
    unpack_head = struct.Struct("<BBH").unpack_from
    unpack_pc = struct.Struct("<I").unpack_from
    at = 0
    size = len(data)
    while at + 4 <= size:
        tag, length, flags = unpack_head(data, at)
        if tag != 0x43 or length < 8:
            at += 1
            continue
        pc = unpack_pc(data, at + 4)[0] if flags & 1 else struct.unpack_from("<Q", data, at + 4)[0]
        i = bisect.bisect_right(starts, pc) - 1
        if i >= 0 and pc < ends[i]:
            counts[i] += 1
        else:
            outside += 1
        records += 1
        at += length
    return records, outside, counts


def main(records_file, program):
    ranges = function_ranges(program)
    starts = [r[0] for r in ranges]
    ends = [r[1] for r in ranges]
    with open(records_file, "rb") as f:
        data = f.read()
    began = time.perf_counter()
    records, outside, counts = count(data, starts, ends)
    seconds = time.perf_counter() - began
    by_range = {"%x-%x" % ranges[i]: n for i, n in enumerate(counts) if n}
    json.dump({"seconds": seconds, "records": records, "outside": outside, "counts": by_range},
              sys.stdout)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])

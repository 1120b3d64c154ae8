"""Script values in bulk: a list of 100,000 integers and a 1 MiB bytes block converted into a
typed vector and back through the value layer, beside struct.pack/unpack of the same data in the
same run. The goal is at most three times struct's time.

Run by hand against a tree built with the deliverables:
  PYTHONPATH=build/<tree>/python /usr/bin/python3 bench/script_values_bench.py
"""
import os
import struct
import timeit

import script_values_probe as probe

GOAL = 3.0


def best(call, repeat=7, number=5):
    return min(timeit.repeat(call, repeat=repeat, number=number)) / number


def compare(title, through_values, through_struct):
    if through_values() != through_struct():
        raise SystemExit("%s: the two ways disagree" % title)
    values_time = best(through_values)
    struct_time = best(through_struct)
    ratio = values_time / struct_time
    print("%-44s values %8.3f ms  struct %8.3f ms  ratio %5.2f  %s"
          % (title, values_time * 1e3, struct_time * 1e3, ratio,
             "ok" if ratio <= GOAL else "above the goal of %.0fx" % GOAL))
    return ratio


def main():
    numbers = [(i * 2654435761) & 0xFFFFFFFF for i in range(100000)]
    block = os.urandom(1 << 20)
    count = len(numbers)
    ratios = [
        compare("100,000 ints as unsigned 32-bit and back",
                lambda: probe.RoundTrip(numbers, 4),
                lambda: list(struct.unpack("=%dI" % count, struct.pack("=%dI" % count, *numbers)))),
        compare("1 MiB bytes as raw bytes and back",
                lambda: probe.RoundTrip(block, 0),
                lambda: struct.unpack("=%ds" % len(block), struct.pack("=%ds" % len(block), block))[0]),
        compare("1 MiB bytes as unsigned 8-bit and back",
                lambda: probe.RoundTrip(block, 1),
                lambda: list(struct.unpack("=%dB" % len(block), struct.pack("=%ds" % len(block), block)))),
    ]
    print("worst ratio %.2f (goal %.0fx)" % (max(ratios), GOAL))


if __name__ == "__main__":
    main()

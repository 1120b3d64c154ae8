#!/usr/bin/env python3
"""Writes seeds for trace_engine_events_fuzz: the event lists of the engine's scripted flows
(nested calls returning by run length and by return address, recursion, an interrupt entered and
left, two tasks switching, a task unwound, a counter running backwards), six bytes an event.

Usage: trace_engine_events_seeds.py <corpus folder>
"""
import os
import struct
import sys

# Kind selectors (the fuzz program's value modulo 10) and tasks (modulo 4).
CALL, RETURN, RTE, SAMPLE_KIND, INTERRUPT, UNWIND = 0, 1, 2, 8, 6, 9
TASK_1, TASK_2, INITIAL = 0, 1, 3
# A return's function byte from 0x80 on names the return point of the return byte.
NAMED = 0x80

FLOWS = {
    "nested": [(CALL, TASK_1, 0, 0, 100), (CALL, TASK_1, 1, 0, 10), (CALL, TASK_1, 2, 0, 20),
               (RETURN, TASK_1, 2, 0, 30), (RETURN, TASK_1, 1, 0, 20)],
    "return_address": [(CALL, TASK_1, 0, 0, 0), (CALL, TASK_1, 1, 1, 10),
                       (CALL, TASK_1, 2, 2, 10), (RETURN, TASK_1, NAMED | 2, 1, 20)],
    "recursion": [(CALL, INITIAL, 3, 0, 0), (CALL, INITIAL, 3, 0, 10), (CALL, INITIAL, 3, 0, 10),
                  (RETURN, INITIAL, 3, 0, 30), (RETURN, INITIAL, 3, 0, 30)],
    "interrupt": [(CALL, TASK_1, 0, 0, 0), (INTERRUPT, TASK_1, 5, 0, 10), (CALL, TASK_1, 6, 0, 5),
                  (RTE, TASK_1, 6, 0, 25), (SAMPLE_KIND, TASK_1, 0, 0, 5)],
    "two_tasks": [(CALL, TASK_1, 0, 0, 0), (CALL, TASK_2, 4, 0, 10), (RETURN, TASK_1, 0, 0, 20)],
    "unwind": [(CALL, TASK_2, 0, 0, 0), (CALL, TASK_2, 1, 0, 10), (UNWIND, TASK_2, 0, 0, 10)],
    "backwards": [(CALL, TASK_1, 0, 0, 100), (RETURN, TASK_1, 0, 0, 0xFFF6)],
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, events in FLOWS.items():
        data = b"".join(struct.pack("<BBBBH", *event) for event in events)
        with open(os.path.join(folder, name), "wb") as seed:
            seed.write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes seeds for arm_unwind_fuzz from ARM Linux programs: each program runs under qemu-arm with
gdb-multiarch to a breakpoint at the stop function (scripting/tests/python/arm_stack_snapshot.py),
and the seed holds what gdb read there in the fuzz program's layout: r0 to r15, the starts of the
functions of gdb's backtrace, their code from 0x10000 on and the stack from the 64 KB boundary at
or below sp.

Usage: arm_unwind_seeds.py <corpus folder> <stop function> <program>...
"""
import json
import os
import struct
import subprocess
import sys

CODE = 0x10000
SNAPSHOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripting", "tests",
                        "python", "arm_stack_snapshot.py")


def snapshot(program, stop):
    settings = "python qemu = '/usr/bin/qemu-arm'; program = %r; stop = %r; stack_bytes = 512" % (
        program, stop)
    output = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", settings, "-x", SNAPSHOT],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            check=True).stdout
    for line in output.splitlines():
        if line.startswith("SNAPSHOT "):
            return json.loads(line[len("SNAPSHOT "):])
    raise SystemExit("no snapshot from gdb-multiarch for " + program)


def seed(state):
    registers = state["registers"]
    blocks = {int(address): bytes.fromhex(code) for address, code in state["code"].items()}
    starts = sorted(blocks)[:4]
    starts += [starts[0]] * (4 - len(starts))
    code = bytearray(max(address + len(data) for address, data in blocks.items()) - CODE)
    for address, data in blocks.items():
        code[address - CODE:address - CODE + len(data)] = data
    sp = registers["r13"]
    stack = bytes(sp & 0xFFFF) + bytes.fromhex(state["stack"])
    return (struct.pack("<16I", *[registers["r%d" % n] for n in range(16)])
            + struct.pack("<4I", *starts) + struct.pack("<H", len(code)) + bytes(code) + stack)


if __name__ == "__main__":
    folder, stop = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    for program in sys.argv[3:]:
        with open(os.path.join(folder, os.path.basename(program)), "wb") as out:
            out.write(seed(snapshot(program, stop)))

#!/usr/bin/env python3
"""Writes seeds for korva_context_fuzz and korva_unwind_fuzz from the layouts the Korva tests
lay out: saved contexts of each core generation with every save-mask block, the extension area
and the floating-point context, an extended context with its catch block and skip; and stacks of
a leaf below its caller, with the pc on the leaf's first word, in its body and in its epilogue,
a recursion, and a second-generation kernel call site whose frame pointer leads to a saved
context.

Usage: korva_seeds.py <context corpus folder> <unwind corpus folder>
"""
import os
import struct
import sys

BASE = 0x10000


def words(*values):
    return struct.pack("<%dI" % len(values), *values)


def ruv_context(kind, mask, flags=0):
    """A run-time interface context at offset 0, its extension at 0x200, its floating-point
    context at 0x400: the bytes of memory from 0x10000."""
    memory = bytearray(0x500)
    header = [0] * (32 if kind == 1 else 30)
    header[0] = flags | mask << 16
    header[1] = 0x80004000
    for i in range(8):
        header[2 + 2 * i] = 0xD0000000 + i
        header[3 + 2 * i] = 0xD1000000 + i
    header[18:22] = [0xC0000003, 0xC000000B, 0xC0000001, 0xC000001C]
    for i in range(5 if kind == 1 else 4):
        header[22 + 2 * i] = 0xA0000000 + i
        header[23 + 2 * i] = 0xA1000000 + i
    if mask & 0x1F00:
        header[27] = BASE + 0x200
    memory[0:4 * len(header)] = words(*header)
    extension = []
    if mask & 0x1000:
        extension += [0xA0000002, 0xA1000002]
    if mask & 0x0100:
        for i in range(8, 16):
            extension += [0xD0000000 + i, 0xD1000000 + i]
    if mask & 0x0200:
        for i in range(5 if kind == 1 else 4, 8):
            extension += [0xA0000000 + i, 0xA1000000 + i]
    if mask & 0x0400:
        extension += [0x10000005, 0x10000008, 0x10000006, 0x10000009, 0x10000007, 0x1000000A]
    if mask & 0x0800:
        extension += [0xD5000000 + k for k in range(14 if kind in (1, 2) else 54)]
    if mask & 0x4000:
        extension += [0xCA000000 + k for k in range(4)]
    at = 0x200 if mask & 0x1F00 else 4 * len(header)
    memory[at:at + 4 * len(extension)] = words(*extension)
    memory[0x400:0x400 + 72] = words(0x10000, 0x2A15, *[0xF0000000 + k for k in range(16)])
    return memory


def extended_context(status):
    memory = bytearray(0x200)
    memory[0:48] = words(0x20003000, 0xA1000000, 0x20003100, 0xA1000001, 0xD0000000, 0xD1000000,
                         0xD0000004, 0xD1000004, 0xC0000001, 0xC0000003, status, 0x80005000)
    at = 48
    if status & (1 << 22):
        memory[at:at + 16] = words(*[0xCA000000 + k for k in range(4)])
        at += 16
    at += 8 * ((status >> 25) & 7)
    memory[at:at + 72] = words(*[0xE0B00000 + k for k in range(18)])
    return memory


def context_seed(selector, memory):
    return bytes([selector]) + words(0, BASE + 0x400) + bytes(memory)


PUSH_PAIR4, ALLOC16, ALLOC8 = 0xB72001E3, 0x82000080, 0x82000040
POP_PAIR4, RELEASE16, RELEASE8, RETURN = 0xC7203FE2, 0x8A000080, 0x8A000040, 0xA32008A0
CALL, BODY, PARK = 0xAB000000, 0x12345678, 0xA3090C20
LEAF = [PUSH_PAIR4, PARK, ALLOC16, BODY, BODY, BODY, BODY, BODY, POP_PAIR4, RELEASE16, RETURN]
MAIN = [PUSH_PAIR4, ALLOC8, BODY, BODY, BODY, BODY, CALL, BODY, POP_PAIR4, RELEASE8, RETURN]
REC = [PUSH_PAIR4, ALLOC8, CALL, BODY, POP_PAIR4, RELEASE8, RETURN]


def unwind_seed(selector, pc, sp, fp, d1_4, starts, code, stack):
    data = bytes([selector]) + words(pc, sp, fp, d1_4, *starts)
    return data + struct.pack("<H", len(code)) + bytes(code) + bytes(stack)


def leaf_and_main():
    code = bytearray(0x200)
    code[0:4 * len(LEAF)] = words(*LEAF)
    code[0x100:0x100 + 4 * len(MAIN)] = words(*MAIN)
    return code


def main():
    contexts, unwinds = sys.argv[1], sys.argv[2]
    os.makedirs(contexts, exist_ok=True)
    os.makedirs(unwinds, exist_ok=True)
    seeds = {
        "first_generation_all_blocks": context_seed(0, ruv_context(1, 0x5F10, 0x13)),
        "second_generation_high_pairs": context_seed(1, ruv_context(2, 0x0300)),
        "later_core_dsp_ram": context_seed(2, ruv_context(4, 0x4800)),
        "header_alone": context_seed(2, ruv_context(4, 0, 0x8001)),
        "extended_catch_and_skip": context_seed(3, extended_context(0x02400000)),
    }
    for name, data in seeds.items():
        with open(os.path.join(contexts, name), "wb") as out:
            out.write(data)

    code = leaf_and_main()
    stack = bytearray(0x200)
    # The leaf's frame 24 bytes below the stack pointer 0x20000100, main's 16 below that.
    stack[0xE8:0xF0] = words(0x5AFE0D04, 0x8000011C)
    stack[0xD8:0xE0] = words(0x0D040D04, 0x80000000)
    starts = [0x80000000, 0x80000100, 0x80000000, 0x80000100]
    stacks = {
        "first_word": unwind_seed(0, 0x0, 0x100, 0xF00, 0x11C, starts, code, stack),
        "body": unwind_seed(0, 0x10, 0x100, 0xF00, 0x11C, starts, code, stack),
        "epilogue": unwind_seed(0, 0x24, 0x100, 0xF00, 0x11C, starts, code, stack),
    }
    recursion = bytearray(0x40)
    recursion[0:4 * len(REC)] = words(*REC)
    frames = bytearray()
    for k in range(160):
        frames = words(0xD0040000 + k, 0x8000000C, 0, 0) + frames
    stacks["recursion"] = unwind_seed(2, 0xC, len(frames), 0, 0, [0x80000000] * 4, recursion,
                                      frames)
    # On the second generation a caller whose call site is one of the kernel's is a saved
    # context at its frame pointer: here a 120-byte header at 0x20000400.
    kernel = bytearray(code) + bytearray(0xC00 - len(code))
    kernel[0xA00:0xA08] = words(PUSH_PAIR4, ALLOC8)
    kernel[0xAA8:0xAAC] = words(CALL)
    kernel_stack = bytearray(stack) + bytearray(0x200) + ruv_context(2, 0)[:120]
    stacks["second_generation_kernel"] = unwind_seed(
        1, 0x0, 0x100, 0x400, 0xAAC, [0x80000000, 0x80000100, 0x80000A00, 0x80000A00], kernel,
        kernel_stack)
    for name, data in stacks.items():
        with open(os.path.join(unwinds, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()

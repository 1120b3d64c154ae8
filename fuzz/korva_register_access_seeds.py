#!/usr/bin/env python3
"""Writes seeds for korva_register_access_fuzz from the cases of the simulator's register-access,
load-delivery and memory tests: a thread's live control registers on each core configuration,
then register requests of every unit (the refused FX and trace numbers among them), deliveries
of every destination code and size, memory, co-processor and data-cache requests, read-port reads
past the full pipeline, trigger writes and composed reads, and a re-initialisation.

Usage: korva_register_access_seeds.py <corpus folder>
"""
import os
import struct
import sys


def b(*values):
    return bytes(values)


def w(*values):
    return struct.pack("<%dI" % len(values), *[v & 0xFFFFFFFF for v in values])


def header(select, thread, start, ct):
    return b(select, thread) + w(start) + w(*ct)


def live_registers(config, thread, privext=0):
    ct = [0] * 32
    identity = {0: 0x2010000 + thread * 0x100, 4: 0x1020000 + thread * 0x100,
                1: 0x3010000 + thread * 0x200, 2: 0x3020000 + thread * 0x200}[config]
    ct[0] = identity | 1
    ct[1] = 0x0001
    ct[2] = 0x0002000A
    ct[4] = 0
    ct[14] = 0xABCD1234
    ct[28] = 0x80000000
    ct[29] = privext
    return ct


def request(privileged, unit, reg, value):
    return b(0, privileged, unit) + w(reg, value)


def executor_write(unit, reg, value, old=True):
    return b(0x81 if old else 1, unit, reg) + w(value)


def deliver(ud, res, low, high):
    return b(2, ud, res) + w(low, high)


def fx_acf(kind, reg, low, high):
    return b(3, kind) + w(reg, low, high)


def read(addr, unit, dest):
    return b(5) + w(addr) + b(unit, dest)


def mem_write(addr, mask, d0, d1, copro=False):
    return b(0x86 if copro else 6) + w(addr) + b(mask) + w(d0, d1)


def cache_write(addr, kind, size, low, high):
    return b(0x87) + w(addr) + b(kind, size) + w(low, high)


def cache_read(addr, kind, size, unit, dest):
    return b(7) + w(addr) + b(kind, size, unit, dest)


def seeds():
    configs = [0, 1, 2, 4]
    out = {}
    for i, config in enumerate(configs):
        ct = live_registers(config, i, privext=0x3F00 if config == 0 else 0)
        steps = b""
        for unit, reg in [(0, 0), (0, 2), (0, 4), (0, 13), (0, 14), (0, 16), (0, 20), (0, 28),
                          (0, 29), (0, 30), (1, 33), (2, 31), (3, 15), (4, 17), (5, 0), (5, 1),
                          (6, 16), (6, 17), (6, 22), (7, 9), (7, 0), (8, 4), (8, 5), (8, 8),
                          (9, 5), (9, 15), (9, 16), (10, 0), (11, 3)]:
            steps += request(reg & 1, unit, reg, 0xFFFFFFFF)
            steps += request(1, unit, reg, 0)
        steps += executor_write(0, 2, 0x00030000) + executor_write(9, 17, 1)
        out["units_config%d" % config] = header(config, i, 0x80000000, ct) + steps

    deliveries = b""
    for ud, res in [(1, 0x23), (1, 0xE2), (1, 0xC2), (2, 0x07), (2, 0x7F), (3, 0x5F), (4, 0x65),
                    (9, 0x64), (9, 0x4F), (9, 0x65), (9, 0x70), (10, 0x61), (10, 0x41), (10, 0x63),
                    (10, 0x44), (10, 0x64), (0, 0x40), (11, 0x40)]:
        deliveries += deliver(ud, res, 0x8001FFFE, 0x9ABCDEF0)
    deliveries += fx_acf(1, 4, 0x1111, 0x2222) + fx_acf(0, 21, 0x1111, 0x2222)
    deliveries += fx_acf(2, 1, 0xFFFFFFFF, 0xFFFFFFFF) + fx_acf(2, 19, 1, 2)
    deliveries += b(4) + w(0x89ABCDEF, 0x01234567, 0xFEDCBA98)
    out["deliveries"] = header(0, 1, 0x80001000, live_registers(0, 1)) + deliveries

    memory = b""
    for addr, mask in [(0x80001235, 0xFE), (0x80001234, 0xF0), (0x80001232, 0xFC), (0x8, 0)]:
        memory += mem_write(addr, mask, 0xABCDEF5A, 0x12345678)
    memory += mem_write(0, 5, 0xDEADBEEF, 0x01234567, copro=True)
    memory += cache_write(0x10000005, 0, 0, 0xABCDEF5A, 0x12345678)
    memory += cache_write(0x10000000, 1, 2, 0xFFFFFFFF, 0xFFFFFFFF)
    memory += cache_read(0x2006, 3, 1, 1, 4) + cache_read(0x2003, 2, 9, 6, 17)
    for _ in range(8):
        memory += read(0x4004, 6, 24)
    memory += read(0x4006, 1, 0x43) + read(0x4000, 5, 0x40)
    memory += b(8) + w(0xF0000000) + b(0xC8) + w(0xA32008A0)
    for config in (0, 1):
        out["memory_config%d" % config] = (
            header(config, 2, 0x80002000, live_registers(config, 2)) + memory)

    control = b""
    control += b(0x89, 0) + w(0x5) + b(0x89, 2) + w(0x8) + b(9, 6)
    control += b(10, 0) + w(1234) + w(0x0104) + b(0x1A, 7) + w(0x10) + w(0x20)
    control += b(0x8A, 30) + w(0xFFFFFFFF) + w(0x8001) + b(0x3, 39) + w(0x10) + w(0x20)
    control += b(11) + w(0x80000000) + b(2, 2)
    control += request(1, 0, 0, 1) + request(0, 0, 29, 0xFFFFFFFF)
    out["control"] = header(2, 3, 0xA0000000, live_registers(2, 3)) + control

    # DSP RAM operands: pointers and increments set, then reads, writes and steps of every update
    # mode through both banks, with modulo sizes, the table mode and wide shift fields.
    for name, drctrl, drsize in [("dsp_plain", 0x00000000, 0), ("dsp_modulo", 0x0000A00A, 0x00100010),
                                 ("dsp_table", 0xFFFF000C, 0xFFFFFFFF), ("dsp_wide", 0x1F1F1F1F, 0x3F3F3F3F)]:
        ct = live_registers(0, 0)
        ct[14] = drctrl
        ct[15] = drsize
        dsp = b""
        for unit in (0, 1):
            for pos in range(16):
                dsp += b(0x8B, unit, pos) + w(0x10 * pos + 0xFFF0 * (pos >= 8) + unit)
        for field in range(16):
            for mode in range(4):
                dsp += b(0x0B | (0x10 * (mode & 1)) | (0x40 * (field & 1)), field & 1, field, field, mode)
        out[name] = header(0, 0, 0x80004000, ct) + dsp
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

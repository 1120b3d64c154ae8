#!/usr/bin/env python3
"""Writes seeds for mips_stub_blocks_fuzz from a real gdbserver: the all-registers reply that
qemu's gdbstub sends for a small MIPS program (both byte orders), described register by register
as gdb-multiarch lays it out ("maint print raw-registers" of the program).

Usage: mips_stub_blocks_seeds.py <corpus folder>   (needs mips-linux-gnu-as/ld, qemu-mips,
qemu-mipsel and gdb-multiarch)
"""
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import time

PROGRAM = """    .globl __start
__start:
    li $t0, 0x12345678
    li $t1, 0x9abcdef0
1:  addiu $t0, $t0, 1
    b 1b
    nop
"""

# gdb's raw MIPS register order -> the thread's register numbers.
def mips_number(raw):
    if raw < 32:
        return raw
    fixed = {32: 84, 33: 65, 34: 64, 35: 80, 36: 85, 37: 66, 70: 71, 71: 67}
    if raw in fixed:
        return fixed[raw]
    if 38 <= raw < 70:
        return 32 + raw - 38
    return None


def build(folder, endian):
    source = os.path.join(folder, "p.s")
    with open(source, "w") as out:
        out.write(PROGRAM)
    obj, exe = os.path.join(folder, "p%s.o" % endian), os.path.join(folder, "p" + endian)
    subprocess.check_call(["mips-linux-gnu-as", "-E" + endian[0].upper(), "-o", obj, source])
    subprocess.check_call(["mips-linux-gnu-ld", "-E" + endian[0].upper(), "-e", "__start",
                           "-o", exe, obj])
    return exe


def capture_reply(exe, emulator, port):
    qemu = subprocess.Popen([emulator, "-g", str(port), exe])
    try:
        for _ in range(50):
            try:
                sock = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                time.sleep(0.1)
        sock.settimeout(5)
        pending = b""

        def command(text):
            nonlocal pending
            body = text.encode()
            sock.sendall(b"$" + body + b"#%02x" % (sum(body) & 255))
            while True:
                start = pending.find(b"$")
                end = pending.find(b"#", start + 1) if start >= 0 else -1
                if end >= 0 and len(pending) >= end + 3:
                    packet, pending = pending[start + 1:end], pending[end + 3:]
                    sock.sendall(b"+")
                    return packet
                pending += sock.recv(65536)

        command("qSupported:multiprocess+")
        command("?")
        for _ in range(3):
            command("s")
        return bytes.fromhex(command("g").decode())
    finally:
        qemu.kill()
        qemu.wait()


def raw_layout(exe):
    text = subprocess.check_output(["gdb-multiarch", "-batch", "-ex", "file " + exe,
                                    "-ex", "maint print raw-registers"], text=True)
    layout = []
    for line in text.splitlines():
        fields = re.match(r"\s*(\S+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s", line)
        if fields:
            raw, offset, size = int(fields.group(2)), int(fields.group(4)), int(fields.group(5))
            layout.append((raw, offset, size))
    return layout


def seed(features, options, layout, reply):
    records = b""
    count = 0
    for raw, offset, size in layout:
        number = mips_number(raw)
        if number is None or offset + size > len(reply):
            continue
        records += struct.pack("<HHI", number, size * 8, offset)
        count += 1
    return bytes([features, options, count]) + records + reply


def main():
    corpus = sys.argv[1]
    os.makedirs(corpus, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        for endian, emulator, port, big in (("b", "qemu-mips", 12601, 1), ("l", "qemu-mipsel", 12602, 0)):
            exe = build(folder, endian + "e")
            reply = capture_reply(exe, emulator, port)
            layout = raw_layout(exe)
            # A MIPS32 core with an enabled 32-bit FPU, and the same reply read by a MIPS64
            # thread of a core with everything enabled.
            for name, features, options in (("fpu32", 0x11, big), ("everything64", 0xFF, big | 2)):
                with open(os.path.join(corpus, "qemu_%se_%s" % (endian, name)), "wb") as out:
                    out.write(seed(features, options, layout, reply))


if __name__ == "__main__":
    main()

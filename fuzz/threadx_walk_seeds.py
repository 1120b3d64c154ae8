#!/usr/bin/env python3
"""Writes seeds for threadx_walk_fuzz from the ThreadX-shaped program (testing/threadx_fixture):
its Linux build's memory at threadx_stop under qemu-user as gdb-multiarch dumps it, from the
thread names in .rodata to the end of .bss (the kernel's globals, the three stacks with their
saved frames and the control blocks), moved to address 0: every word that points into the dump
is made an offset into it. The header gives the byte order and the offsets of
_tx_thread_created_ptr and _tx_thread_current_ptr.

Usage: threadx_walk_seeds.py <corpus folder> <qemu> <Linux program> <be|le> <nm>
"""
import os
import subprocess
import sys
import tempfile


def symbols(nm, program):
    found = {}
    for line in subprocess.run([nm, program], stdout=subprocess.PIPE, check=True,
                               text=True).stdout.splitlines():
        fields = line.split()
        if len(fields) == 3:
            found[fields[2]] = int(fields[0], 16)
    return found


def main(corpus, qemu, program, order, nm):
    table = symbols(nm, program)
    start = table["_fdata"] - 0x40
    end = table["_end"]
    with tempfile.TemporaryDirectory() as scratch:
        dump = os.path.join(scratch, "memory.bin")
        port = 20000 + os.getpid() % 20000
        emulator = subprocess.Popen([qemu, "-g", str(port), program])
        try:
            subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", "target remote :%d" % port,
                            "-ex", "break threadx_stop", "-ex", "continue", "-ex",
                            "dump binary memory %s %d %d" % (dump, start, end), program],
                           check=True, stdout=subprocess.DEVNULL)
        finally:
            emulator.kill()
        with open(dump, "rb") as memory:
            image = bytearray(memory.read())
    byteorder = "big" if order == "be" else "little"
    for at in range(0, len(image) - 3, 4):
        value = int.from_bytes(image[at:at + 4], byteorder)
        if start <= value < end:
            image[at:at + 4] = (value - start).to_bytes(4, byteorder)
    header = bytes([1 if order == "be" else 0])
    header += (table["_tx_thread_created_ptr"] - start).to_bytes(4, "little")
    header += (table["_tx_thread_current_ptr"] - start).to_bytes(4, "little")
    os.makedirs(corpus, exist_ok=True)
    with open(os.path.join(corpus, "threadx_%s" % order), "wb") as seed:
        seed.write(header + bytes(image))


if __name__ == "__main__":
    main(*sys.argv[1:6])

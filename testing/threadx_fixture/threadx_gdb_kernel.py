"""Run by gdb-multiarch in batch mode (see threadx_oracle.py): starts the ThreadX-shaped program
under qemu's user-mode emulation with a gdb stub, continues to threadx_stop and prints the
kernel's structures as gdb reads them, one "KERNEL <json>" line: the current thread, and for
every thread of the created list, in list order, its control block's address, its name, its
frame's address and the frame's 32 words. For every thread that is not the current one, gdb's
backtrace follows from the registers its frame holds (set into the stopped program as the
program's own restore would load them), as (function, pc) pairs until a frame without a pc.
Expects qemu, program, cores and word (the program's word size, 4 or 8) set before it is
read."""
import json
import os
import sys

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "dwarf_fixtures"))
import gdb_qemu_session  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import threadx_frames  # noqa: E402

MASK = (1 << (8 * word)) - 1


def value(expression):
    return int(gdb.parse_and_eval(expression)) & MASK


def frame_words(address):
    memory = gdb.selected_inferior().read_memory(address, word * threadx_frames.INTERRUPT_WORDS)
    order = "big" if gdb.execute("show endian", to_string=True).find("big") >= 0 else "little"
    raw = bytes(memory)
    return [int.from_bytes(raw[i:i + word], order) for i in range(0, len(raw), word)]


def backtrace(registers):
    for name, number in (("sp", "r29"), ("s8", "r30"), ("ra", "r31"), ("pc", "pc")):
        gdb.execute("set $%s = %d" % (name, registers[number]))
    frames = []
    frame = gdb.newest_frame()
    while frame is not None and frame.pc() != 0 and len(frames) < 64:
        frames.append([frame.name(), frame.pc() & MASK])
        frame = frame.older()
    return frames


emulator = gdb_qemu_session.start(qemu, program)
try:
    gdb.execute("break threadx_stop", to_string=True)
    gdb.execute("continue", to_string=True)
    current = value("_tx_thread_current_ptr[0]" if cores > 1 else "_tx_thread_current_ptr")
    first = value("_tx_thread_created_ptr")
    threads = []
    at = first
    while True:
        block = "((TX_THREAD *) %d)" % at
        name = gdb.parse_and_eval(block + "->tx_thread_name").string()
        frame = value(block + "->tx_thread_stack_ptr")
        threads.append({"block": at, "name": name, "frame": frame, "words": frame_words(frame)})
        at = value(block + "->tx_thread_created_next")
        if at == first or at == 0 or len(threads) > 16:
            break
    for thread in threads:
        if thread["block"] != current:
            registers = threadx_frames.registers(thread["frame"], thread["words"], word)
            thread["registers"] = registers
            thread["backtrace"] = backtrace(registers)
    print("KERNEL " + json.dumps({"current": current, "threads": threads}))
finally:
    emulator.kill()

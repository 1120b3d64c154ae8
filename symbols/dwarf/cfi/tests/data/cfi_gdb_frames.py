"""Run by gdb-multiarch: starts the program under user-mode emulation with a gdb stub, stops
once at each of the addresses (or where gdb moves a breakpoint) and prints, per stop, the registers the CFA rules use and gdb's
own frame: "STOP <pc> <sp> <s8>", "CFA <frame at>", "CALLER <saved pc>", and "SAVED <register>
<address>" for each of its saved registers. Expects qemu, program and addresses set before it is
read; takes the emulator's CPU from cpu and the stub's port from port when they are set (a port
free now otherwise)."""
import os
import re
import sys

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "..", "testing", "dwarf_fixtures"))
import gdb_qemu_session  # noqa: E402

mask = (1 << 64) - 1 if wide else 0xffffffff
emulator = gdb_qemu_session.start(qemu, program, globals().get("port"), globals().get("cpu"))
for address in addresses:
    gdb.execute("tbreak *0x%x" % address, to_string=True)
try:
    while True:
        gdb.execute("continue", to_string=True)
        if gdb.selected_inferior().pid == 0:
            break
        # gdb moves a breakpoint out of a branch delay slot: the stop is where it lands.
        pc = int(gdb.parse_and_eval("$pc")) & mask
        sp = int(gdb.parse_and_eval("$sp")) & mask
        s8 = int(gdb.parse_and_eval("$s8")) & mask
        frame = gdb.execute("info frame", to_string=True)
        print("STOP %x %x %x" % (pc, sp, s8))
        print("CFA " + re.search(r"frame at 0x([0-9a-f]+)", frame).group(1))
        caller = re.search(r"saved pc = 0x([0-9a-f]+)", frame)
        if caller:
            print("CALLER " + caller.group(1))
        saved = frame[frame.find("Saved registers:"):] if "Saved registers:" in frame else ""
        for name, at in re.findall(r"(\w+) at 0x([0-9a-f]+)", saved):
            print("SAVED %s %s" % (name, at))
except gdb.error:
    pass
finally:
    emulator.kill()

"""Run by gdb-multiarch in batch mode (see xq_mips_watchpoints_board_test.py): starts the program
under qemu with a gdb stub and, for each (name, command, stops) of `watches`, sets the watchpoint
the command makes, continues `stops` times and prints each stop as a "STOP <json>" line: the
watch's name, the pc (32 bits), the value of `shown` (a C expression) there and, under "v0", that
register; then deletes it. Without `machine` the program is a Linux one under qemu's user-mode
emulation, whose stub takes no watchpoints of its own: gdb watches writes by single-stepping and
stops after the instruction that changed the value. With `machine` the program is the bare-metal
one under qemu's system emulation of that machine, whose stub carries read, write and access
watchpoints: gdb stops after the instruction that made the access, and, with `start_at` set,
the watches start once the program reaches that location. Expects qemu, program, watches and
shown set before it is read."""
import json
import os
import sys

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "testing", "dwarf_fixtures"))
import gdb_qemu_session  # noqa: E402

machine = globals().get("machine")
if machine:
    emulator = gdb_qemu_session.start_system(qemu, program, machine)  # noqa: F821
else:
    emulator = gdb_qemu_session.start(qemu, program)  # noqa: F821
try:
    if not machine:
        gdb.execute("set can-use-hw-watchpoints 0")
    if globals().get("start_at"):
        gdb.execute("tbreak " + start_at, to_string=True)  # noqa: F821
        gdb.execute("continue", to_string=True)
    for name, command, stops in watches:  # noqa: F821
        gdb.execute(command, to_string=True)
        for _ in range(stops):
            gdb.execute("continue", to_string=True)
            print("STOP " + json.dumps({
                "watch": name,
                "pc": int(gdb.parse_and_eval("$pc")) & 0xFFFFFFFF,
                "value": int(gdb.parse_and_eval(shown)) & 0xFFFFFFFF,  # noqa: F821
                "v0": int(gdb.parse_and_eval("$v0")) & 0xFFFFFFFF,
            }))
        gdb.execute("delete", to_string=True)
finally:
    emulator.kill()

"""Run by gdb-multiarch in batch mode (see xq_mips_watchpoints_board_test.py): starts the program
under qemu's user-mode emulation with a gdb stub and, for each (name, command, stops) of
`watches`, sets the watchpoint the command makes, continues `stops` times and prints each stop
as a "STOP <json>" line: the watch's name, the pc (32 bits) and the value of `shown` (a C
expression) there; then deletes it. qemu's user-mode stub takes no watchpoints of its own, so
gdb watches by single-stepping and stops after the instruction that changed the value. Expects
qemu, program, watches and shown set before it is read."""
import json
import os
import sys

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "testing", "dwarf_fixtures"))
import gdb_qemu_session  # noqa: E402

emulator = gdb_qemu_session.start(qemu, program)  # noqa: F821
try:
    gdb.execute("set can-use-hw-watchpoints 0")
    for name, command, stops in watches:  # noqa: F821
        gdb.execute(command, to_string=True)
        for _ in range(stops):
            gdb.execute("continue", to_string=True)
            print("STOP " + json.dumps({
                "watch": name,
                "pc": int(gdb.parse_and_eval("$pc")) & 0xFFFFFFFF,
                "value": int(gdb.parse_and_eval(shown)) & 0xFFFFFFFF,  # noqa: F821
            }))
        gdb.execute("delete", to_string=True)
finally:
    emulator.kill()

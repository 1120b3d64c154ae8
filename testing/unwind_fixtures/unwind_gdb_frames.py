"""Run by gdb-multiarch in batch mode (see unwind_oracle.py): starts the program under qemu's
user-mode emulation with a gdb stub, breaks at the stop function, continues to it and prints
gdb's backtrace twice: as `bt` prints it, between the lines "BT" and "END BT", and frame by
frame as "FRAME <json>" lines (level, function, pc, whether gdb made the frame for an inlined
call and then the lowest address of that call's code, the call-site file and line, the
arguments with the values gdb prints, the frame's sp and fp as gdb unwinds them, or null where
it cannot). Expects qemu, program, stop and limit set before it is read; with depth set, the
recursion's depth is written into the program before it runs; with finishes set, that many
`finish` commands follow, each printed as a "FINISH <json>" line of where the core then stands
(pc, function, sp)."""
import json
import os
import sys

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                "dwarf_fixtures"))
import gdb_qemu_session  # noqa: E402


def arguments(frame):
    """The function's parameters and gdb's text of each value; none without debug information."""
    try:
        block = frame.block()
    except RuntimeError:
        return []
    while block is not None and block.function is None:
        block = block.superblock
    if block is None:
        return []
    found = []
    for symbol in block:
        if not symbol.is_argument:
            continue
        try:
            found.append([symbol.name, str(symbol.value(frame))])
        except (gdb.error, RuntimeError) as error:
            found.append([symbol.name, "<%s>" % error])
    return found


def instance_start(frame):
    """The lowest address of the inlined call's code, for a frame gdb made for one (else None)."""
    if frame.type() != gdb.INLINE_FRAME:
        return None
    block = frame.block()
    while block is not None and block.function is None:
        block = block.superblock
    return None if block is None else block.start


def register(frame, name):
    try:
        return int(frame.read_register(name)) & ((1 << 64) - 1)
    except (gdb.error, ValueError):
        return None


emulator = gdb_qemu_session.start(qemu, program)
try:
    gdb.execute("set backtrace limit %d" % limit)
    gdb.execute("set print frame-arguments all")
    if globals().get("depth") is not None:
        gdb.execute("set var *(int *)&unwind_depth = %d" % depth)
    gdb.execute("break " + stop, to_string=True)
    gdb.execute("continue", to_string=True)
    print("BT")
    print(gdb.execute("bt", to_string=True), end="")
    print("END BT")
    frame = gdb.newest_frame()
    level = 0
    while frame is not None and level < limit:
        sal = frame.find_sal()
        print("FRAME " + json.dumps({
            "level": level,
            "function": frame.name(),
            "pc": frame.pc(),
            "inline": frame.type() == gdb.INLINE_FRAME,
            "start": instance_start(frame),
            "file": sal.symtab.filename if sal.symtab else None,
            "line": sal.line,
            "arguments": arguments(frame),
            "sp": register(frame, "sp"),
            "fp": register(frame, "s8"),
        }))
        try:
            frame = frame.older()
        except gdb.error:
            break
        level += 1
    print("END FRAMES")
    for _ in range(globals().get("finishes", 0)):
        gdb.execute("finish", to_string=True)
        frame = gdb.newest_frame()
        print("FINISH " + json.dumps({"pc": frame.pc(), "function": frame.name(),
                                      "sp": register(frame, "sp")}))
finally:
    emulator.kill()

"""Run by gdb-multiarch: starts the C++ inheritance fixture under user-mode emulation with a gdb
stub, lets it build its objects (it stops in objects_built) and prints "ROW <index> <value>" for
each expression of texts that gdb evaluates (its value as an unsigned number of its size, an
address for a pointer) and "MEMORY <address> <hex bytes>" for every loaded section of the
program as the running process holds it.
Expects qemu, program and texts set before it is read."""
import os
import re
import sys

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "testing", "dwarf_fixtures"))
import gdb_qemu_session  # noqa: E402

emulator = gdb_qemu_session.start(qemu, program)
try:
    gdb.execute("break objects_built")
    gdb.execute("continue")
    for index, text in enumerate(texts):
        try:
            value = gdb.parse_and_eval(text)
            size = value.type.strip_typedefs().sizeof
            print("ROW %d %d" % (index, int(value) & ((1 << (8 * size)) - 1)))
        except gdb.error:
            print("ROW %d none" % index)
    sections = gdb.execute("info files", to_string=True)
    inferior = gdb.selected_inferior()
    for start, end, name in re.findall(r"(0x[0-9a-f]+) - (0x[0-9a-f]+) is (\S+)", sections):
        first, last = int(start, 16), int(end, 16)
        if name.startswith(".debug") or name == ".comment" or last <= first:
            continue
        data = bytes(inferior.read_memory(first, last - first))
        print("MEMORY %d %s" % (first, data.hex()))
finally:
    emulator.kill()

"""Run by gdb-multiarch: starts the program under user-mode emulation with a gdb stub, stops once
in each of the functions (after their prologues) and prints, per stop, "STOP <function> <pc>
<sp> <s8> <cfa>", "REGISTER <number> <value>" for the 32 general registers, for each parameter
and local of the function "ADDRESS <name> <address>" when it lives in memory and "VALUE <name>
<size> <value>" when gdb has its value and it is a number or a pointer, "FIELD <name> <offset>
<size> <value>" for each number of a structure's members and their array elements that gdb has,
"BOUNDS <name> <low> <high>" for each array (a variable-length one's bounds as they are at the
stop), and "MEMORY <address> <hex bytes>" for the 512 bytes from the stack pointer. Addresses
and registers have the program's address size.
Expects qemu, program and functions set before it is read."""
import os
import re
import sys

import gdb

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..",
                                "..", "testing", "dwarf_fixtures"))
import gdb_qemu_session  # noqa: E402


def numbers(value, offset):
    """(offset, size, value) of the numbers inside a structure or array value that gdb has."""
    kind = value.type.strip_typedefs()
    if kind.code == gdb.TYPE_CODE_INT:
        if not value.is_optimized_out:
            size = kind.sizeof
            yield offset, size, int(value) & ((1 << (8 * size)) - 1)
    elif kind.code == gdb.TYPE_CODE_STRUCT:
        for field in kind.fields():
            yield from numbers(value[field.name], offset + field.bitpos // 8)
    elif kind.code == gdb.TYPE_CODE_ARRAY:
        low, high = kind.range()
        element = kind.target().sizeof
        for index in range(low, high + 1):
            yield from numbers(value[index], offset + (index - low) * element)


emulator = gdb_qemu_session.start(qemu, program)
for function in functions:
    gdb.execute("tbreak " + function, to_string=True)
try:
    for stop in range(len(functions)):
        gdb.execute("continue", to_string=True)
        frame = gdb.selected_frame()
        # Addresses and registers are the program's address size: 4 bytes for o32, 8 for n64.
        wide = (1 << (8 * gdb.lookup_type("void").pointer().sizeof)) - 1
        pc = int(gdb.parse_and_eval("$pc")) & wide
        sp = int(gdb.parse_and_eval("$sp")) & wide
        s8 = int(gdb.parse_and_eval("$s8")) & wide
        cfa = re.search(r"frame at 0x([0-9a-f]+)", gdb.execute("info frame", to_string=True))
        print("STOP %s %x %x %x %s" % (frame.name(), pc, sp, s8, cfa.group(1)))
        for number in range(32):
            value = int(frame.read_register("r%d" % number)) & wide
            print("REGISTER %d %x" % (number, value))
        block = frame.block()
        while block is not None:
            for symbol in block:
                if not (symbol.is_argument or symbol.is_variable):
                    continue
                value = symbol.value(frame)
                if value.type.strip_typedefs().code == gdb.TYPE_CODE_STRUCT:
                    for at, size, number in numbers(value, 0):
                        print("FIELD %s %d %d %x" % (symbol.name, at, size, number))
                if value.type.strip_typedefs().code == gdb.TYPE_CODE_ARRAY:
                    low, high = value.type.strip_typedefs().range()
                    print("BOUNDS %s %d %d" % (symbol.name, low, high))
                if value.is_optimized_out:
                    continue
                if value.address is not None:
                    print("ADDRESS %s %x" % (symbol.name, int(value.address) & wide))
                if value.type.strip_typedefs().code in (gdb.TYPE_CODE_INT, gdb.TYPE_CODE_PTR):
                    size = value.type.sizeof
                    print("VALUE %s %d %x" % (symbol.name, size,
                                              int(value) & ((1 << (8 * size)) - 1)))
            if block.function is not None:
                break
            block = block.superblock
        memory = gdb.selected_inferior().read_memory(sp, 512)
        print("MEMORY %x %s" % (sp, bytes(memory).hex()))
except gdb.error as error:
    print("ERROR " + str(error))
finally:
    emulator.kill()

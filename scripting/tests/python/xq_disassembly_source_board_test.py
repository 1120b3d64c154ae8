"""XQ.DisassembleRaw's symbols and source lines from python3, over XQ-sim serving the board's
MIPS32 core in each byte order, with the symbols of the demo built with debug information
loaded: each instruction's symbolic text is the name nm gives a symbol exactly at its address
(empty where none is), and, when asked with source, an instruction gets the source record of
its line wherever a row of the line table (llvm-dwarfdump) starts at its address: the file
addr2line names and the line gdb's "info line" gives there (the last statement row of the
address), the lines shown from after the previous record's. With the source offset (the
default) the record is the one of the address after the instruction; without "with source",
and without a program file, there is none."""
import re
import subprocess
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import EachByteOrder, core_address, halted_core, program_elf

SYMBOLS_ONLY = 0x2
FUNCTIONS = ("demo_tick", "main")


def nm_symbols(elf):
    """{address: name} of the symbols nm lists, and {name: (address, size)} of those it lists
    with a size; addresses in 32 bits (the MIPS nm sign-extends a 32-bit program's)."""
    listing = subprocess.run(["mips-linux-gnu-nm", "-S", "--defined-only", elf], check=True,
                             stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    named = {}
    sized = {}
    for fields in (line.split() for line in listing.splitlines()):
        if len(fields) == 4:
            named[int(fields[0], 16) & 0xFFFFFFFF] = fields[3]
            sized[fields[3]] = (int(fields[0], 16) & 0xFFFFFFFF, int(fields[1], 16))
        elif len(fields) == 3:
            named.setdefault(int(fields[0], 16) & 0xFFFFFFFF, fields[2])
    return named, sized


def row_starts(elf):
    """The addresses at which rows of the program's line table start."""
    dump = subprocess.run(["llvm-dwarfdump-14", "--debug-line", elf], check=True,
                          stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    return {int(a, 16) for a, flags in re.findall(r"(?m)^0x([0-9a-f]{16}) +\d+ (.*)$", dump)
            if "end_sequence" not in flags}


def gdb_lines(elf, addresses):
    """{address: (file, line)} as gdb's "info line *address" gives them."""
    command = ["gdb-multiarch", "-nx", "-batch"]
    for address in addresses:
        command += ["-ex", "info line *0x%x" % address]
    told = subprocess.run(command + [elf], check=True, stdout=subprocess.PIPE, text=True,
                          env=program_environment()).stdout
    found = re.findall(r'(?m)^Line (\d+) of "([^"]+)" +starts at address', told)
    if len(found) != len(addresses):
        raise AssertionError("gdb placed %d of %d addresses:\n%s" % (len(found), len(addresses),
                                                                   told))
    return dict((address, (path, int(line))) for address, (line, path) in zip(addresses, found))


class XQDisassemblySourceTest(EachByteOrder, unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def each_function(self, check):
        for board in self.boards:
            elf = program_elf("demo_debug", board.endian)
            named, sized = nm_symbols(elf)
            with self.subTest(endian=board.endian):
                halted_core(self.xq, board.identifier)
                try:
                    self.xq.LoadProgramFileEx(elf, False, SYMBOLS_ONLY)
                    for function in FUNCTIONS:
                        start, size = sized[function]
                        check(elf, named, function, start, size // 4)
                finally:
                    self.xq.Disconnect()

    def test_each_address_is_named_by_the_symbol_nm_puts_there(self):
        def check(elf, named, function, start, count):
            entries = self.xq.DisassembleRaw(core_address(start), count)
            self.assertEqual([(e[0], e[4]) for e in entries],
                             [(core_address(start + 4 * i), named.get(start + 4 * i, ""))
                              for i in range(count)], function)
            self.assertEqual(entries[0][4], function)
        self.each_function(check)

    def test_the_instructions_that_begin_rows_carry_gdbs_lines(self):
        def check(elf, named, function, start, count):
            addresses = [start + 4 * i for i in range(count)]
            starts = row_starts(elf)
            lines = gdb_lines(elf, [a for a in addresses if a in starts])
            entries = self.xq.DisassembleRaw(core_address(start), count, True, False)
            shown = [(e[0] & 0xFFFFFFFF, e[5][1], e[5][4]) for e in entries if e[5]]
            self.assertEqual(shown, [(a,) + lines[a] for a in addresses if a in starts],
                             function)
            for entry in (e for e in entries if e[5]):
                record = list(entry[5])
                self.assertEqual(record[2], "")
                self.assertEqual(record[5:], ["demo.c", True])
                self.assertTrue(record[0], record)
                # The lines shown end with the instruction's.
                self.assertLessEqual(record[3], record[4], record)
            # With the offset, each instruction carries the record of the address after it.
            offset = self.xq.DisassembleRaw(core_address(start), count, True)
            self.assertEqual([(e[0], e[5] and (e[5][1], e[5][4])) for e in offset[:-1]],
                             [(e[0], n[5] and (n[5][1], n[5][4]))
                              for e, n in zip(entries, entries[1:])], function)
            self.assertEqual([e[5] for e in self.xq.DisassembleRaw(core_address(start), count)],
                             [None] * count)
        self.each_function(check)

    def test_without_a_program_file_there_are_no_symbols_or_lines(self):
        board = self.boards[0]
        _, sized = nm_symbols(board.elf)
        halted_core(self.xq, board.identifier)
        start, size = sized["main"]
        entries = self.xq.DisassembleRaw(core_address(start), size // 4, True, False)
        self.assertEqual([(e[4], e[5]) for e in entries], [("", None)] * (size // 4))
        self.assertEqual(entries[-1][2][0][0], "nop")


if __name__ == "__main__":
    unittest.main()

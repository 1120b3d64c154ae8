"""The line of a stop at a statement that shares its address with a row of another line, through
XQ from python3, on XQ-sim serving the simulated board running the loop-lines fixture
(testing/expr_fixtures/loop_lines_fixture.c: o32 in both byte orders, DWARF 2, 4 and 5, -O0 and
-O2), against gdb-multiarch on qemu-user (qemu-mips or qemu-mipsel by the byte order) running
the Linux build of the same code, stopped at the same line:
- at -O2 the fixture has what the test is about: llvm-dwarfdump-14 --debug-line lists, at the
  address gdb's `break` gives each marked line (the loop's last statement, the return after
  it), a statement row of that line followed by a row of another line that is no statement,
  the row addr2line names there;
- a breakpoint by file:line on each marked line stops the board's core at the address gdb's
  `break` gives the line of the board's ELF, and gdb on qemu-user says in `frame` that it stopped
  on the line;
- there the line of the frame (SourceFileInfoAt at FrameDetails' address) and of the program
  file's view (source_at_address at the pc) is gdb's: the address's last statement row, which the
  rows dumped state (their last row where none is a statement, as at -O0).
"""
import os
import re
import subprocess
import sys
import unittest

import reader_tables
from program_environment import program_environment
from xq_bit_field_board_test import run_gdb
from xq_sim_fixture import build_directory, core_address, elf_symbols, halts, marker_line, \
    on_halted_board
from xq_source_answers_board_test import gdb_on_qemu

FIXTURES = os.path.join(build_directory(), "testing", "expr_fixtures")
sys.path.insert(0, FIXTURES)
import loop_lines_fixture_paths  # noqa: E402

SOFTWARE = 0
SYMBOLS = 0x2
SOURCE = os.path.basename(loop_lines_fixture_paths.SOURCE)
MARKERS = ("stop", "done")
GDB_BREAK = re.compile(r"Breakpoint \d+ at (0x[0-9a-f]+): file ")
GDB_FRAME = re.compile(r"^#0\s+.* at (\S+):(\d+)$", re.M)
ROW = re.compile(r"^0x([0-9a-f]{16})\s+(\d+)\s+\d+\s+(\d+)\s+\d+\s+\d+\s*(.*)$")


def tool(*command):
    return subprocess.run(list(command), check=True, stdout=subprocess.PIPE, text=True,
                          env=program_environment()).stdout


def rows_at(elf):
    """llvm-dwarfdump-14 --debug-line's rows, by address in the program's order: (file number,
    line, is_stmt); end_sequence rows left out."""
    rows = {}
    for text in tool("llvm-dwarfdump-14", "--debug-line", elf).splitlines():
        found = ROW.match(text)
        if found and "end_sequence" not in found.group(4):
            rows.setdefault(int(found.group(1), 16), []).append(
                (int(found.group(3)), int(found.group(2)), "is_stmt" in found.group(4)))
    return rows


def addr2line(elf, address):
    text = tool("mips-linux-gnu-addr2line", "-e", elf, "0x%x" % address).strip()
    return int(text.split(" (discriminator")[0].rpartition(":")[2])


class XQLoopLinesBoardTest(unittest.TestCase):
    def check_fixture(self, order, optimisation, elf, linux):
        rows = rows_at(elf)
        lines = {}
        for marker in MARKERS:
            line = marker_line(loop_lines_fixture_paths.SOURCE, marker)
            location = "%s:%d" % (SOURCE, line)
            found = GDB_BREAK.search(run_gdb(["-ex", "file " + elf], ["break " + location])[0])
            self.assertIsNotNone(found, location)
            stop = int(found.group(1), 16)
            framed = GDB_FRAME.search(gdb_on_qemu(linux, location, ["frame"])[0])
            self.assertIsNotNone(framed, location)
            self.assertEqual((framed.group(1), int(framed.group(2))), (SOURCE, line))
            # The rows dumped at the stop state gdb's line: their last statement row's, or their
            # last row's where none is a statement.
            self.assertEqual(reader_tables.stating_row(rows[stop])[1], line, location)
            if optimisation == "O2":
                # A row of another line that is no statement follows the line's statement row
                # there, and addr2line names it.
                self.assertNotEqual(rows[stop][-1][1], line, rows[stop])
                self.assertFalse(rows[stop][-1][2], rows[stop])
                self.assertEqual(addr2line(elf, stop), rows[stop][-1][1])
            lines[location] = (stop, line)
        symbols = elf_symbols(elf)

        def check(xq, _):
            xq.LoadProgramFileEx(elf, True, SYMBOLS)
            program = xq.GetProgramFile()
            for location, (stop, line) in lines.items():
                with self.subTest(location=location):
                    xq.WriteRegister("pc", core_address(symbols["_start"][0]))
                    made = xq.CreateBreakpoint(SOFTWARE, location)
                    try:
                        self.assertEqual(xq.GetLastBreakpointError(made), "")
                        xq.Run()
                        self.assertTrue(halts(xq))
                        self.assertEqual(xq.ReadRegister("pc"), stop)
                        frame = xq.FrameDetails(0)[0]
                        self.assertEqual(frame, core_address(stop))
                        info = xq.SourceFileInfoAt(frame)
                        self.assertEqual((info[1], info[3]),
                                         (loop_lines_fixture_paths.SOURCE, line))
                        source = program.source_at_address(stop)
                        self.assertEqual((source.filename(), source.line()),
                                         (loop_lines_fixture_paths.SOURCE, line))
                    finally:
                        xq.ClearBreakpoint(made)
        on_halted_board("big" if order == "be" else "little", "mips32", elf, check)

    def test_a_stop_is_on_the_line_gdb_stops_on(self):
        self.assertEqual(len(loop_lines_fixture_paths.FIXTURES), 12)
        for name, order, _, optimisation, elf, linux in loop_lines_fixture_paths.FIXTURES:
            with self.subTest(fixture=name):
                self.check_fixture(order, optimisation, elf, linux)


if __name__ == "__main__":
    unittest.main()

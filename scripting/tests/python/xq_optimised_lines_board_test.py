"""The source lines of an optimised 64-bit C program through XQ from python3, on the board's MIPS64
core with the program loaded by XQ.LoadProgramFile (testing/mips_board/programs64/lines_inline.c
at -O2: DWARF 4 big-endian, DWARF 5 little-endian; clamp_coord is inlined once into clamp_one and
twice, interleaved, into clamp_span, so that its copies have several ranges and rows of several
lines share addresses), against the Debian tools reading the same ELF:
- at every address where a row of llvm-dwarfdump-14 --debug-line starts and at every instruction
  inside nm's function ranges, source_at_address and SourceFileInfoAt name the file and line of
  the rows at the address that covers it (inside the later ranges of an inlined copy too) that
  mips-linux-gnu-addr2line gives, the last of them, but where a statement row comes before a last
  row that is none: there the last statement row states the address's line, as gdb answers. The
  alignment padding between two functions is left out: addr2line names the row before it, while
  a look-up that keeps to a function finds none there;
- a breakpoint by file:line on each line that gdb-multiarch's `break file:line` places on the
  line itself is at each of gdb's locations (the line's first is_stmt row in each function) and
  at no other row's address. A line that gdb moves to a later line has no code of its own
  (rows none of which is a statement, or no row): "file:>=line" is at gdb's locations. The
  "file:line" of a line that states no address's line (no row, or only rows that share their
  address with a statement of another line) is refused as having no code address; that of a line
  whose rows are no statements but state an address's line stays on the line, at the start of
  one of those rows (the line map's place, which the expression "file:line" names as well), where
  gdb moves it. Past the last line with code both forms are refused.
"""
import os
import re
import subprocess
import unittest

import XQscript
import reader_tables
from program_environment import program_environment
from xq_sim_fixture import on_mips64_board, program64_elf

SOFTWARE = 0
SOURCE = "lines_inline.c"
NO_CODE = "Cannot find a code address for given file/line"


def tool(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True,
                          env=program_environment()).stdout


def row_addresses(elf):
    """The addresses where llvm-dwarfdump-14's rows start (end_sequence rows left out)."""
    starts = set()
    for line in tool("llvm-dwarfdump-14", "--debug-line", elf).splitlines():
        found = re.match(r"^0x([0-9a-f]{16})\s+\d+\s+\d+\s+\d+\s+\d+\s+\d+\s+(.*)$", line)
        if found and "end_sequence" not in found.group(2):
            starts.add(int(found.group(1), 16))
    return starts


def address_rows(elf):
    """Each address where a row of llvm-dwarfdump-14 --debug-line starts: the "file:line" of its
    last row and of the row that states its line (reader_tables.address_rows)."""
    return {address: tuple("%s:%d" % row for row in rows)
            for address, rows in reader_tables.address_rows(elf).items()}


def stated_lines(elf):
    """The lines of the program's source that state the line of an address where llvm-dwarfdump
    lists a row: line to those addresses."""
    lines = {}
    for address, (_, stating) in address_rows(elf).items():
        name, _, line = stating.rpartition(":")
        if os.path.basename(name) == SOURCE:
            lines.setdefault(int(line), set()).add(hex(address))
    return lines


def function_instructions(elf):
    """Every instruction address inside the sized function symbols nm -S lists."""
    addresses = set()
    for line in tool("mips-linux-gnu-nm", "-S", elf).splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "Tt":
            start, size = int(parts[0], 16), int(parts[1], 16)
            addresses.update(range(start, start + size, 4))
    return addresses


def addr2line(elf, addresses):
    """addr2line's "file:line" of each address, without its discriminator."""
    return [line.split(" (discriminator")[0] for line in tool(
        "mips-linux-gnu-addr2line", "-e", elf, *["0x%x" % a for a in addresses]).splitlines()]


def gdb_line_locations(elf, lines):
    """gdb-multiarch's `break file:line` for each line: the (address, line) of each of its
    locations, none where gdb refuses the line."""
    command = ["gdb-multiarch", "-nx", "-batch", "-ex", "set width 0", "-ex",
               "set breakpoint pending off"]
    for line in lines:
        command += ["-ex", "echo @@%d\\n" % line, "-ex", "break %s:%d" % (SOURCE, line)]
    command += ["-ex", "echo @@0\\n", "-ex", "info breakpoints", elf]
    output = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            env=program_environment(), timeout=300).stdout
    asked = {}
    for part in re.split(r"^@@", output, flags=re.M)[1:]:
        line, _, text = part.partition("\n")
        made = re.search(r"^Breakpoint (\d+) at ", text, re.M)
        if made and line != "0":
            asked[int(made.group(1))] = int(line)
    places = {line: [] for line in lines}
    for found in re.finditer(r"^(\d+)(?:\.\d+)?\s+(?:breakpoint\s+keep\s+)?y\s+(0x[0-9a-f]+) "
                             r"in \S+ at \S+:(\d+)$", output, re.M):
        number = int(found.group(1))
        places[asked[number]].append((int(found.group(2), 16), int(found.group(3))))
    return places


class XQOptimisedLinesBoardTest(unittest.TestCase):

    def on_board(self, check):
        for endian in ("big", "little"):
            with self.subTest(endian=endian):
                elf = program64_elf("lines_inline", endian)
                on_mips64_board(elf, endian, lambda xq: check(xq, elf))

    def test_every_address_names_the_line_addr2line_gives(self):
        def check(xq, elf):
            program = xq.GetProgramFile()
            inside = function_instructions(elf)
            addresses = sorted(row_addresses(elf) | inside)
            self.assertGreater(len(inside), 60)
            rows = address_rows(elf)
            starts = sorted(rows)
            restated = 0
            for address, answer in zip(addresses, addr2line(elf, addresses)):
                # The rows at the address that covers this one, the last of which addr2line
                # names.
                last, stating = rows[[a for a in starts if a <= address][-1]]
                self.assertEqual(answer, last, hex(address))
                restated += stating != last
                source = program.source_at_address(address)
                self.assertEqual("%s:%d" % (source.filename(), source.line()), stating,
                                 hex(address))
                info = xq.SourceFileInfoAt(address)
                self.assertEqual("%s:%d" % (info[1], info[3]), stating, hex(address))
            # The program has addresses where a statement precedes the last row.
            self.assertGreater(restated, 0)
        self.on_board(check)


    def test_a_line_breakpoint_is_where_gdb_puts_it(self):
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                               "testing", "mips_board", "programs64", SOURCE)) as source:
            count = len(source.read().splitlines())

        def breakpoint_places(xq, location, rows):
            """The row addresses a breakpoint at location is at, or the refusal's text."""
            try:
                made = xq.CreateBreakpoint(SOFTWARE, location)
            except XQscript.Error as refusal:
                return str(refusal)
            try:
                self.assertEqual(xq.GetLastBreakpointError(made), "", location)
                return [hex(a) for a in rows if xq.IsBreakpointAtAddress(a, SOFTWARE) == made]
            finally:
                xq.ClearBreakpoint(made)

        def check(xq, elf):
            rows = sorted(row_addresses(elf))
            with_rows = stated_lines(elf)
            kinds = {"on itself": 0, "moved": 0, "moved with rows": 0, "refused": 0}
            for line, places in sorted(gdb_line_locations(elf, range(1, count + 1)).items()):
                exact = "%s:%d" % (SOURCE, line)
                onward = "%s:>=%d" % (SOURCE, line)
                gdb = [hex(a) for a, _ in sorted(places)]
                at = {number for _, number in places}
                if not places:
                    kinds["refused"] += 1
                    for location in (exact, onward):
                        self.assertIn(NO_CODE, breakpoint_places(xq, location, rows), location)
                elif at == {line}:
                    kinds["on itself"] += 1
                    self.assertEqual(breakpoint_places(xq, exact, rows), gdb, exact)
                else:
                    self.assertEqual(len(at), 1, places)
                    self.assertGreater(at.pop(), line, places)
                    if line in with_rows:
                        kinds["moved with rows"] += 1
                        places = breakpoint_places(xq, exact, rows)
                        self.assertEqual(len(places), 1, exact)
                        self.assertIn(places[0], with_rows[line], exact)
                    else:
                        kinds["moved"] += 1
                        self.assertIn(NO_CODE, breakpoint_places(xq, exact, rows), exact)
                    self.assertEqual(breakpoint_places(xq, onward, rows), gdb, onward)
            self.assertGreater(min(kinds.values()), 0, kinds)
        self.on_board(check)


if __name__ == "__main__":
    unittest.main()

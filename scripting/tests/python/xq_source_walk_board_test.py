"""XQ's source-level answers from python3 over XQ-sim serving the simulated board, with the symbols
of the demo program built with debug information loaded (the same code at the same addresses as
the demo the board runs), each against a Debian tool reading the same ELF file:
- at each stop of a walk through demo_tick and back into main (a breakpoint on demo_tick, then
  single steps) SourceFileInfoAt(pc) names the file and line that mips-linux-gnu-addr2line gives
  for the PC, and FindEnclosingFunction(pc) the function that addr2line -f gives; the files are
  compared as full paths (the compilation directory joined to the recorded name, normalised
  with os.path.normpath on both sides);
- every line of demo.c that gdb-multiarch's "info line demo.c:N" says starts at an address is
  listed by GetSourceLineInformation with that address among its code's; a software breakpoint at
  the address listed for a line of demo_tick is hit with the PC there, and the source at the PC
  is that line;
- FindNearestValidSourceLine of a line without code (demo.c named by the path the program
  records) gives the line gdb reports at the address that "info line" gives for it, and -1 past
  the last line with code, where gdb finds none;
- AllGlobals lists the variables of demo.c, which nm shows as data symbols (D, B, d, b) with
  debug information, each once.
While the program's debug information gives none of these answers, the tests fail saying what
was missing."""
import os
import re
import subprocess
import unittest

from program_environment import program_environment
from xq_sim_fixture import DebugDemoPerTest, core_address

SOFTWARE = 0
SOURCE = "demo.c"
# A line of demo_tick to break on, and how many single steps the walk takes from demo_tick's
# entry (through the whole function and back into main's loop).
BREAK_LINE = 10
STEPS = 20
# The source lines the nearest-line query is asked about: the comment at the top of the file, a
# blank line and a declaration before the first function, the blank line between the functions
# (the next line with code, main's opening line, starts where the loop's line does, whose
# statement row there states the address's line), and two lines past the file's last line with
# code. (The optimised demo also has lines whose only rows are not statements, such as 11; gdb
# passes over those rows, the line table keeps them.)
LINES_WITHOUT_CODE = [1, 3, 6, 12, 17, 18]
GDB_LINE = re.compile(r'^Line (\d+) of "([^"]+)"\s+(starts at address|is at address) '
                      r'(0x[0-9a-f]+)')


def run_tool(*command):
    return subprocess.run(list(command), check=True, stdout=subprocess.PIPE, text=True,
                          env=program_environment()).stdout


def addr2line(elf, addresses):
    """(function, full path, line) for each address, as mips-linux-gnu-addr2line -f reads the
    line table; the path and line are None where it knows none."""
    output = run_tool("mips-linux-gnu-addr2line", "-f", "-e", elf,
                      *["0x%08x" % (address & 0xFFFFFFFF) for address in addresses])
    lines = output.splitlines()
    answers = []
    for function, place in zip(lines[0::2], lines[1::2]):
        path, _, line = place.split(" ")[0].rpartition(":")
        known = path not in ("", "??") and line.isdigit() and line != "0"
        answers.append((function, os.path.normpath(path) if known else None,
                        int(line) if known else None))
    return answers


def gdb_lines(elf, queries):
    """gdb-multiarch's answer to "info line" for each query: (line, full path, whether the line
    starts there, address), or None where gdb finds no address."""
    command = ["gdb-multiarch", "-nx", "-batch"]
    for query in queries:
        command += ["-ex", "echo @@\\n", "-ex", "info line %s" % query]
    output = run_tool(*command, elf)
    answers = []
    for chunk in output.split("@@\n")[1:]:
        found = GDB_LINE.search(chunk.replace("\n", " "))
        answers.append((int(found.group(1)), os.path.normpath(found.group(2)),
                        found.group(3) == "starts at address", int(found.group(4), 16))
                       if found else None)
    return answers


def nm_data_symbols(elf):
    """The names that nm shows as data symbols (D, B, d, b)."""
    names = set()
    for line in run_tool("mips-linux-gnu-nm", elf).splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "DBdb":
            names.add(fields[2])
    return names


def debug_information_names(elf):
    """The names of the variables the debug information describes at file level."""
    dump = run_tool("llvm-dwarfdump-14", "--debug-info", elf)
    names = set()
    for block in re.split(r"\n(?=0x[0-9a-f]+: )", dump):
        if re.match(r"0x[0-9a-f]+:\s+DW_TAG_variable", block) and "DW_AT_location" in block:
            found = re.search(r'DW_AT_name\s+\("([^"]+)"\)', block)
            if found:
                names.add(found.group(1))
    return names


class XQSourceWalkBoardTest(DebugDemoPerTest, unittest.TestCase):
    def demo_file(self):
        """The source-file information list of demo.c among the program's files."""
        files = [list(f) for f in self.xq.GetAllSourceFiles()]
        found = [f for f in files if os.path.basename(f[1]) == SOURCE]
        self.assertEqual(len(found), 1, "the program's source files name %s once: %s" %
                         (SOURCE, files))
        return found[0]

    def line_entries(self):
        """GetSourceLineInformation of demo.c: line to the addresses of its code, as the 64-bit
        thread that serves the 32-bit core holds addresses (sign-extended)."""
        entries = {}
        for entry in self.xq.GetSourceLineInformation(self.demo_file()[0]):
            numbers = [int(n) for n in entry]
            self.assertGreater(len(numbers), 2, "a line entry without an address: %s" % numbers)
            entries[numbers[0]] = numbers[2:]
        self.assertTrue(entries, "GetSourceLineInformation lists no line of %s with code" %
                        SOURCE)
        return entries

    def run_to(self, address):
        self.xq.CreateBreakpoint(SOFTWARE, address)
        self.assertTrue(self.xq.Run())
        self.assertTrue(self.halts(), "no stop at 0x%08x" % address)
        self.xq.ClearAllBreakpoints()
        return self.pc()

    def pc(self):
        """The pc as the MIPS32 core holds it: 32 bits."""
        return int(self.xq.ReadRegister("pc"))

    def assertSourceAt(self, pc, expected):
        """SourceFileInfoAt and FindEnclosingFunction at the PC against addr2line's answer."""
        function, path, line = expected
        self.assertIsNotNone(path, "addr2line knows no line at 0x%08x" % pc)
        info = list(self.xq.SourceFileInfoAt(core_address(pc)))
        self.assertNotEqual(info[1], "", "SourceFileInfoAt(0x%08x) names no file: %s" %
                            (pc, info))
        self.assertEqual((os.path.normpath(info[1]), info[3]), (path, line),
                         "the source at 0x%08x" % pc)
        self.assertEqual(info[5], os.path.basename(path))
        self.assertEqual(self.xq.FindEnclosingFunction(core_address(pc)), function,
                         "the function at 0x%08x" % pc)

    def test_source_and_function_at_each_stop_are_addr2lines(self):
        tick = int(run_tool("mips-linux-gnu-nm", self.elf).split(" T demo_tick")[0]
                   .split()[-1], 16) & 0xFFFFFFFF
        stops = [self.run_to(tick)]
        self.assertEqual(stops[0], tick)
        for _ in range(STEPS):
            self.xq.Step()
            stops.append(self.pc())
        self.assertGreater(len(set(stops)), STEPS // 2, "the steps moved on: %s" % stops)
        for pc, expected in zip(stops, addr2line(self.elf, stops)):
            with self.subTest(pc=hex(pc)):
                self.assertSourceAt(pc, expected)

    def test_lines_with_code_start_where_gdb_says(self):
        entries = self.line_entries()
        count = max(entries) + 2
        answers = gdb_lines(self.elf, ["%s:%d" % (SOURCE, n) for n in range(1, count)])
        started = {line: address for line, _, starts, address in filter(None, answers)
                   if starts}
        self.assertTrue(started, "gdb finds no line of %s with code" % SOURCE)
        rows = subprocess.run(["llvm-dwarfdump-14", "--debug-line", self.elf], check=True,
                              stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
        odd_rows = {int(a, 16) for a in re.findall(r"(?m)^0x([0-9a-f]{16}) ", rows)
                    if int(a, 16) & 1}
        for line, address in sorted(started.items()):
            with self.subTest(line=line):
                self.assertIn(line, entries, "line %d is not listed with code" % line)
                # gdb gives a line of MIPS16e code at its address with the ISA bit, as the line
                # table holds it; the thread's line entries are the instruction's even address.
                self.assertIn(core_address(address & ~1 if address in odd_rows else address),
                              entries[line])

    def test_a_breakpoint_at_a_line_stops_there_on_that_line(self):
        entries = self.line_entries()
        self.assertIn(BREAK_LINE, entries)
        address = entries[BREAK_LINE][0]
        pc = self.run_to(address)
        self.assertEqual(pc >> 32, 0, hex(pc))
        self.assertEqual(core_address(pc), address)
        info = list(self.xq.SourceFileInfoAt(address))
        self.assertEqual((os.path.basename(info[1]), info[3]), (SOURCE, BREAK_LINE))
        self.assertSourceAt(pc, addr2line(self.elf, [pc])[0])

    def test_the_nearest_line_with_code_is_gdbs(self):
        # The file by the name the program records for it (the file table matches whole names).
        name = self.demo_file()[1]
        queries = ["%s:%d" % (SOURCE, line) for line in LINES_WITHOUT_CODE]
        for line, answer in zip(LINES_WITHOUT_CODE, gdb_lines(self.elf, queries)):
            with self.subTest(line=line):
                nearest = self.xq.FindNearestValidSourceLine(name, line)
                if answer is None:
                    # Past the last line with code gdb finds none.
                    self.assertEqual(nearest, -1)
                    continue
                self.assertFalse(answer[2], "gdb has code on line %d" % line)
                at = gdb_lines(self.elf, ["*0x%x" % answer[3]])[0]
                self.assertEqual(nearest, at[0])

    def test_the_globals_are_the_data_symbols_with_debug_information(self):
        expected = nm_data_symbols(self.elf) & debug_information_names(self.elf)
        self.assertTrue(expected, "nm and the debug information share no variable")
        # The second field of a description is the symbol's name.
        names = [str(description[1]) for description in self.xq.AllGlobals()]
        self.assertEqual(sorted(names), sorted(expected))


if __name__ == "__main__":
    unittest.main()

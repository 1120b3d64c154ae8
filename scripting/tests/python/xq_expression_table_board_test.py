"""The expression table (testing/expr_fixtures/expression_table.txt) through XQ from python3, on
XQ-sim serving the simulated board running the expression fixture, in each byte order, DWARF
version and optimisation:
- a breakpoint by the function's name stops the core at nm's address of the function, and one
  by file:line at the address gdb-multiarch's `break` of the same text gives;
- at that stop the board's RAM and registers, read through XQ, are written as an ELF core
  (testing/expr_fixtures' expr_core_writer); gdb reads back the same registers and memory;
- every row evaluated through XQ.EvaluateSymbol and XQ.EvaluateExpression matches gdb's print and
  print/x on that core (the value cut to gdb's sizeof of the text); rows where the evaluator
  differs from C on purpose are checked against the table's value, malformed texts give their
  messages, file:line texts gdb's info line addresses, and rows still open in a fixture are
  checked to differ there.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import SimulatedBoard, build_directory, core_address, elf_symbols

FIXTURES = os.path.join(build_directory(), "testing", "expr_fixtures")
sys.path.insert(0, FIXTURES)
import expr_fixture_paths  # noqa: E402

SOFTWARE = 0
SYMBOLS = 0x2
# The board's RAM, all of it in the core: the least the board takes.
RAM_BASE = 0x80000000
RAM_SIZE = 64 * 1024
GDB_BREAK = re.compile(r"Breakpoint \d+ at (0x[0-9a-f]+): file .*, line (\d+)\.")
REGISTERS = ["r%d" % n for n in range(1, 32)] + ["hi", "lo", "pc"]


def thread_address(address):
    """gdb's 32-bit address as the script answers an address (a file:line text): the 64-bit
    MIPS thread's, sign-extended; None stays None. ReadRegister answers a register as the
    MIPS32 core holds it, 32 bits, so a register compares with gdb's number as it stands."""
    return None if address is None else core_address(address)


def as_answered(printed, hexed, size):
    """gdb's value of a row (print answered printed, print/x the number hexed, of size bytes)
    as the script answers it: a number gdb prints in decimal as gdb prints it, sign and all; a
    pointer (gdb prints its address in hex) as the thread's address, sign-extended where the
    64-bit thread serves the 32-bit core; None for anything else gdb names (an enumerator, a
    character), whose number the script must give with the bits print/x shows at the type's
    width."""
    shown = value_of(printed)
    if re.fullmatch(r"-?\d+", shown):
        return int(shown)
    if re.match(r"(?:\(.*\) )?0x[0-9a-f]+", shown):
        return thread_address(hexed) if size == 4 else hexed
    return None


def table_rows():
    """The table's rows: (kind, text, further columns...)."""
    rows = []
    with open(expr_fixture_paths.TABLE) as table:
        for line in table:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                rows.append(line.split("\t"))
    return rows


def marker_line(marker):
    with open(expr_fixture_paths.SOURCE) as source:
        for number, line in enumerate(source, 1):
            if "line:%s " % marker in line:
                return number
    raise AssertionError("no line is marked " + marker)


def open_in(where, fixture):
    """Whether the row's alternatives (blank-separated, tags joined by '+') name the fixture. A
    row open for its type alone ("type") is not: the scripts see values only."""
    parts = set(fixture.split("_"))
    return any(all(tag in parts for tag in alternative.split("+"))
               for alternative in where.split())


def line_map_address(elf, line):
    """The address the line map gives the fixture's line: of the line table's rows of the line
    (llvm-dwarfdump's), the lowest address that addr2line places on the line (the map, as
    addr2line, keeps the last row at an address); None when there is none."""
    rows = subprocess.run(["llvm-dwarfdump-14", "--debug-line", elf], check=True,
                          capture_output=True, text=True).stdout
    candidates = []
    for text in rows.splitlines():
        fields = text.split()
        if (text.startswith("0x") and len(fields) > 1 and fields[1] == str(line)
                and "end_sequence" not in text):
            candidates.append(fields[0])
    if not candidates:
        return None
    placed = subprocess.run(["mips-linux-gnu-addr2line", "-e", elf] + candidates, check=True,
                            capture_output=True, text=True).stdout.splitlines()
    wanted = "expr_fixture.c:%d" % line
    on_line = [int(address, 16) for address, at in zip(candidates, placed)
               if at.split(" ")[0].endswith(wanted)]
    return min(on_line) if on_line else None


def gdb_answers(elf, commands, core=None):
    """gdb-multiarch's answer to each command (its standard output), on the ELF and the core.
    gdb goes on after an internal error of its own (it has one at -O1 for a 64-bit parameter in
    a register pair), which it reports on its standard error: the command that met it answers
    the error's text."""
    command = ["gdb-multiarch", "-nx", "-batch", "-ex", "set width 0", "-ex",
               "maint set internal-error quit no", "-ex", "maint set internal-error corefile no",
               "-ex", "python import sys", "-ex", "file " + elf]
    if core:
        command += ["-ex", "core-file " + core]
    # A marker before each command on both streams separates the answers and the errors.
    for text in commands:
        command += ["-ex", "echo @@\\n", "-ex", "python sys.stderr.write('@@\\n')", "-ex", text]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         env=program_environment())
    answers = run.stdout.split("@@\n")[1:]
    errors = run.stderr.split("@@\n")[1:]
    answers = (answers + [""] * len(commands))[:len(commands)]
    for i, error in enumerate(errors[:len(commands)]):
        if "internal-error" in error:
            answers[i] = error
    return answers


def value_of(answer):
    """What follows ' = ' in a gdb answer, without the line end; None without one."""
    found = re.search(r"\$\d+ = (.*)", answer)
    return found.group(1).strip() if found else None


def gdb_number(answer):
    """A gdb print/x or print answer as a number (the hex of print/x, the integer or real of
    print); None when it is none."""
    shown = value_of(answer)
    if shown is None:
        return None
    found = re.match(r"(?:\(.*\) )?(-?0x[0-9a-f]+|-?\d+(?:\.\d+)?(?:e[-+]?\d+)?)", shown)
    if not found:
        return None
    text = found.group(1)
    return float(text) if re.search(r"[.e]", text) and "0x" not in text else int(text, 0)


class XQExpressionTableBoardTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.rows = table_rows()

    def tearDown(self):
        shutil.rmtree(self.folder)

    def gdb_stop(self, elf):
        """gdb's address of the fixture's stop line, where its break of file:line puts it."""
        broken = gdb_answers(elf, ["break expr_fixture.c:%d" % marker_line("stop")])[0]
        found = GDB_BREAK.search(broken)
        self.assertIsNotNone(found, broken)
        return int(found.group(1), 16)

    def stop_in_the_fixture(self, xq, elf, symbols, stop=None):
        """Runs from the entry to a breakpoint by file:line, which must stop the core at gdb's
        address of the line (asked of gdb here unless given); answers that address."""
        stop_line = marker_line("stop")
        if stop is None:
            stop = self.gdb_stop(elf)
        xq.Stop()
        xq.LoadProgramFileEx(elf, True, SYMBOLS)
        # The program runs again from its entry (the start-up code clears .bss).
        xq.WriteRegister("pc", core_address(symbols["_start"][0]))
        by_line = xq.CreateBreakpoint(SOFTWARE, "expr_fixture.c:%d" % stop_line)
        self.assertEqual(xq.GetLastBreakpointError(by_line), "")
        xq.Run()
        self.assertTrue(self.halts(xq))
        self.assertEqual(xq.ReadRegister("pc"), stop)
        xq.ClearAllBreakpoints()
        return stop

    def halts(self, xq):
        for _ in range(6000):
            if not xq.IsRunning():
                return True
            time.sleep(0.01)
        xq.Stop()
        return False

    def write_core(self, xq, elf):
        """The board's RAM and registers as an ELF core; answers its path and the registers."""
        # As they stand: the core writer refuses a value wider than the core's 32 bits.
        registers = {name: xq.ReadRegister(name) for name in REGISTERS}
        ram = bytes(xq.ReadMemoryBlock(RAM_BASE, RAM_SIZE, 0))
        self.assertEqual(len(ram), RAM_SIZE)
        ram_file = os.path.join(self.folder, "ram.bin")
        with open(ram_file, "wb") as out:
            out.write(ram)
        register_file = os.path.join(self.folder, "registers.txt")
        with open(register_file, "w") as out:
            for name, value in registers.items():
                out.write("%s 0x%x\n" % (name, value))
        core = os.path.join(self.folder, "board.core")
        subprocess.run([os.path.join(FIXTURES, "expr_core_writer"), elf, core, register_file,
                        "0x%x" % RAM_BASE, ram_file], check=True, env=program_environment())
        return core, registers, ram

    def on_board(self, order, elf, check, description=None):
        """Runs check(xq) with a board running the fixture, its first target added; the board is
        self.board meanwhile. The board's memory map comes from the board description file
        when one is given, else all its memory is enabled."""
        board = SimulatedBoard(endian="big" if order == "be" else "little",
                               tap_items=["ram=%d" % RAM_SIZE])
        # The board runs the fixture in place of its demo.
        board.elf = elf
        self.board = board
        with board:
            xq = XQscript.CreateXQ()
            xq.Disconnect()
            if description is None:
                xq.EnableAllMemory(board.identifier)
            else:
                xq.SetZIZSettings(board.identifier, True, [description])
            xq.AddTarget(board.identifier)
            try:
                check(xq)
            finally:
                if description is not None:
                    xq.SetZIZSettings(board.identifier, False, [])
                xq.Disconnect()

    def check_fixture(self, name, order, elf):
        symbols = elf_symbols(elf)
        # Asked before the board starts: its core runs flat out until the script stops it.
        stop = self.gdb_stop(elf)

        def check(xq):
            self.stop_in_the_fixture(xq, elf, symbols, stop)
            core, registers, ram = self.write_core(xq, elf)
            self.check_rows(xq, name, elf, core, registers, ram, symbols, order)
        self.on_board(order, elf, check)

    def check_rows(self, xq, name, elf, core, registers, ram, symbols, order):
        commands = ["print/x $sp", "print/x $pc", "x/4xw &g_array"]
        for row in self.rows:
            kind, text = row[0], row[1]
            if kind == "line":
                commands += ["info line expr_fixture.c:%d" % marker_line(text), "echo", "echo"]
                continue
            shown = row[2] if kind == "as" else text
            commands += ["print " + shown, "print/x " + shown, "print sizeof(%s)" % shown]
        answers = gdb_answers(elf, commands, core)
        # gdb reads the board's state from the core.
        self.assertEqual(gdb_number(answers[0]), registers["r29"])
        self.assertEqual(gdb_number(answers[1]), registers["pc"])
        at = symbols["g_array"][0] - RAM_BASE
        byte_order = "big" if order == "be" else "little"
        words = [int.from_bytes(ram[at + 4 * i:at + 4 * i + 4], byte_order) for i in range(4)]
        self.assertEqual([int(w, 16) for w in answers[2].split(":")[1].split()], words)
        compared = 0
        for index, row in enumerate(self.rows):
            kind, text = row[0], row[1]
            printed, hexed, sized = answers[3 + 3 * index:6 + 3 * index]
            is_open = kind in ("open", "line") and len(row) > 2 and open_in(row[2], name)
            with self.subTest(fixture=name, row=text, kind=kind):
                if kind == "error":
                    self.assertEqual(xq.EvaluateExpression(text),
                                     "Unable to evaluate expression '%s' : %s" % (text, row[2]))
                    compared += 1
                    continue
                if kind == "line":
                    location = "expr_fixture.c:%d" % marker_line(text)
                    found = re.search(r"(0x[0-9a-f]+)", printed)
                    expected = int(found.group(1), 16) if found else None
                    try:
                        ours = xq.EvaluateSymbol(location)
                    except XQscript.Error:
                        ours = None
                    expected = thread_address(expected)
                    if len(row) > 2 and row[2].startswith("part:") and open_in(row[2][5:], name):
                        # The line map's own answer, where gdb's differs on purpose.
                        mapped = thread_address(line_map_address(elf, marker_line(text)))
                        self.assertNotEqual(mapped, expected, "make it a plain line row")
                        self.assertEqual(ours, mapped)
                    elif is_open:
                        self.assertNotEqual(ours, expected, "the row is mended")
                    else:
                        self.assertEqual(ours, expected)
                    compared += 1
                    continue
                size = gdb_number(sized)
                if kind == "part":
                    # The script's number is cut to the type's width.
                    mask = (1 << (8 * size)) - 1
                    self.assertEqual(xq.EvaluateSymbol(text) & mask, int(row[2]) & mask, printed)
                    compared += 1
                    continue
                expected_hex = gdb_number(hexed)
                # gdb names an enumerator where it has one: its number is in print/x.
                expected = gdb_number(printed) if expected_hex is None else expected_hex
                if expected is None or size is None:
                    # gdb has no value (optimised out, or not an lvalue): neither has XQ;
                    # unless gdb failed by its own fault.
                    if not is_open and "internal-error" not in printed:
                        with self.assertRaises(XQscript.Error, msg=printed):
                            xq.EvaluateSymbol(text)
                    continue
                try:
                    ours = xq.EvaluateSymbol(text)
                except XQscript.Error as error:
                    if not is_open:
                        self.fail("%s: gdb %s" % (error, printed))
                    continue
                if isinstance(ours, float) or isinstance(gdb_number(printed), float):
                    expected = gdb_number(printed)
                    same = abs(ours - expected) <= 1e-6 * max(1.0, abs(expected))
                else:
                    wanted = as_answered(printed, expected_hex, size)
                    same = (ours == wanted if wanted is not None else
                            ours & ((1 << (8 * size)) - 1) == expected_hex)
                if is_open:
                    self.assertFalse(same, "the row matches gdb now: make it a gdb row")
                else:
                    self.assertTrue(same, "ours %r, gdb %s / %s" % (ours, printed, hexed))
                    compared += 1
        self.assertGreater(compared, len(self.rows) * 3 // 4)

    # A function's name evaluates to its address (its type is a function type).
    def test_a_breakpoint_by_function_name_stops_at_nms_address(self):
        name, order, _, _, elf, _ = expr_fixture_paths.FIXTURES[0]
        symbols = elf_symbols(elf)

        def check(xq):
            xq.Stop()
            xq.LoadProgramFileEx(elf, True, SYMBOLS)
            xq.WriteRegister("pc", core_address(symbols["_start"][0]))
            made = xq.CreateBreakpoint(SOFTWARE, "expr_stop")
            self.assertEqual(xq.GetLastBreakpointError(made), "")
            xq.Run()
            self.assertTrue(self.halts(xq))
            self.assertEqual(xq.ReadRegister("pc"), symbols["expr_stop"][0])
        self.on_board(order, elf, check)

    def test_every_fixture_matches_gdb_on_the_boards_core(self):
        self.assertEqual(len(expr_fixture_paths.FIXTURES), 16)
        for name, order, _, _, elf, _ in expr_fixture_paths.FIXTURES:
            with self.subTest(fixture=name):
                self.check_fixture(name, order, elf)


if __name__ == "__main__":
    unittest.main()

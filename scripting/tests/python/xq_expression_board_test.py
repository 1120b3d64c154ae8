"""XQ's C expressions from python3 over XQ-sim serving the simulated board, with the symbols of the
demo program built with debug information loaded (the same code at the same addresses as the demo
the board runs). Every value is read back through a second path:
- globals by expression (sums, casts, a pointer's target, an address, sizeof, registers) through
  EvaluateSymbol, EvaluateExpression and EvaluateExpressionInternal, against XQ.ReadLong at nm's
  address of the same global, XQ.ReadRegister, and nm's addresses and sizes;
- texts with no memory in them (constants, casts, sizes and addresses of globals) against
  gdb-multiarch's print of the same texts on the same ELF;
- text arguments of other operations (ReadLong("&demo_counter"), a breakpoint at "demo.c:LINE",
  the line found in the program's source, and one at "demo_tick") against nm and gdb's break;
- at that breakpoint the stopped function's parameter by expression against its register ($a0,
  where the debug information places it), and a breakpoint log expression whose text comes back
  through the thread's event list;
- a constant text, new to the evaluator, makes no exchange with the probe (counted by a proxy
  between XQ and XQ-sim, probe_exchanges), where a text naming a variable does;
- malformed texts give the evaluator's messages; SymbolExists tells symbols from computed values;
- with the core's built-in board description loaded, CP0 Status by its name is the register read.
"""
import os
import re
import subprocess
import unittest

import XQscript
from probe_exchanges import CountedBoards
from program_environment import program_environment
from xq_sim_fixture import DebugDemoPerTest, core_address, elf_symbols, message_of, program_elf

SOFTWARE = 0
# Options of LoadProgramFileEx: read the program file's symbols only.
READ_SYMBOLS = 0x2
PROGRAMS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "testing",
                        "mips_board", "programs")
# The statement of demo_tick that the breakpoint is set on: its first line, where the debug
# information places the parameter in $a0.
TICK_STATEMENT = "demo_buffer[round % 64] = round * 3u + 1u;"
# The core's built-in board description, by the implementation byte of its PRId.
BUILTIN_DESCRIPTION = "?internal?_MIPS core 0x%02x.xml"
GDB_BREAK = re.compile(r"Breakpoint \d+ at (0x[0-9a-f]+): file .*, line (\d+)\.")


def source_line(statement):
    """The line of demo.c that holds the statement."""
    with open(os.path.join(PROGRAMS, "demo.c")) as source:
        for number, line in enumerate(source, 1):
            if statement in line:
                return number
    raise AssertionError("demo.c has no line with %r" % statement)


def gdb_prints(elf, texts):
    """gdb-multiarch's print of each text on the ELF (no target), as integers (a pointer's
    address), None where gdb prints no number."""
    command = ["gdb-multiarch", "-nx", "-batch"]
    for text in texts:
        command += ["-ex", "echo @@\\n", "-ex", "print %s" % text]
    output = subprocess.run(command + [elf], check=True, stdout=subprocess.PIPE, text=True,
                            env=program_environment()).stdout
    values = []
    for chunk in output.split("@@\n")[1:]:
        found = re.search(r"\$\d+ = (?:\(.*\) )?(-?(?:0x[0-9a-f]+|\d+))", chunk)
        values.append(int(found.group(1), 0) if found else None)
    return values


def gdb_break(elf, location):
    """The address and line of gdb's breakpoint at the location."""
    output = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", "break %s" % location, elf],
                            check=True, stdout=subprocess.PIPE, text=True,
                            env=program_environment()).stdout
    found = GDB_BREAK.search(output)
    if not found:
        raise AssertionError("gdb sets no breakpoint at %s: %s" % (location, output))
    return int(found.group(1), 16), int(found.group(2))


def unsigned32(value):
    """A C unsigned int's value: the oracle's arithmetic as the 32-bit core does it. XQ's own
    answers are compared as they stand: a register as the MIPS32 core holds it (32 bits), an
    address as the 64-bit thread that serves the core holds it (core_address)."""
    return value & 0xFFFFFFFF


# The C escapes a character's display text uses; other characters outside 0x20..0x7e show none.
CHAR_ESCAPES = {7: "\\a", 8: "\\b", 9: "\\t", 10: "\\n", 11: "\\v", 12: "\\f", 13: "\\r",
                0x27: "\\'", 0x5C: "\\\\"}


def char_literal(code):
    """The quoted character a char value's display text starts with ("" for none)."""
    code &= 0xFF
    if code in CHAR_ESCAPES:
        return "'%s'" % CHAR_ESCAPES[code]
    return "'%s'" % chr(code) if 0x20 <= code <= 0x7E else ""


class XQExpressionBoardTest(CountedBoards, DebugDemoPerTest, unittest.TestCase):
    def setUp(self):
        # As DebugDemoPerTest's, with XQ connected to the board's probe through the proxy.
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.EnableAllMemory(self.board.identifier)
        self.target = self.add_target(self.board)[0]
        self.elf = program_elf("demo_debug", "big")
        self.xq.Stop()
        self.xq.LoadProgramFileEx(self.elf, True, READ_SYMBOLS)
        self.symbols = elf_symbols(self.elf)

    def address(self, name):
        return self.symbols[name][0]

    def counter(self):
        """demo_counter read through its nm address."""
        return self.xq.ReadLong(self.address("demo_counter"))

    def test_globals_by_expression_match_memory_and_registers(self):
        xq = self.xq
        counter = self.counter()
        buffer = self.address("demo_buffer")
        fifth = xq.ReadLong(buffer + 5 * 4)
        sp = xq.ReadRegister("sp")
        pc = xq.ReadRegister("pc")
        # The core is halted: every value stays as read above.
        cases = [
            ("demo_counter", counter),
            ("demo_counter * 2 + 1", unsigned32(counter * 2 + 1)),
            ("(demo_counter + 7) % 10", (counter + 7) % 10),
            ("(unsigned char)demo_counter", counter & 0xFF),
            ("(signed char)demo_counter", ((counter & 0xFF) ^ 0x80) - 0x80),
            ("(unsigned short)(demo_counter * 3)", (counter * 3) & 0xFFFF),
            ("demo_counter >> 3 ^ 0x55", (counter >> 3) ^ 0x55),
            ("*&demo_counter", counter),
            ("*(demo_buffer + 5)", fifth),
            ("*(demo_buffer + 5) - demo_counter", unsigned32(fifth - counter)),
            ("&demo_counter", core_address(self.address("demo_counter"))),
            ("demo_tick", core_address(self.address("demo_tick"))),
            ("&main", core_address(self.address("main"))),
            ("demo_buffer + 5", core_address(buffer + 20)),
            ("sizeof(demo_buffer)", self.symbols["demo_buffer"][1]),
            ("sizeof demo_counter", self.symbols["demo_counter"][1]),
            ("sizeof(demo_buffer) / sizeof(*demo_buffer)", 64),
            ("$sp", sp),
            ("$sp + 16", sp + 16),
            ("$pc", pc),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(xq.EvaluateSymbol(text), expected)
                shown = expected if expected >= 0 else expected & (2 ** 64 - 1)
                # The display texts: a signed char shows its character before its code (when it
                # is printable or has a C escape), a pointer to a function the function's name
                # after it.
                before, after = "", ""
                if text.startswith("(signed char)"):
                    literal = char_literal(expected)
                    before = literal + " " if literal else ""
                if text == "&main":
                    after = " 'main'"
                self.assertEqual(xq.EvaluateExpression(text), before + str(expected) + after)
                if expected >= 0:
                    self.assertEqual(xq.EvaluateExpressionInternal(text, 16),
                                     before + (hex(shown) if shown else "0") + after)
        # Another operation's text argument, against the same memory.
        self.assertEqual(xq.ReadLong("&demo_counter"), counter)
        self.assertEqual(xq.ReadLong("demo_buffer + 5"), fifth)

    def test_texts_without_memory_match_gdb(self):
        texts = ["sizeof(demo_buffer)", "sizeof(int) * 3 + 1", "(unsigned char)0x1234",
                 "(short)-2", "(unsigned short)(short)-2", "7 / 2 * 3", "-7 % 3",
                 "(1 << 20) | 0x15", "0x1234 ^ 0xff", "&demo_counter", "&demo_checksum",
                 "&demo_buffer", "(signed char)300", "100 > 7 && 3 < 2", "!(5 - 5)", "~0x0f & 0xff",
                 "(unsigned)-1 / 3"]
        oracle = gdb_prints(self.elf, texts)
        for text, expected in zip(texts, oracle):
            with self.subTest(text=text):
                self.assertIsNotNone(expected, "gdb prints no value of %s" % text)
                answer = self.xq.EvaluateSymbol(text)
                # gdb's 32-bit addresses as the core's thread has them, sign-extended.
                if text.startswith("&"):
                    expected = core_address(expected)
                self.assertEqual(answer, expected)

    def test_a_constant_text_makes_no_probe_exchange(self):
        xq = self.xq
        counter = self.counter()
        reference = "demo_counter + 0x2"
        values = []

        def read(text):
            return lambda: values.append(xq.EvaluateExpression(text))

        # Each text is new to the evaluator, so no kept parse answers it; gdb gives the values.
        self.assertIn("read_memory", self.exchanges(self.board, read(reference)))
        self.assertEqual(values, [str(unsigned32(counter + 2))])
        texts = ["6 * 7 + 1", "'a' + 1", "0x10 >> 2 | 1", "1.5e1 > 3", "-9 % 4", "017 + 0b11"]
        oracle = gdb_prints(self.elf, texts)
        for text, expected in zip(texts, oracle):
            with self.subTest(text=text):
                del values[:]
                self.assertEqual(self.exchanges(self.board, read(text)), [])
                self.assertEqual(values, [str(expected)])

    def test_malformed_texts_give_the_evaluators_messages(self):
        xq = self.xq
        cases = [
            ("(", "Expected closing ')'"),
            ("(demo_counter + 1", "Expected closing ')'"),
            ("1 +", "A binary operator required 2 operands"),
            ("no_such_global * 2", "Unknown symbol encountered"),
            ("demo_counter / 0", "Divide by zero"),
            ("$no_such_register", "Unknown symbol encountered"),
        ]
        for text, reason in cases:
            with self.subTest(text=text):
                message = "Unable to evaluate expression '%s' : %s" % (text, reason)
                self.assertEqual(xq.EvaluateExpression(text), message)
                with self.assertRaises(XQscript.ExpressionEvaluationError) as raised:
                    xq.EvaluateSymbol(text)
                self.assertEqual(message_of(raised.exception), message)
                with self.assertRaises(XQscript.ExpressionEvaluationError) as raised:
                    xq.ReadLong(text)
                self.assertEqual(message_of(raised.exception), message)

    def test_symbol_exists_tells_symbols_from_computed_values(self):
        xq = self.xq
        for text, exists in (("demo_counter", True), ("demo_buffer", True),
                             ("*(demo_buffer + 2)", True), ("$sp", True),
                             ("demo_counter + 1", False), ("1 + 2", False),
                             ("demo_countr", False)):
            with self.subTest(text=text):
                self.assertIs(xq.SymbolExists(text), exists)

    def test_a_breakpoint_by_function_name_stops_at_nms_address(self):
        xq = self.xq
        made = xq.CreateBreakpoint(SOFTWARE, "demo_tick")
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        xq.Run()
        halted = self.halts()
        status = xq.GetThreadStatus()
        self.assertTrue(halted, status[4])
        self.assertEqual(xq.ReadRegister("pc"), self.address("demo_tick"))
        self.assertEqual(xq.EvaluateSymbol("$pc"), self.address("demo_tick"))

    def test_a_board_register_by_name(self):
        """With the core's built-in board description loaded (the one its PRId chooses), CP0
        Status by its name and by its coprocessor location is the register ReadRegister reads."""
        xq = self.xq
        info = dict((str(key), value) for key, value in xq.CpuInfo())
        description = BUILTIN_DESCRIPTION % ((info["prid"] >> 8) & 0xFF)
        xq.SetZIZSettings(self.board.identifier, True, [description])
        xq.ReloadZIZFiles(self.board.identifier, None)
        self.assertEqual(xq.GetZIZFilename(), description)
        status = xq.ReadRegister("status")
        for text, expected in (("Status", status), ("$cp0.12.0", status),
                               ("Status & 0xff", status & 0xFF), ("Status >> 22 & 1",
                                                                  (status >> 22) & 1)):
            with self.subTest(text=text):
                self.assertEqual(xq.EvaluateSymbol(text), expected)

    def test_a_breakpoint_at_a_source_line_and_its_log_expression(self):
        xq = self.xq
        line = source_line(TICK_STATEMENT)
        location = "demo.c:%d" % line
        expected, gdb_line = gdb_break(self.elf, location)
        self.assertEqual(gdb_line, line)
        made = xq.CreateBreakpoint(SOFTWARE, location)
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        self.assertEqual(xq.EvaluateSymbol(location), core_address(expected))
        log = '"round=%u twice=%u counter=%x", round, round * 2, demo_counter'
        xq.SetBreakpointActionEx(made, True, 0, False, False, "", "", False, 1, log)
        xq.GetThreadStatus()  # the events so far
        xq.Run()
        halted = self.halts()
        status = xq.GetThreadStatus()
        self.assertTrue(halted, status[4])
        self.assertEqual(xq.ReadRegister("pc"), expected)
        # The parameter lives in $a0 here.
        a0 = xq.ReadRegister("a0")
        counter = self.counter()
        for text, value in (("round", a0), ("round * 3u + 1u", unsigned32(a0 * 3 + 1)),
                            ("(unsigned char)round", a0 & 0xFF), ("round % 64", a0 % 64),
                            ("demo_buffer + round % 64",
                             core_address(self.address("demo_buffer") + (a0 % 64) * 4)),
                            ("round + demo_counter", unsigned32(a0 + counter)),
                            ("sizeof(round)", 4)):
            with self.subTest(text=text):
                self.assertEqual(xq.EvaluateSymbol(text), value)
        texts = [event[2] for event in status[10] if event[0] == 1 and event[2]]
        self.assertIn("round=%d twice=%d counter=%x\n" % (a0, unsigned32(a0 * 2), counter),
                      texts)
        self.assertEqual(xq.FormatExpression(made, '"%d|%x", round + 1, demo_counter', location),
                         "%d|%x\n" % (a0 + 1, counter))


if __name__ == "__main__":
    unittest.main()

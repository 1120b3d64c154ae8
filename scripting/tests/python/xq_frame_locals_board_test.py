"""The innermost frame of a halted board core through XQ from python3, on XQ-sim serving the
simulated board running the expression fixture (testing/expr_fixtures, DWARF 2 to 5, -O0 and
-O1, both byte orders) stopped at the fixture's stop line inside expr_stop, against
gdb-multiarch on an ELF core of the board's RAM and registers at that stop:
- the halted core has gdb's frames (out to main) and the start-up code's that called main:
  FrameCount counts them, FrameDetails(0) names the PC (as ReadRegister reads it, in the
  thread's 64-bit form), the function nm places it in and the offset into it, FrameAllDetails
  lists those frames, and no level outward of the outermost can be had;
- FrameLocals(0) lists the function's locals by the names and in the order of gdb's
  `info locals`, each with its C type as gdb's `whatis`;
- FrameEvaluateSymbol at frame 0 answers each local's and parameter's value as gdb's print, and
  for a local in memory the bytes the board's RAM holds at its address;
- FrameArguments(0) names the function's parameters with gdb's types, and gives their values as
  display texts in radix 10 equal to gdb's numbers;
- at a PC outside every scope of the debug information (a variable's address) the frame stays,
  and FrameLocals says the level has no locals.
"""
import re
import unittest

import XQscript
import xq_expression_table_board_test as table
from xq_expression_table_board_test import RAM_BASE, RAM_SIZE, gdb_answers, gdb_number, value_of
from xq_sim_fixture import core_address, elf_symbols, message_of

PARAMETERS = ["count", "small", "wide", "name"]
NO_LOCALS = "Locals symbols are not available at this level"
INCOMPLETE_FRAME = "Failed to evaluate expression due to incomplete callstack frame"
# The board programs' entry, which calls main.
START_UP = "_start"
LOCAL_LINE = re.compile(r"^(\w+) = ")
# The function of a frame line of gdb's backtrace: "#1  0x... in main () at ..." or "#1  main ()".
GDB_FRAME_FUNCTION = re.compile(r"^#\d+\s+(?:0x[0-9a-f]+ in )?(\w+) \(")


def gdb_locals(answer):
    """The names of gdb's `info locals`, in its order."""
    return [found.group(1) for found in map(LOCAL_LINE.match, answer.splitlines()) if found]



def as_answered(type_text, number):
    """gdb's number of a value of the type gdb names as XQ answers the value: a pointer as an
    address of the thread (sign-extended where the 64-bit thread serves the 32-bit core), any
    other number as gdb gives it."""
    pointer = type_text.rstrip().endswith("*") or "(*" in type_text
    return core_address(number) if pointer else number

class XQFrameLocalsBoardTest(table.XQExpressionTableBoardTest):
    test_a_breakpoint_by_function_name_stops_at_nms_address = None
    test_every_fixture_matches_gdb_on_the_boards_core = None

    def check_frame(self, xq, name, elf, order):
        symbols = elf_symbols(elf)
        # The pc reads as the MIPS32 core holds it (gdb's 32 bits); a frame's address and the
        # addresses the evaluation answers as the 64-bit thread that serves the core holds them,
        # sign-extended.
        stop = self.stop_in_the_fixture(xq, elf, symbols)
        core, registers, ram = self.write_core(xq, elf)
        locals_answer = gdb_answers(elf, ["info locals"], core)[0]
        names = gdb_locals(locals_answer)
        self.assertIn("doubled", names, locals_answer)
        commands = []
        for text in names + PARAMETERS:
            commands += ["print " + text, "print sizeof(%s)" % text, "whatis " + text]
        answers = gdb_answers(elf, commands, core)
        # As many frames as gdb's backtrace of the core, which ends at main, and the board's
        # start-up code that called main; the innermost in the function nm places the PC in.
        backtrace = gdb_answers(elf, ["bt"], core)[0]
        gdb_frames = [line for line in backtrace.splitlines() if re.match(r"^#\d+ ", line)]
        self.assertEqual(xq.FrameCount(), len(gdb_frames) + 1, backtrace)
        details = xq.FrameDetails(0)
        start = symbols["expr_stop"][0]
        self.assertEqual(list(details[:3]), [core_address(stop), "expr_stop", stop - start])
        every = xq.FrameAllDetails()
        self.assertEqual(len(every), len(gdb_frames) + 1)
        self.assertEqual(every[-1][1], START_UP)
        self.assertEqual(every[0], details)
        self.assertEqual(xq.FrameGetCurrent(), 0)
        listed = xq.FrameLocals(0)
        self.assertEqual([entry[1] for entry in listed], names)
        whatis = {text: value_of(answers[3 * i + 2].replace("type = ", "$0 = "))
                  for i, text in enumerate(names + PARAMETERS)}
        self.assertEqual([entry[0] for entry in listed], [whatis[text] for text in names])
        byte_order = "big" if order == "be" else "little"
        compared = 0
        for i, text in enumerate(names + PARAMETERS):
            printed, sized = answers[3 * i], answers[3 * i + 1]
            expected = gdb_number(printed)
            with self.subTest(fixture=name, symbol=text, gdb=printed):
                if expected is None:
                    # gdb has no value (optimised out): neither a number to compare.
                    continue
                size = gdb_number(sized)
                mask = (1 << (8 * size)) - 1
                answer = xq.FrameEvaluateSymbol(0, text)
                self.assertEqual(answer[0][1], text)
                self.assertEqual(answer[1], as_answered(whatis[text], expected))
                compared += 1
                if text in names and name.endswith("O0"):
                    address = xq.EvaluateSymbol("&" + text)
                    ram_base = core_address(RAM_BASE)
                    self.assertTrue(ram_base <= address < ram_base + RAM_SIZE, hex(address))
                    at = address - ram_base
                    self.assertEqual(int.from_bytes(ram[at:at + size], byte_order),
                                     expected & mask)
        self.assertGreaterEqual(compared, len(PARAMETERS) if name.endswith("O0") else 1)
        # FrameArguments(0): expr_stop's parameters by name and type, and with their texts in
        # radix 10 (format 0x02) the numbers gdb prints (the string pointer as its address).
        arguments = xq.FrameArguments(0)
        self.assertEqual([entry[1] for entry in arguments], PARAMETERS)
        self.assertEqual([entry[0] for entry in arguments], [whatis[text] for text in PARAMETERS])
        named, texts, _ = xq.FrameArguments(0, 0x02, 10, False)
        self.assertEqual([entry[1] for entry in named], PARAMETERS)
        for i, text in enumerate(PARAMETERS):
            printed = answers[3 * (len(names) + i)]
            expected = gdb_number(printed)
            with self.subTest(fixture=name, argument=text, gdb=printed, text=texts[i]):
                if expected is None:
                    continue
                self.assertEqual(int(texts[i], 10), as_answered(whatis[text], expected))
        # The outer frames are gdb's functions; no level lies outward of the outermost.
        for level, line in enumerate(gdb_frames[1:], 1):
            function = GDB_FRAME_FUNCTION.match(line)
            if function:
                self.assertEqual(xq.FrameDetails(level)[1], function.group(1), backtrace)
        outward = len(gdb_frames) + 1
        with self.assertRaises(XQscript.Error) as caught:
            xq.FrameEvaluateSymbol(outward, "doubled")
        self.assertEqual(message_of(caught.exception), INCOMPLETE_FRAME)
        for call in (lambda: xq.FrameLocals(outward), lambda: xq.FrameDetails(outward)):
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                call()
            self.assertEqual(message_of(caught.exception), "Unable to set frame %d" % outward)
        # A PC at a variable of the program lies in no scope of the debug information.
        xq.WriteRegister("pc", core_address(symbols["g_calls"][0]))
        self.assertEqual(xq.ReadRegister("pc"), symbols["g_calls"][0])
        self.assertEqual(xq.FrameDetails(0)[0], core_address(symbols["g_calls"][0]))
        with self.assertRaises(XQscript.Error) as caught:
            xq.FrameLocals(0)
        self.assertEqual(message_of(caught.exception), NO_LOCALS)

    def test_the_halted_cores_frame_matches_gdb_on_its_core(self):
        checked = 0
        for name, order, dwarf, optimisation, elf, linux in table.expr_fixture_paths.FIXTURES:
            with self.subTest(fixture=name):
                self.on_board(order, elf, lambda xq: self.check_frame(xq, name, elf, order))
                checked += 1
        self.assertEqual(checked, 16)


if __name__ == "__main__":
    unittest.main()

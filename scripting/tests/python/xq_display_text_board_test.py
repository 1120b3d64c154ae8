"""Display texts through XQ from python3 against gdb-multiarch's print, on XQ-sim serving the
simulated board running the expression fixture (testing/expr_fixtures) in both byte orders: at
the fixture's stop line the board's RAM and registers are written as an ELF core, and gdb prints
the same globals from it.
- Characters, strings, enumerator names and true/false are compared as text, and a structure
  shows braces, or its address when the options ask for its location;
- every integer global is compared as a number in radix 10, 16, 8 and 2 (gdb's print/d, /x, /o
  and /t), through FrameEvaluateSymbol's display text and EvaluateExpressionInternal's.
The known differences, which the comparisons take into account:
- a char shows its literal before its code ('A' 65) where gdb shows it after (65 'A'); a byte
  that is not printable shows no literal where gdb shows an octal escape (-5 '\\373'), and an
  unsigned char is a number alone;
- an enumeration shows its number and the enumerator's name in apostrophes (6 'colour_blue')
  where gdb shows the name alone;
- a character array shows its address and its string up to the first NUL where gdb shows every
  element ("board\\000\\000");
- the board's core has 64-bit addresses, sign-extended from 32 bits, where gdb prints 32-bit
  ones: addresses are compared in 32 bits;
- a float shows 8 significant digits and a double 17, gdb 9 and 17: floating values are
  compared as numbers.
"""
import re
import unittest

import xq_expression_table_board_test as table
from xq_expression_table_board_test import expr_fixture_paths, gdb_answers, value_of
from xq_sim_fixture import core_address

# FrameEvaluateSymbol's options and its display flags.
READ_WHILE_RUNNING = 0x2
SHOW_LOCATION = 0x4
# The base set of decimal, hexadecimal, octal and binary.
EVERY_BASE = 0x8000000F
PREFIX = 0x02
# The integer globals of the fixture, with their byte sizes.
INTEGERS = ["g_char", "g_schar", "g_uchar", "g_short", "g_ushort", "g_int", "g_uint", "g_long",
            "g_ulong", "g_llong", "g_ullong", "g_bool", "g_colour", "g_sign"]
RADICES = [(10, "d"), (16, "x"), (8, "o"), (2, "t")]


UNSIGNED = {"g_uchar", "g_ushort", "g_uint", "g_ulong", "g_ullong", "g_bool"}


def gdb_letter(name, letter):
    """gdb's format letter: its /d is signed whatever the type, /u the unsigned decimal."""
    return "u" if letter == "d" and name in UNSIGNED else letter


def number_of_display(text, radix):
    """The number of a display text in the radix: the code after a character's literal or the
    number before an enumerator's name; a radix prefix read as the radix."""
    text = re.sub(r" '.*'$", "", text)
    text = re.sub(r"^'.*' ", "", text)
    if text in ("true", "false"):
        return 1 if text == "true" else 0
    negative = text.startswith("-")
    digits = text[1:] if negative else text
    for prefix, base in (("0x", 16), ("0b", 2)):
        if digits.startswith(prefix):
            digits = digits[2:]
            radix = base
    value = int(digits, radix)
    return -value if negative else value


def number_of_gdb(text, radix):
    """The number of a gdb print/d, /x, /o or /t answer."""
    negative = text.startswith("-")
    digits = text[1:] if negative else text
    if digits.startswith("0x"):
        digits = digits[2:]
    value = int(digits, radix)
    return -value if negative else value


def thread_address_text(text):
    """gdb's text with its leading 32-bit address as the display shows an address: as the 64-bit
    thread that serves the 32-bit core holds it, sign-extended."""
    return re.sub(r"^0x([0-9a-f]+)", lambda found: "0x%x" % core_address(int(found.group(1), 16)),
                  text)


class XQDisplayTextBoardTest(table.XQExpressionTableBoardTest):
    # The table's own tests run in their module; this class uses its board and core steps.
    test_a_breakpoint_by_function_name_stops_at_nms_address = None
    test_every_fixture_matches_gdb_on_the_boards_core = None

    def display(self, xq, name, flags, radix):
        """FrameEvaluateSymbol's display text of the name, read while the core runs (the call
        stack that frame 0 of a halted core needs is not built yet; the globals compared never
        change)."""
        return self.displayed[(name, flags, radix)]

    def read_displays(self, xq, names):
        self.displayed = {}
        wanted = [(name, flags, radix) for name in names for flags in (0, PREFIX)
                  for radix in (0, 2, 8, 10, 16)]
        self.assertTrue(xq.Run())
        try:
            for name, flags, radix in wanted:
                answer = xq.FrameEvaluateSymbol(0, name, flags, radix, READ_WHILE_RUNNING)
                self.assertEqual(len(answer), 4, answer)
                self.displayed[(name, flags, radix)] = answer[2]
            # Every base at once, with the preferred text as the literal.
            for name in ("g_char", "g_int", "g_colour"):
                answer = xq.FrameEvaluateSymbol(0, name, 0, EVERY_BASE, READ_WHILE_RUNNING)
                self.displayed[(name, "every base")] = (answer[2], answer[3])
            # A structure, with its location when the options ask for it.
            for options in (READ_WHILE_RUNNING, READ_WHILE_RUNNING | SHOW_LOCATION):
                answer = xq.FrameEvaluateSymbol(0, "g_pair", 0, 0, options)
                self.displayed[("g_pair", options)] = answer[2]
        finally:
            xq.Stop()

    def check_texts(self, xq, elf, core):
        texts = ["g_char", "g_schar", "g_uchar", "g_bool", "g_colour", "g_sign", "g_string",
                 "g_text", "g_float", "g_double", "g_pair_pointer"]
        commands = ["print " + name for name in texts]
        for name in INTEGERS:
            commands += ["print/%s %s" % (gdb_letter(name, letter), name) for _, letter in RADICES]
        answers = [value_of(answer) for answer in gdb_answers(elf, commands, core)]
        printed = dict(zip(texts, answers))
        for name in texts:
            self.assertIsNotNone(printed[name], name)
        # The halted core's texts first, then the running core's.
        expressions = {name: xq.EvaluateExpression(name) for name in texts + ["!g_bool"]}
        internal = {(name, radix): xq.EvaluateExpressionInternal(name, radix)
                    for name in INTEGERS for radix, _ in RADICES}
        self.read_displays(xq, sorted(set(texts + INTEGERS)))

        # Characters: gdb's "65 'A'" is our "'A' 65"; a byte that is not printable is a number.
        for name in ("g_char", "g_schar"):
            with self.subTest(name=name):
                code, literal = re.match(r"(-?\d+) ('.*')$", printed[name]).groups()
                shown = literal + " " + code if not literal.startswith("'\\") else code
                self.assertEqual(self.display(xq, name, 0, 10), shown)
                self.assertEqual(expressions[name], shown)
        self.assertEqual(self.display(xq, "g_uchar", 0, 10), printed["g_uchar"].split(" ")[0])
        # true and false.
        self.assertEqual(self.display(xq, "g_bool", 0, 0), printed["g_bool"])
        self.assertEqual(expressions["g_bool"], printed["g_bool"])
        # A C negation is an int, as gdb prints it.
        self.assertEqual(expressions["!g_bool"], "0")
        # Enumerator names, after their numbers.
        for name in ("g_colour", "g_sign"):
            with self.subTest(name=name):
                shown = self.display(xq, name, 0, 0)
                found = re.match(r"(-?\d+) '(\w+)'$", shown)
                self.assertIsNotNone(found, shown)
                self.assertEqual(found.group(2), printed[name])
                self.assertEqual(expressions[name], shown)
        # A string by its pointer: gdb's text, in prefix style, with the address of the core's
        # sign-extended 64-bit addresses.
        self.assertEqual(self.display(xq, "g_string", PREFIX, 0),
                         thread_address_text(printed["g_string"]))
        # A character array: its address and its string up to the first NUL.
        array = self.display(xq, "g_text", PREFIX, 0)
        found = re.match(r'0x([0-9a-f]+) (".*")$', array)
        self.assertIsNotNone(found, array)
        self.assertEqual(found.group(2), re.sub(r'(\\000)+"$', '"', printed["g_text"]))
        self.assertEqual(int(found.group(1), 16),
                         core_address(table.gdb_number(gdb_answers(elf, ["print/x &g_text"],
                                                                   core)[0])))
        # A pointer to a structure is an address, as gdb prints it after the type.
        self.assertEqual(self.display(xq, "g_pair_pointer", PREFIX, 0), thread_address_text(
            re.sub(r" <.*>$", "", re.sub(r"^\(.*\) ", "", printed["g_pair_pointer"]))))
        # One value in every base: the character or enumerator first (the preferred text), then
        # the decimal, hexadecimal, octal and binary numbers gdb prints.
        for name in ("g_char", "g_int", "g_colour"):
            with self.subTest(name=name, radix="every base"):
                text, preferred = self.displayed[(name, "every base")]
                pieces = text.split(" = ")
                if name == "g_int":
                    self.assertEqual(preferred, pieces[0])
                else:
                    self.assertEqual(preferred, pieces.pop(0))
                    self.assertIn(preferred.strip("'"), printed[name])
                at = len(texts) + 4 * INTEGERS.index(name)
                self.assertEqual(len(pieces), 4, text)
                for piece, (radix, _), answer in zip(pieces, RADICES, answers[at:at + 4]):
                    digits = piece[1:] if piece.startswith("0") and radix == 8 else piece
                    self.assertEqual(number_of_display(digits, radix),
                                     number_of_gdb(answer, radix), piece)
        # A structure is not listed member by member: braces, with its address on request.
        self.assertEqual(self.displayed[("g_pair", READ_WHILE_RUNNING)], "{...}")
        located = self.displayed[("g_pair", READ_WHILE_RUNNING | SHOW_LOCATION)]
        found = re.match(r"\{@0x([0-9a-f]+)\}$", located)
        self.assertIsNotNone(found, located)
        self.assertEqual(int(found.group(1), 16),
                         core_address(table.gdb_number(gdb_answers(elf, ["print/x &g_pair"],
                                                                   core)[0])))
        # Floating values as numbers (8 and 17 digits against gdb's 9 and 17).
        for name in ("g_float", "g_double"):
            with self.subTest(name=name):
                self.assertEqual(float(self.display(xq, name, 0, 0)), float(printed[name]))
                self.assertEqual(float(expressions[name]), float(printed[name]))

        # Numbers in every radix.
        at = len(texts)
        for name in INTEGERS:
            for radix, letter in RADICES:
                with self.subTest(name=name, radix=radix):
                    expected = number_of_gdb(answers[at], radix)
                    at += 1
                    self.assertEqual(number_of_display(self.display(xq, name, 0, radix), radix),
                                     expected)
                    self.assertEqual(
                        number_of_display(internal[(name, radix)], radix),
                        expected)

    def test_texts_and_numbers_match_gdb_on_the_boards_core(self):
        checked = 0
        for name, order, dwarf, optimisation, elf, _ in expr_fixture_paths.FIXTURES:
            if dwarf != 4 or optimisation != "O0":
                continue
            symbols = table.elf_symbols(elf)

            def check(xq):
                self.stop_in_the_fixture(xq, elf, symbols)
                core, _, _ = self.write_core(xq, elf)
                self.check_texts(xq, elf, core)
            with self.subTest(fixture=name):
                self.on_board(order, elf, check)
                checked += 1
        self.assertEqual(checked, 2)


if __name__ == "__main__":
    unittest.main()

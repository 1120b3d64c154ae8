"""Jov code listed from python3 with the deliverable module, over XQ-sim serving the chain
model's Quv system in each of its generations: code words written into the system's code memory
list through XQtiny.Disassemble (the Jov engine) and XQ.DisassembleRaw (the Quv front end) with
the slot lines, sizes and flags the words were built for, field by field, from the Jov slot
layout and opcode rows. With symbolics a register-list load's address operand is its data
address (moved into the region-L window on cores that have one); flow targets stay unknown; a
block of memory cannot be listed without the core's registers. A later core of core type 16 has
the variable-length instruction set: its one-, two- and four-word instructions list as 3-, 6-
and 12-byte lines of one, two and four code units."""
import os
import random
import sys
import unittest

import XQscript
from quv_chain_board import VERSIONS, QuvChainBoard

# The Jov decoder tests' own encoder: words from slots, rows and operand values, with what the
# decoder gives back for them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "disasm", "jov", "tests"))
import jov_encoder  # noqa: E402

NO_REGISTERS = "No registers are available when disassembling in-memory"
FLOW_BRANCH, FLOW_CALL, FLOW_RETURN = 0x28001, 0x28002, 0x28004
TARGET_UNKNOWN = 0x8000
ALL_ONES = (1 << 96) - 1


def set_field(value, position, width, field):
    """The 96-bit instruction value with the field of that width at that position (position 0 the
    most significant bit)."""
    shift = 96 - position - width
    mask = ((1 << width) - 1) << shift
    return (value & ~mask) | ((field << shift) & mask)


def code_word(value):
    """The chain model's three 32-bit words of a 96-bit code word, the least significant first."""
    return tuple((value >> (32 * k)) & 0xFFFFFFFF for k in range(3))


def control(version, code):
    """A four-word instruction with every slot idle but CONTROL: five bits at position 91 before
    version 510, four from it."""
    return set_field(ALL_ONES, 91, 4 if version >= 510 else 5, code)


def load_multiple_i(version):
    """LOADMULTIPLEI (PRILDST 58/6) of DBL at address field 0x9000 (data address 0x19000) moving
    AP0 and DP3, with a JUMP in CONTROL."""
    value = control(version, 0)
    for position, width, field in ((0, 6, 58), (6, 1, 1), (7, 16, 0x9000), (23, 4, 0),
                                   (27, 32, 1 << 3), (59, 32, 1 << 0)):
        value = set_field(value, position, width, field)
    return value


def fixed_program(version):
    """Code words from unit 4 with the lines and flags each lists as."""
    call, ret = (4, 12) if version >= 510 else (8, 24)
    return [
        (ALL_ONES, [["nop", []]], 0),
        (load_multiple_i(version), [["loadmultiplei", ["dbl", "#36864", "ap0|dp3"]], ["jump", []]],
         FLOW_BRANCH),
        (control(version, call), [["call", []]], FLOW_CALL),
        (control(version, ret), [["return", []]], FLOW_RETURN),
    ]


def four24(*words):
    """A code word of four 24-bit words, the first at the lowest address."""
    return sum(w << (24 * k) for k, w in enumerate(words))


# Variable-length code from code word 4 (unit 16): a one-word nop (form code 1, PRILDST idle), a
# two-word jump (form code 3: PREADD and LOOP1 idle in the first word, PRILDST idle and CONTROL
# 0 in the second), another one-word nop, and a four-word nop (its length bit 0) in code word 5.
VARIABLE_CODE = {4: code_word(four24(0xFFFFF1, 0xFFFFC3, 0xFFFFF0, 0xFFFFF1)),
                 5: code_word(ALL_ONES & ~1)}
VARIABLE_LISTING = [(16, 1, [["nop", []]], 0), (17, 2, [["jump", []]], FLOW_BRANCH),
                    (19, 1, [["nop", []]], 0), (20, 4, [["nop", []]], 0)]
# Bytes per code unit of each instruction set.
FIXED_UNIT, VARIABLE_UNIT = 12, 3


# The core type each generation's id words name and the version word of the later ones.
CORE_TYPES = {g: g if g <= 5 else 6 for g in VERSIONS}
VERSION_WORDS = {6: 0x030100, 7: 0x030400, 8: 0x040000, 9: 0x040100}


# The most code units one board's listing spans.
MOST_UNITS = 700


def encoder_cases(core):
    """The encoder's cases for every row of every slot of each of the core's forms, with its
    first and last operand values and the other slots idle, in groups that fit one board."""
    rng = random.Random(136)
    unit_bytes = 3 if core.variable else 12
    for layout in jov_encoder.layouts(core):
        group = []
        units = 0
        for case in jov_encoder.row_cases(core, layout, rng, True):
            size = len(case.data) // unit_bytes
            if group and units + size > MOST_UNITS:
                yield layout.name, group
                group, units = [], 0
            group.append(case)
            units += size
        yield layout.name, group


def encoder_listing(core, cases, first_unit):
    """The chain model's code words holding the cases' words one after another from the unit,
    and (address, size in units, lines, flags) of each as the encoder expects it listed with
    opstrings."""
    code = bytearray()
    rows = []
    unit_bytes = 3 if core.variable else 12
    for case in cases:
        expected = case.expected()
        lines = [[mnemonic, [text for text, _ in operands]]
                 for mnemonic, operands in expected["instructions"]]
        rows.append((first_unit + len(code) // unit_bytes, expected["size"] // unit_bytes, lines,
                     expected["flags"]))
        code += case.data
    start = first_unit * unit_bytes
    code = bytes(start % 12) + code
    code += b"\xff" * (-len(code) % 12)
    words = {start // 12 + n: code_word(int.from_bytes(code[12 * n:12 * n + 12], "little"))
             for n in range(len(code) // 12)}
    return words, rows


def tiny_rows(records):
    """(address, size, lines, flags) of XQtiny records."""
    return [(r[0], r[1], r[2], r[6]) for r in records]


def raw_rows(records):
    """(address, bytes, lines) of XQ.DisassembleRaw entries."""
    return [(r[0], r[1], r[2]) for r in records]


def message_of(error):
    return str(error).split(" in parameter '")[0]


class JovDisassemblyBoardTest(unittest.TestCase):

    def on_board(self, board, check):
        board.start()
        xq = XQscript.CreateXQ()
        try:
            xq.Disconnect()
            targets = xq.AddTarget(board.identifier)
            self.assertEqual(len(targets), 1)
            xq.SelectTarget(targets[0])
            check(xq, XQscript.XQtiny(board.identifier))
        finally:
            xq.Disconnect()
            board.stop()

    def test_code_words_list_through_the_engine_and_the_front_end_in_every_generation(self):
        for generation, version in VERSIONS.items():
            program = fixed_program(version)
            code = {4 + n: code_word(value) for n, (value, _, _) in enumerate(program)}
            # Cores after variant 3 place a register-list address in the region-L window (their
            # profile word says so); from version 320 the thread has region L.
            engine_address = "0x7f9000" if version >= 320 else "0x19000"
            thread_address = "0x007f9000" if version >= 320 else "0x00019000"

            def check(xq, tiny):
                # The words are in the system's code memory as written.
                state = board.state()
                self.assertEqual([state["code%d" % n] for n in range(4, 8)],
                                 [code[n] for n in range(4, 8)])
                expected = [(4 + n, 1, lines, flags) for n, (_, lines, flags) in enumerate(program)]
                self.assertEqual(tiny_rows(tiny.Disassemble(4, 4, "auto")), expected)
                self.assertEqual(tiny_rows(tiny.Disassemble(4, 4, "jov", "auto", None,
                                                            "opstrings")), expected)
                # The flow-control lines name no target.
                for row in expected:
                    if row[3]:
                        self.assertTrue(row[3] & TARGET_UNKNOWN)
                upper = tiny.Disassemble(5, 1, "auto", "auto", None, "opstrings+uppercase")
                self.assertEqual(upper[0][2], [["LOADMULTIPLEI", ["DBL", "#36864", "AP0|DP3"]],
                                               ["JUMP", []]])
                hexvals = tiny.Disassemble(5, 1, "auto", "auto", None, "opstrings,hexvals")
                self.assertEqual(hexvals[0][2][0], ["loadmultiplei", ["dbl", "#0x9000", "ap0|dp3"]])
                symbolic = tiny.Disassemble(5, 1, "auto", "auto", None, "opstrings+symbolics")
                self.assertEqual(symbolic[0][2][0],
                                 ["loadmultiplei", ["dbl", engine_address, "ap0|dp3"]])
                # No bit of the four text options: bytes, size and flags, no lines.
                bare = tiny.Disassemble(5, 1, "auto", "auto", None, "hexvals")
                self.assertEqual((bare[0][1], bare[0][2], bare[0][6]), (1, [], FLOW_BRANCH))
                # Bytes handed in cannot be listed: the engine needs the core's identity.
                with self.assertRaises(XQscript.Error) as raised:
                    tiny.Disassemble(4, 1, "jov", "auto", [0xFF] * 12)
                self.assertEqual(message_of(raised.exception), NO_REGISTERS)

                # The thread lists the same lines, 12 bytes each, and with the symbolics of the
                # raw listing the register-list address as the target's address text.
                listed = xq.DisassembleRaw(4, 4)
                lines = [lines for _, lines, _ in program]
                lines[1] = [["loadmultiplei", ["dbl", thread_address, "ap0|dp3"]], ["jump", []]]
                self.assertEqual(raw_rows(listed),
                                 [(4 + n, FIXED_UNIT, lines[n]) for n in range(4)])

            with self.subTest(version=version):
                board = QuvChainBoard(generation, pc=4, code=code)
                self.on_board(board, check)

    def test_the_encoders_words_list_as_it_expects_them(self):
        # The fixed form in every generation; the variable-length forms on core type 16, a board
        # for each form.
        cores = [(g, CORE_TYPES[g], ()) for g in VERSIONS]
        cores += [(g, 16, ("coretype=16",)) for g in (7, 8, 9)]
        for generation, core_type, items in cores:
            core = jov_encoder.Core(0x0F010000 | core_type, VERSION_WORDS.get(generation, 0))
            unit = 3 if core.variable else 12
            for form, cases in encoder_cases(core):
                words, rows = encoder_listing(core, cases, 16)

                def check(xq, tiny):
                    self.assertEqual(tiny_rows(tiny.Disassemble(16, len(rows), "auto")), rows)
                    expected = [(address, unit * size, lines) for address, size, lines, _ in rows]
                    # A raw listing of several four-word instructions of a variable-length core
                    # decodes the later ones from other bytes than theirs and ends early (the
                    # listing's walk, not the front end): those are listed one at a time.
                    if core.variable and form == "long":
                        self.assertEqual([raw_rows(xq.DisassembleRaw(row[0], 1))[0]
                                          for row in expected], expected)
                        return
                    self.assertEqual(raw_rows(xq.DisassembleRaw(16, len(rows))), expected)

                with self.subTest(core=repr(core), form=form, first=cases[0].label):
                    board = QuvChainBoard(generation, pc=16, code=words, items=items)
                    self.on_board(board, check)

    def test_a_variable_length_core_lists_lines_of_one_two_and_four_units(self):
        # Core type 16 from Quv 450 on.
        for generation in (7, 8, 9):
            def check(xq, tiny):
                self.assertTrue(dict(xq.CpuInfo())["variable_length_isa"])
                self.assertEqual(tiny_rows(tiny.Disassemble(16, 4, "auto")), VARIABLE_LISTING)
                self.assertEqual(raw_rows(xq.DisassembleRaw(16, 4)),
                                 [(address, VARIABLE_UNIT * size, lines)
                                  for address, size, lines, _ in VARIABLE_LISTING])

            with self.subTest(version=VERSIONS[generation]):
                board = QuvChainBoard(generation, pc=16, code=VARIABLE_CODE,
                                      items=("coretype=16",))
                self.on_board(board, check)


if __name__ == "__main__":
    unittest.main()

"""What the complex break and trigger block of the board's MIPS32 core lets a script tie together,
through XQ from python3 on XQ-sim serving the board (with the block, and described as nocomplex
without it): GetBreakpointChoices of a complex type (the comparators that can take part),
GetBreakpointChoices of a type, class and index (a comparator's partners) and the table of
GetComplexChoices, each compared with what a second client of the probe finds in the core's
registers:
- the comparator counts of IBS and DBS (when DCR announces each kind) and the features of CBTC;
- the bits of each IBCCn and DBCCn that a write changes (written inverted, read back, restored):
  a writable TUP bit (15) offers the instruction comparators its field (19..16) can name, a
  writable Q bit (4) the data comparators its field (8..5) can name (only the one the field holds
  when no field bit is writable), and the writable PrCnd bits (13..10) select how many of the
  precondition registers PrCndA..D list the comparator's priming conditions, four one-byte
  entries each (kind in bits 5..4, comparator in bits 3..0);
- and for the board's own profile, the conditions its description gives (instruction comparator
  0 primed by none, then by each data comparator, then by the other instruction comparators).
"""
import unittest

import XQscript
from xq_sim_fixture import EachBoard, halted_core

DCR_CBT = 1 << 10
DCR_INST_BRK = 1 << 16
DCR_DATA_BRK = 1 << 17
CBTC_TUPLES = 1 << 1
CBTC_QUALIFIERS = 1 << 2
CBTC_PRIMING = 1 << 3
TUPLE, QUALIFIED, PRIMED = 0, 1, 2
INSTRUCTION, DATA = 1, 2
LETTER = {INSTRUCTION: "i", DATA: "d"}


def offered(old, writable, feature, shift, kind, limit):
    """The partners a complex control register offers through one feature bit and its
    comparator field."""
    if not writable & (1 << feature):
        return []
    field = (writable >> shift) & 0xF
    if field == 0:
        return [[kind, (old >> shift) & 0xF]]
    return [[kind, number] for number in range(min(limit, field + 1))]


def precondition_registers(writable):
    field = (writable >> 10) & 0xF
    return 4 if field >= 8 else 2 if field >= 4 else 1 if field >= 1 else 0


class Registers:
    """The trigger block as a second client of the probe reads it."""

    def __init__(self, identifier):
        self.tiny = XQscript.XQtiny(identifier)
        dcr = self.tiny.ReadRegister("ejtag_dcr")
        valid = dcr not in (0, 0xFFFFFFFF)
        self.complex = valid and bool(dcr & DCR_CBT)
        self.features = self.tiny.ReadRegister("ejtag_cbtc") if self.complex else 0
        self.counts = {
            INSTRUCTION: (self.tiny.ReadRegister("ejtag_ibs") >> 24) & 0xF
            if valid and dcr & DCR_INST_BRK else 0,
            DATA: (self.tiny.ReadRegister("ejtag_dbs") >> 24) & 0xF
            if valid and dcr & DCR_DATA_BRK else 0,
        }

    def writable(self, kind, n):
        """The old value of the comparator's complex control register and the bits a write
        changes; the register keeps its old value."""
        name = "ejtag_%sbcc%d" % (LETTER[kind], n)
        old = self.tiny.ReadRegister(name)
        self.tiny.WriteRegister(name, old ^ 0xFFFFFFFF)
        changed = self.tiny.ReadRegister(name) ^ old
        self.tiny.WriteRegister(name, old)
        self.assert_kept(name, old)
        return old, changed

    def assert_kept(self, name, old):
        if self.tiny.ReadRegister(name) != old:
            raise AssertionError("%s did not take its old value back" % name)

    def primed(self, kind, n, registers):
        pairs = []
        for k in range(registers):
            word = self.tiny.ReadRegister("ejtag_prcnd%s%s%d" % ("abcd"[k], LETTER[kind], n))
            for byte in range(4):
                entry = (word >> (8 * byte)) & 0xFF
                pairs.append([(entry >> 4) & 3, entry & 0xF])
        return pairs

    def choices(self, kind, n):
        """{complex type: partners} of comparator n of the kind."""
        found = {TUPLE: [], QUALIFIED: [], PRIMED: []}
        if not self.complex:
            return found
        old, writable = self.writable(kind, n)
        if kind == DATA and self.features & CBTC_TUPLES and self.counts[INSTRUCTION]:
            found[TUPLE] = offered(old, writable, 15, 16, INSTRUCTION, self.counts[INSTRUCTION])
        if self.features & CBTC_QUALIFIERS and self.counts[DATA]:
            found[QUALIFIED] = offered(old, writable, 4, 5, DATA, self.counts[DATA])
        if self.features & CBTC_PRIMING:
            found[PRIMED] = self.primed(kind, n, precondition_registers(writable))
        return found


class XQBreakpointChoicesBoardTest(EachBoard, unittest.TestCase):
    board_variants = ({"kind": "BusBlaster"}, {"kind": "BusBlaster", "tap_items": ["nocomplex"]})

    def test_choices_are_what_the_comparators_registers_offer(self):
        for board in self.boards:
            complex_block = "nocomplex" not in board.tap_items
            with self.subTest(complex=complex_block):
                xq = XQscript.CreateXQ()
                xq.Disconnect()
                halted_core(xq, board.identifier)
                try:
                    self.check(xq, Registers(board.identifier), complex_block)
                finally:
                    xq.Disconnect()
                del xq

    def check(self, xq, registers, complex_block):
        self.assertEqual(registers.complex, complex_block)
        self.assertGreater(registers.counts[INSTRUCTION], 1)
        self.assertGreater(registers.counts[DATA], 1)
        expected = {(kind, n): registers.choices(kind, n)
                    for kind in (INSTRUCTION, DATA) for n in range(registers.counts[kind])}
        for (kind, n), partners in sorted(expected.items()):
            for complex_type in (TUPLE, QUALIFIED, PRIMED):
                with self.subTest(kind=kind, comparator=n, complex_type=complex_type):
                    self.assertEqual(xq.GetBreakpointChoices(complex_type, kind, n),
                                     partners[complex_type])
        # The comparators that take part: those with partners of the type, instruction
        # comparators first; any comparator of a core with the block can be primed.
        for complex_type in (TUPLE, QUALIFIED, PRIMED):
            takers = [[kind, n] for (kind, n), partners in sorted(expected.items())
                      if partners[complex_type] or (complex_type == PRIMED and complex_block)]
            self.assertEqual(xq.GetBreakpointChoices(complex_type), takers)
        for kind in (INSTRUCTION, DATA):
            lists = {complex_type: [expected[(kind, n)][complex_type]
                                    for n in range(registers.counts[kind])]
                     for complex_type in (TUPLE, QUALIFIED, PRIMED)}
            self.assertEqual(xq.GetComplexChoices(kind),
                             [[1, 0, 2], lists[QUALIFIED], lists[TUPLE], lists[PRIMED]])
        # A comparator the core lacks has no partners.
        self.assertEqual(xq.GetBreakpointChoices(PRIMED, DATA, registers.counts[DATA]), [])
        if complex_block:
            # The board's profile: two priming bits (one register of conditions), qualifiers
            # naming every data comparator, tuples naming every instruction comparator.
            data = registers.counts[DATA]
            self.assertEqual(expected[(INSTRUCTION, 0)][PRIMED],
                             ([[0, 0]] + [[DATA, d] for d in range(data)] +
                              [[INSTRUCTION, i] for i in range(1, 4)])[:4])
            self.assertEqual(expected[(INSTRUCTION, 0)][QUALIFIED],
                             [[DATA, d] for d in range(data)])
            self.assertEqual(expected[(DATA, 1)][TUPLE],
                             [[INSTRUCTION, i] for i in range(registers.counts[INSTRUCTION])])
        else:
            self.assertEqual(xq.GetBreakpointChoices(PRIMED), [])


if __name__ == "__main__":
    unittest.main()

"""Single steps from python3 with the deliverable module on the chain model's Korva 2.1 core
described with isa=parts, which runs Korva branches, compares, moves, calls and jumps: each step
lands where the program's flags and registers send it. The PC is read from the script and from
the chain server, the second path."""
import unittest

from xq_korva_chain_breakpoint_test import KorvaProgramBoard
from xq_korva_chain_disassembly_test import halted_on
from xq_korva_chain_identity_test import KorvaIdentityBoard

CODE = 0x10000000
D0, D1, A0 = 1, 2, 3
# The words, and the PC one step from each of them.
PROGRAM = {
    0x00: (0x70000000 | 1 << 14 | 2 << 9, 0x04),     # CMP D0.1,D0.2 (equal: Z)
    0x04: (0xA0000000 | 3 << 5 | 1 << 1, 0x10),      # BEQ to 0x10 on the live Z
    0x08: (0xA0FFFFFE, 0x0C),                        # NOP (skipped)
    0x10: (0xA3200AA0, 0x20),                        # the call idiom: SWAP PC,D1.4
    0x20: (0x02000000 | 1 << 19 | 1 << 3, 0x24),     # ADD D0.1,D0.1,#1
    0x24: (0xA32008A0, 0x14),                        # the return idiom: MOV PC,D1.4
    0x14: (0xAC000000 | 3 << 19 | 3, 0x30),          # JUMP A0.3,#0
    0x30: (0xAB000000 | 2 << 5 | 3 << 3 | 2, 0x38),  # CALLR A0.2 two words on
}
ORDER = [0x00, 0x04, 0x10, 0x20, 0x24, 0x14, 0x30]
REGISTERS = [(D0, 1, 5), (D0, 2, 5), (D1, 4, CODE + 0x20), (A0, 3, CODE + 0x30)]


class KorvaPartsBoard(KorvaProgramBoard):
    """One Korva 2.1 core running the Korva instructions, halted at CODE."""

    def __init__(self):
        KorvaIdentityBoard.__init__(self, 4, [12])
        items = ["isa=parts"]
        items += ["mem=0x%x:0x%x" % (CODE + at, word) for at, (word, _) in PROGRAM.items()]
        items += ["mem=0x%x:0xa4000000" % (CODE + 0x38)]
        items += ["reg=0:%d:%d:0x%x" % r for r in REGISTERS]
        items += ["reg=0:5:0:0x%x" % CODE]
        self.description += "," + ",".join(items)


class XQKorvaChainPartsStepTest(unittest.TestCase):
    def test_steps_follow_flags_calls_returns_and_jumps(self):
        with halted_on(None, KorvaPartsBoard()) as (board, xq):
            self.assertEqual(xq.ReadRegister("PC"), CODE)
            for at in ORDER:
                word, to = PROGRAM[at]
                with self.subTest(at=hex(at), word=hex(word)):
                    self.assertEqual(board.korva_core(CODE + at)["word"], word)
                    self.assertTrue(xq.Step())
                    self.assertEqual(board.korva_core(CODE)["pc"], CODE + to)
                    self.assertEqual(board.korva_core(CODE)["running"], 0)
                    self.assertEqual(xq.ReadRegister("PC"), CODE + to)

if __name__ == "__main__":
    unittest.main()

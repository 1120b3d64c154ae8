"""XQ.DisassembleRaw on the chain model's Korva 2.1 core, from python3 with the deliverable module:
the core's memory holds words that the test assembler (testing/korva_asm) made from instruction
texts, and the listing at the halted PC shows each word as its text, the mnemonic behind the
eight prefix columns of the disassembler's line and the operands as one column. Words of the DSP
and floating-point groups, which this core lacks, list as "DWORD" lines. The words and the PC
are read from the chain server, the second path."""
import contextlib
import os
import subprocess
import unittest

import XQscript
from program_environment import program_environment
from xq_korva_chain_breakpoint_test import KorvaProgramBoard
from xq_korva_chain_identity_test import KorvaIdentityBoard

CODE = 0x10000000
REVISION_2_1 = 0x02010000
# Texts of the core, data-unit and address-unit arithmetic, control, transfer and port groups.
SOURCE = [
    "ADD D0Re0,D0Re0,D0Re0",
    "ADD D0Re0,D0Re0,#-0x8000",
    "ADD D1Re0,D0Re0,#0x0",
    "ADD A0StP,A0StP,CPC0",
    "NOP",
    "MOVBA D0Re0,RD",
    "CPRDA D0Re0,CP.0",
    "MOVRA D0Re0,A0IReg",
    "LOCK2",
    "SETB [--A1GbP], D0Re0",
    "SETB [A1GbP++], D0Re0",
    "GETL A1GbP,A0StP,[A1GbP+#0x0]",
    "SWITCH #0x123456",
    "RTI",
]
# The DSP group's and the floating-point group's first words.
UNDECODABLE = [0x90000000, 0xF0000000]
PREFIX_COLUMNS = 8


def assembled(texts, address):
    """The words of the texts at consecutive addresses, from the test assembler."""
    run = subprocess.run([os.environ["XQ_KORVA_ASM_WORDS"], "%08x" % REVISION_2_1,
                          "%x" % address], input="\n".join(texts) + "\n", check=True,
                         stdout=subprocess.PIPE, text=True, env=program_environment())
    words = run.stdout.split()
    assert "none" not in words, list(zip(texts, words))
    return [int(word, 16) for word in words]


def listed(text):
    """A source line as the front end lists it: (mnemonic, operand columns)."""
    parts = text.split(" ", 1)
    return [" " * PREFIX_COLUMNS + parts[0], parts[1:]]


class KorvaCodeBoard(KorvaProgramBoard):
    """One Korva 2.1 core halted at CODE, where the words lie."""

    def __init__(self, words):
        KorvaIdentityBoard.__init__(self, 4, [12])
        items = ["mem=0x%x:0x%x" % (CODE + 4 * k, word) for k, word in enumerate(words)]
        self.description += "," + ",".join(items + ["reg=0:5:0:0x%x" % CODE])


@contextlib.contextmanager
def halted_on(words, board=None):
    """The board with the words at CODE (or the board given) and an XQ on its stopped core."""
    board = (board or KorvaCodeBoard(words)).start()
    xq = XQscript.CreateXQ()
    try:
        xq.Disconnect()
        if not xq.AddTarget(board.identifier):
            raise AssertionError(xq.GetScanTargetLog(board.identifier))
        if xq.IsRunning():
            xq.Stop()
        yield board, xq
    finally:
        xq.Disconnect()
        board.stop()


class XQKorvaChainDisassemblyTest(unittest.TestCase):
    def test_assembled_words_list_as_their_source_lines(self):
        words = assembled(SOURCE, CODE) + UNDECODABLE
        with halted_on(words) as (board, xq):
            pc = xq.ReadRegister("PC")
            self.assertEqual(pc, CODE)
            self.assertEqual(board.korva_core(CODE)["pc"], CODE)
            records = xq.DisassembleRaw(pc, len(words))
            self.assertEqual(len(records), len(words))
            for k, (record, word) in enumerate(zip(records, words)):
                address = CODE + 4 * k
                with self.subTest(address=hex(address)):
                    # The word the core holds there, as the chain server reads it.
                    self.assertEqual(board.korva_core(address)["word"], word)
                    self.assertEqual((record[0], record[1], record[3], record[8]),
                                     (address, 4, word, "korva2"))
                    if k < len(SOURCE):
                        self.assertEqual(record[2], [listed(SOURCE[k])])
                    else:
                        self.assertEqual(record[2], [["DWORD", ["0x%08x" % word]]])

    def test_a_branch_names_its_target_by_its_address(self):
        # With address marks the relative branch's operand is its target, which the listing
        # shows as the address (no program file names it).
        branch = assembled(["BA #+8      ; bytes -> 0x%x" % (CODE + 8)], CODE)
        with halted_on(branch) as (board, xq):
            self.assertEqual(board.korva_core(CODE)["word"], branch[0])
            record = xq.DisassembleRaw(CODE, 1)[0]
            self.assertEqual(record[2], [[" " * PREFIX_COLUMNS + "BA", ["0x%08x" % (CODE + 8)]]])


if __name__ == "__main__":
    unittest.main()

"""XQtiny's disassembly of nanoMIPS code from Python, over memory blocks, against XQ-sim serving the
simulated board in both byte orders: 16-, 32- and 48-bit instructions with the text qemu's
nanoMIPS model (I7200) logs for them, lower case without options and upper case with "uppercase",
all operands in one operand text, the reserved word as ".word" of its first halfword, the 48-bit
instruction the block's end cuts as a read failure, code the probe cannot read as read-error
lines of two bytes, and the same code under "nanomips64"."""
import os
import re
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import EachByteOrder

PARTIAL = "Partial instruction found"
READ_ERROR = "Failed to read memory (Memory not configured in MMU)"
# The board's RAM ends here (16 MiB from physical 0, seen through kseg0); a read past it fails.
RAM_END = 0x81000000
NANOMIPS = 0xD000000
NANOMIPS64 = 0xE000000
NOT_INSTRUCTION = 0x80000000
FLOW, BRANCH, CALL, RETURN = 0x20000, 0x1, 0x2, 0x4
TARGET_UNKNOWN = 0x8000
BASE = 0x80002000

# A short routine as halfwords in instruction order: its save, 16- and 32-bit arithmetic, a load,
# the restore and return.
ROUTINE = [
    [0x83c3, 0x3010],  # SAVE 0x10,fp,ra,s0 (32-bit)
    [0x9085],  # ADDIU s1, s0, 0x14 (16-bit)
    [0x0080, 0x0004],  # ADDIU a0, zero, 0x4
    [0x2085, 0x3150],  # ADDU a2, a1, a0
    [0x1085],  # MOVE a0, a1
    [0x8483, 0x8004],  # LW a0, 0x4(t5)
    [0x1d13],  # RESTORE.JRC 0x10,fp,ra,s0 (16-bit)
    [0xdbe0],  # JRC ra
]
# BALC with the offset 16: the target's address text has the address's eight digits.
BALC = [0x2a00, 0x0010]
# LI[48] a0 with the immediate 0x12345678 (its low half in the second halfword).
LI48 = [0x6080, 0x5678, 0x1234]
LI48_TEXT = "li a0, 305419896"


# qemu names registers 2, 3 and 12 to 15 otherwise than the nanoMIPS names the listing uses.
QEMU_NAMES = {"v0": "t4", "v1": "t5", "r12": "t0", "r13": "t1", "r14": "t2", "r15": "t3"}


def qemu_text(word):
    """What qemu's I7200 model logs for a word (a list of halfwords) at the start of a program,
    its register names as the listing names them."""
    lines = [" .text", " .globl __start", "__start:"] + [" .hword 0x%04x" % h for h in word]
    with tempfile.TemporaryDirectory() as directory:
        source = os.path.join(directory, "code.s")
        with open(source, "w") as f:
            f.write("\n".join(lines + [""]))
        env = program_environment()
        subprocess.run(["mips-linux-gnu-as", "-o", source + ".o", source], check=True, env=env)
        subprocess.run(["mips-linux-gnu-ld", "-Ttext=0x500000", "-o", source + ".elf",
                        source + ".o"], check=True, env=env)
        # The program goes wherever the word takes it; only the log of its first block counts.
        log = subprocess.run(["qemu-mips", "-cpu", "I7200", "-d", "in_asm", source + ".elf"],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                             env=env).stdout
    for line in log.splitlines():
        m = re.match(r"^0x00500000:  (?:[0-9a-f]{4} )+ *(.*?)\s*$", line)
        if m:
            return re.sub(r"\b(v0|v1|r1[2-5])\b", lambda n: QEMU_NAMES[n.group(1)], m.group(1))
    raise AssertionError("qemu logged nothing for %s:\n%s" % (word, log))


def block(words):
    """The words as a memory block holds code: halfwords big-endian, whatever the core's order."""
    return [b for word in words for h in word for b in h.to_bytes(2, "big")]


def record_text(record):
    """The line's mnemonic and its operand texts as one text."""
    (mnemonic, operands), = record[2]
    return mnemonic + (" " + ",".join(operands) if operands else "")


class NanoMipsDisassemblyTest(EachByteOrder, unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.expected = [qemu_text(word).lower() for word in ROUTINE]

    def test_a_routine_lists_as_qemu_logs_it_in_either_case(self):
        def check(tiny, board):
            words = ROUTINE + [LI48, BALC]
            balc_at = BASE + sum(2 * len(w) for w in words[:-1])
            code = block(words)
            for options, convert in (("", str.lower), ("uppercase", str.upper)):
                records = tiny.Disassemble(BASE, -1, "nanomips", "auto", code, *(
                    [options] if options else []))
                self.assertEqual([record_text(r) for r in records],
                                 [convert(t) for t in self.expected + [
                                     LI48_TEXT, "balc 0x%08x" % (balc_at + 4 + 16)]], options)
                self.assertEqual([r[1] for r in records], [2 * len(w) for w in words])
                self.assertEqual([r[0] for r in records],
                                 [BASE + sum(2 * len(w) for w in words[:i])
                                  for i in range(len(words))])
                self.assertEqual({r[7] for r in records}, {NANOMIPS})
                # All operands in one operand text.
                self.assertTrue(all(len(r[2][0][1]) <= 1 for r in records))
                self.assertEqual([bytes(r[3]) for r in records],
                                 [bytes(block([w])) for w in words])
            # The return, the jump through ra (a branch by its entry) and the call are flow, with
            # targets the decoder does not evaluate; the arithmetic is not.
            self.assertEqual([r[6] for r in records[-4:]],
                             [FLOW | TARGET_UNKNOWN | RETURN, FLOW | TARGET_UNKNOWN | BRANCH, 0,
                              FLOW | TARGET_UNKNOWN | CALL])
            self.assertEqual({r[6] for r in records[1:6]}, {0})
        self.on_each_board(check)

    def test_nanomips64_decodes_the_same_routine_under_its_own_mode(self):
        def check(tiny, board):
            records = tiny.Disassemble(BASE, -1, "nanomips64", "auto",
                                       block(ROUTINE))
            self.assertEqual([record_text(r) for r in records], self.expected)
            self.assertEqual({r[7] for r in records}, {NANOMIPS64})
        self.on_each_board(check)

    def test_reserved_words_and_cut_instructions_are_lines_of_their_own(self):
        def check(tiny, board):
            # A reserved 16-bit encoding, then a 48-bit instruction the block's end cuts.
            reserved = [0x5a5b]
            code = block([reserved]) + block([LI48])[:4]
            for options, word in (("", ".word"), ("uppercase", ".WORD")):
                records = tiny.Disassemble(BASE, -1, "nanomips", "auto", code, *(
                    [options] if options else []))
                self.assertEqual([record_text(r) for r in records],
                                 [word + " 0x5a5b", PARTIAL], options)
                self.assertEqual([r[1] for r in records], [2, 4])
                self.assertEqual([r[6] for r in records], [NOT_INSTRUCTION, NOT_INSTRUCTION])
                self.assertEqual(bytes(records[1][3]), bytes(code[2:]))
            # Code the probe cannot read lists as read-error lines of two bytes each, so that a
            # caller advancing by the size moves on.
            tiny.Stop()
            try:
                records = tiny.Disassemble(RAM_END, 3, "nanomips")
            finally:
                tiny.Run()
            self.assertEqual([(record_text(r), r[1], r[6]) for r in records],
                             [(READ_ERROR, 2, NOT_INSTRUCTION)] * 3)
            self.assertEqual([r[0] for r in records], [RAM_END, RAM_END + 2, RAM_END + 4])
            # A count stops where it is asked to.
            self.assertEqual(len(tiny.Disassemble(BASE, 1, "nanomips", "auto", code)), 1)
        self.on_each_board(check)


if __name__ == "__main__":
    unittest.main()

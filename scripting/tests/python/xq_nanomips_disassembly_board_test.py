"""nanoMIPS code listed from python3 through XQ.DisassembleRaw on the deliverable module, over
XQ-sim serving the board's I7200 core (little-endian, halted): code of 16-, 32- and 48-bit
instructions written to its RAM through XQ lists with the mnemonics and lengths qemu's I7200
logs when it runs the same halfwords (lower-case; qemu prints capitals), the encodings as read
back through a second connection and the ISA "nanomips". On the board's I7200-subset core (Config5
bit 21) a DSP instruction the front end refuses lists as the target's two-byte data directive
where the full core lists it."""
import os
import struct
import subprocess
import tempfile
import unittest

from program_environment import program_environment
import XQscript
from xq_nanomips_board_test import EachNanomipsBoard, NanomipsBoard, NanomipsSession

RAM = 0x80010000
CROSS = "/usr/bin/mips-linux-gnu-"
QEMU = "/usr/bin/qemu-mips"
QEMU_TEXT = 0x500000

# Straight-line code: ADDIU[32], MOVE, LI[48], NOP[32], BC[32] to the next instruction, and the
# JRC through ra that ends it.
CODE = [[0x0084, 0x0001], [0x1085], [0x6080, 0x5678, 0x1234], [0x8000, 0xC000],
        [0x2800, 0x0000], [0xDBE0]]
# Taken branches, each over code that is never run: BC[32] and BALC[32] over a NOP[32], BC[16]
# over a NOP[16], and BNEZC[16] over a NOP[16] once LI[16] has set a0.
BRANCHES = [[0x2800, 0x0004], [0x8000, 0xC000], [0x1802], [0x9008], [0x2A00, 0x0004],
            [0x8000, 0xC000], [0xD201], [0xBA02], [0x9008], [0x9008]]
# RDDSP v1, 0x3f: a DSP instruction.
RDDSP = [0x206F, 0xC67F]


def little_endian(halfwords):
    return b"".join(struct.pack("<H", h) for h in halfwords)


def qemu_listing(halfwords):
    """(address offset, mnemonic) of every instruction qemu's I7200 logs, one at a time, running
    the halfwords from the start."""
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "code.s")
        with open(source, "w") as f:
            f.write("  .text\n  .globl __start\n__start:\n")
            f.writelines("  .hword 0x%04x\n" % h for h in halfwords)
        obj, exe, log = (os.path.join(scratch, n) for n in ("code.o", "code", "code.log"))
        env = program_environment()
        subprocess.run([CROSS + "as", "-o", obj, source], check=True, env=env)
        subprocess.run([CROSS + "ld", "-static", "-e", "__start", "-Ttext=0x%x" % QEMU_TEXT,
                        "-o", exe, obj], check=True, env=env)
        subprocess.run(["/usr/bin/timeout", "-s", "KILL", "30", QEMU, "-cpu", "I7200",
                        "-singlestep", "-d", "in_asm", "-D", log, exe],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        listing = []
        with open(log) as f:
            for line in f:
                if len(line) > 11 and line.startswith("0x") and line[10] == ":":
                    address = int(line[2:10], 16)
                    words = line[11:].split()
                    # The halfwords come first, four hexadecimal digits each.
                    while words and len(words[0]) == 4 and all(c in "0123456789abcdef"
                                                              for c in words[0]):
                        words.pop(0)
                    listing.append((address - QEMU_TEXT, words[0].lower() if words else ""))
        return listing


class SubsetBoard(NanomipsBoard):
    profile = "I7200-subset"


class NanomipsListing(NanomipsSession):
    """Writes halfwords to the RAM of the class's board and lists them."""

    def listed(self, halfwords, count):
        # NOPs after the code (a NOP[16] first to fill a word), which the listing reads beyond.
        data = little_endian(halfwords + [0x9008] * (len(halfwords) % 2) + [0x8000, 0xC000] * 4)
        self.xq.WriteMemory(RAM, len(data), 0, data)
        tiny = XQscript.XQtiny(self.board.identifier)
        try:
            self.assertEqual([tiny.ReadMemory(RAM + 4 * k, 4) for k in range(len(data) // 4)],
                             list(struct.unpack("<%dI" % (len(data) // 4), data)))
        finally:
            del tiny
        return self.xq.DisassembleRaw(RAM, count)


class XQNanomipsDisassemblyTest(NanomipsListing, EachNanomipsBoard, unittest.TestCase):
    board_variants = [{"kind": "BusBlaster", "endian": "little"}]

    def test_code_lists_with_qemus_mnemonics_lengths_and_the_nanomips_isa(self):
        halfwords = [h for instruction in CODE for h in instruction]
        expected = qemu_listing(halfwords)
        offsets = [sum(2 * len(i) for i in CODE[:k]) for k in range(len(CODE))]
        self.assertEqual([offset for offset, _ in expected], offsets)
        entries = self.listed(halfwords, len(CODE))
        self.assertEqual([entry[0] for entry in entries], [RAM + offset for offset in offsets])
        self.assertEqual([entry[1] for entry in entries], [2 * len(i) for i in CODE])
        self.assertEqual([entry[2][0][0] for entry in entries],
                         [mnemonic for _, mnemonic in expected])
        self.assertEqual([entry[8] for entry in entries], ["nanomips"] * len(CODE))

    def test_branch_targets_are_where_qemu_goes_next_and_the_flag_byte_is_clear(self):
        """The target of each branch, which the front end works out from the encoding, is in
        its last operand as the address (no program file names it), and it is the address qemu's
        I7200 runs next. Flow kinds have no place in the entries: their flag byte is the decode
        answer's, which the nanoMIPS front end leaves 0."""
        halfwords = [h for instruction in BRANCHES for h in instruction]
        executed = qemu_listing(halfwords)
        entries = self.listed(halfwords, len(BRANCHES))
        at = dict((entry[0] - RAM, entry) for entry in entries)
        self.assertEqual([e[1] for e in entries], [2 * len(i) for i in BRANCHES])
        taken = [(offset, mnemonic, following) for (offset, mnemonic), (following, _)
                 in zip(executed, executed[1:]) if mnemonic in ("bc", "balc", "bnezc")]
        self.assertEqual([(offset, mnemonic) for offset, mnemonic, _ in taken],
                         [(0, "bc"), (8, "bc"), (12, "balc"), (22, "bnezc")])
        for offset, mnemonic, following in taken:
            (listed_mnemonic, operands), = at[offset][2]
            # The operands come as the front end's text after the mnemonic.
            self.assertEqual((listed_mnemonic, ",".join(operands).split(", ")[-1]),
                             (mnemonic, "0x%08x" % (RAM + following)), offset)
        self.assertEqual([e[6] for e in entries], [0] * len(entries))

    def test_a_dsp_instruction_lists_on_the_full_core(self):
        entry, = self.listed(RDDSP, 1)
        self.assertEqual(entry[1], 4)
        self.assertEqual(entry[2][0][0], "rddsp")
        self.assertEqual(entry[2][0][0], qemu_listing(RDDSP)[0][1])


class XQNanomipsSubsetDisassemblyTest(NanomipsListing, EachNanomipsBoard, unittest.TestCase):
    board_variants = [{"kind": "BusBlaster", "endian": "little"}]
    board_class = SubsetBoard

    def test_a_dsp_instruction_is_a_word_directive_on_the_subset_core(self):
        # The front end answers ".word"; the target layer lists an instruction set of several
        # sizes that does not decode as its data directive of the smallest size.
        entry, = self.listed(RDDSP, 1)
        self.assertEqual(entry[1], 2)
        self.assertEqual(entry[2], [["dc.w", ["206F"]]])
        self.assertEqual(entry[8], "nanomips")


if __name__ == "__main__":
    unittest.main()

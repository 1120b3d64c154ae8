"""Raw disassembly of an ARM7 thread from python3 with the deliverable module: the thread of a
demonstration probe whose serial asks for an ARM core decodes the words the script writes to its
memory (read back first) in the syntax of architecture 4T. Branch targets, which the decoder
works out from the instruction's address, are held against arm-none-eabi-objdump and capstone
(Debian's python3-capstone) decoding the same bytes at the same address; the code the assembler
makes of the ARM fixture (testing/disasm_fixtures/src/arm_v4t.s) decodes word by word, every
mnemonic that objdump writes as the older syntax does being objdump's."""
import os
import re
import struct
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "..", "..", "testing", "disasm_fixtures", "src", "arm_v4t.s")
ASSEMBLER = "/usr/bin/arm-none-eabi-as"
OBJCOPY = "/usr/bin/arm-none-eabi-objcopy"
OBJDUMP = "/usr/bin/arm-none-eabi-objdump"
# Debian's interpreter, which python3-capstone is installed for.
CAPSTONE_PYTHON = "/usr/bin/python3"
PROBE = "demo ARM disassembly %d" % os.getpid()
CODE = 0x8000
# The marker byte before a number that may become a symbol, as a text would carry it to a script
# if the target layer left it there.
NUMBER_MARKER = "\udca2"

# Words of each class and their text: mnemonic, then the operands.
CASES = [
    (0xE1A00000, "mov", ["r0", "r0"]),
    (0xE1A0F00E, "mov", ["r15", "r14"]),
    (0xE1A00021, "mov", ["r0", "r1", "lsr #32"]),
    (0xE1A00061, "mov", ["r0", "r1", "rrx"]),
    (0x22810E3F, "addcs/hs", ["r0", "r1", "#0x3f0"]),
    (0x00910002, "addeqs", ["r0", "r1", "r2"]),
    (0xE0203291, "mla", ["r0", "r1", "r2", "r3"]),
    (0xE0C98B9A, "smull", ["r8", "r9", "r10", "r11"]),
    (0xE10F0000, "mrs", ["r0", "cpsr"]),
    (0xE128F000, "msr", ["cpsr_f", "r0"]),
    (0xE12FFF1E, "bx", ["r14"]),
    (0xE59F0004, "ldr", ["r0", "[r15, #0x4]"]),
    (0xE4910004, "ldr", ["r0", "[r1]", "#0x4"]),
    (0xE7910002, "ldr", ["r0", "[r1, r2, lsl #0]"]),
    (0xE1C100B4, "strh", ["r0", "[r1", "#0x4]"]),
    (0x04F10004, "ldreqbt", ["r0", "[r1]", "#0x4"]),
    (0xE1420091, "swpb", ["r0", "r1", "[r2]"]),
    (0xE92D4030, "stmfd", ["r13!", "{r4-r5,lr}"]),
    (0xE8FD8030, "ldmfd", ["r13!", "{r4-r5,pc}^"]),
    (0xEE110F10, "mrc", ["p15", "0", "r0", "c1", "c0", "0"]),
    (0xED254302, "stc", ["p3", "cr4", "[r5, #-0x8]!"]),
    (0xEF000011, "swi", ["0x11"]),
    (0xE6000010, "undef", []),
    (0xE0F000B0, "dc.l", ["", "0xe0f000b0"]),
]

# Branches of each condition, forwards and backwards, with and without link.
BRANCHES = [0x0A000010, 0x1AFFFFFE, 0xEB000000, 0xEBFFFFF0, 0x4A7FFFFF, 0xCB800000, 0xEA000001]

CAPSTONE_TARGETS = r"""
import capstone, sys
decoder = capstone.Cs(capstone.CS_ARCH_ARM, capstone.CS_MODE_ARM)
data = open(sys.argv[1], "rb").read()
for found in decoder.disasm(data, int(sys.argv[2])):
    print(found.op_str.lstrip("#"))
"""


def words_bytes(words):
    return b"".join(struct.pack("<I", word) for word in words)


def objdump(path, address):
    listing = subprocess.run([OBJDUMP, "-D", "-b", "binary", "-m", "arm", "-M", "reg-names-raw",
                              "--adjust-vma=0x%x" % address, path], check=True,
                             stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    found = {}
    for line in listing.splitlines():
        match = re.match(r"^\s*([0-9a-f]+):\t[0-9a-f]{8} \t(\S*)\s*(.*)$", line)
        if match:
            found[int(match.group(1), 16)] = (match.group(2), match.group(3))
    return found


class XQArmDisassemblyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.AddTarget(PROBE)

    def tearDown(self):
        self.xq.Disconnect()
        self.xq.RemoveTarget(PROBE)

    def place(self, words, address=CODE):
        data = words_bytes(words)
        self.assertEqual(self.xq.WriteMemory(address, len(data), 1, bytearray(data)), len(data))
        self.assertEqual(self.xq.ReadMemoryBlock(address, len(data), 0), data)
        listed = self.xq.DisassembleRaw(address, len(words))
        self.assertEqual([(entry[0], entry[1], entry[3]) for entry in listed],
                         [(address + 4 * n, 4, word) for n, word in enumerate(words)])
        return listed

    def file_of(self, words, name):
        path = os.path.join(self.scratch.name, name)
        with open(path, "wb") as out:
            out.write(words_bytes(words))
        return path

    def test_each_class_reads_in_the_older_syntax(self):
        listed = self.place([word for word, _, _ in CASES])
        self.assertEqual([entry[2] for entry in listed],
                         [[[mnemonic, operands]] for _, mnemonic, operands in CASES])
        # The decode answer's flag byte, which the ARM front end leaves 0: the flow kinds of
        # bx, mov pc and ldm with pc have no place in the entries.
        self.assertEqual([entry[6] for entry in listed], [0] * len(CASES))

    def test_branch_targets_are_objdumps_and_capstones(self):
        for address in (CODE, 0x100000):
            with self.subTest(address=hex(address)):
                listed = self.place(BRANCHES, address)
                path = self.file_of(BRANCHES, "branches.bin")
                oracle = objdump(path, address)
                capstone = subprocess.run(
                    [CAPSTONE_PYTHON, "-c", CAPSTONE_TARGETS, path, str(address)], check=True,
                    stdout=subprocess.PIPE, text=True).stdout.split()
                ours = []
                for entry in listed:
                    (mnemonic, operands), = entry[2]
                    self.assertEqual(len(operands), 1, entry)
                    # The target layer has replaced the marked number by its symbol, or kept
                    # the number where none names it; a target at or above 2 GB is written as
                    # a negative number.
                    self.assertNotIn(NUMBER_MARKER, operands[0], entry)
                    ours.append(int(operands[0]) & 0xFFFFFFFF)
                self.assertEqual(ours, [int(oracle[entry[0]][1], 16) for entry in listed])
                self.assertEqual(ours, [int(target, 16) for target in capstone])

    def test_the_assembled_fixture_decodes_as_objdump_reads_it(self):
        source = os.path.abspath(FIXTURE)
        objectfile = os.path.join(self.scratch.name, "arm_v4t.o")
        text = os.path.join(self.scratch.name, "arm_v4t.bin")
        subprocess.run([ASSEMBLER, "-march=armv4t", "-o", objectfile, source], check=True,
                       env=program_environment())
        subprocess.run([OBJCOPY, "-O", "binary", "-j", ".text", objectfile, text], check=True,
                       env=program_environment())
        with open(text, "rb") as data:
            raw = data.read()
        words = list(struct.unpack("<%dI" % (len(raw) // 4), raw))
        listed = self.place(words)
        oracle = objdump(text, CODE)
        # The mnemonics objdump writes alike in both syntaxes: no condition, no suffix.
        plain = {"mov", "mvn", "teq", "cmp", "cmn", "mul", "mla", "umull", "umlal", "smull",
                 "mrs", "msr", "bx", "ldr", "str", "ldrh", "strh", "ldrsh", "ldrsb", "ldrb",
                 "strb", "ldrt", "swp", "swpb", "mrc", "mcr", "stc", "ldc", "b", "bl"}
        compared = [(entry[0], entry[2][0][0], oracle[entry[0]][0]) for entry in listed
                    if oracle[entry[0]][0] in plain]
        self.assertEqual([(address, ours) for address, ours, _ in compared],
                         [(address, theirs) for address, _, theirs in compared])
        # Nothing shows as the data word of the front end that decodes nothing.
        self.assertNotIn("dc.x", [entry[2][0][0] for entry in listed])


if __name__ == "__main__":
    unittest.main()

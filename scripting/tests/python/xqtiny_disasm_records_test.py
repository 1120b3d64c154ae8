"""XQtiny.Disassemble's records as Python values, against XQ-sim serving the simulated MIPS board:
each element's Python type and value where they are unusual (a target past 2^63, a line with no
operands, the read-failure and partial-instruction lines without all their bytes, a bare record),
as the records of the library's result lists have always reached Python; and a listing with many
thousands of different texts, each record as the MIPS objdump lists its word."""
import os
import subprocess
import tempfile
import unittest

from program_environment import program_environment
from xq_sim_fixture import BoardPerClass
from xqtiny_disasm_test import normalised, record_text

READ_ERROR = "Failed to read memory (Memory not configured in MMU)"
MIPS64, MIPS32 = 0x2000000, 0x1000000
NOT_INSTRUCTION = 0x80000000


def typed(value):
    """The value with each scalar as (type name, value) and each list as a list of those: two
    values compare equal only when Python sees the same types throughout."""
    if isinstance(value, list):
        return [typed(element) for element in value]
    return (type(value).__name__, value)


def record(address, length, lines, code, target, delay_slot, flags, isa):
    """The typed record of those elements: lines as (mnemonic, operands) pairs, integers as int."""
    return [("int", address), ("int", length),
            [[("str", mnemonic), [("str", text) for text in operands]]
             for mnemonic, operands in lines],
            [("int", b) for b in code], ("int", target), ("int", delay_slot), ("int", flags),
            ("int", isa)]


class DisassemblyRecordsTest(BoardPerClass, unittest.TestCase):

    def test_records_reach_python_as_lists_of_ints_and_texts(self):
        # (arguments, result): the second jal's target text shares its length and first eight
        # characters with the first one's.
        jumps = [0x0F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x0F, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0]
        cases = [
            ((0xFFFFFFFFFFFFFFF8, 1, "mips64", "n64", [0x0B, 0xFF, 0xFF, 0xFF], "tracing"),
             [record(0xFFFFFFFFFFFFFFF8, 4, [("j", ["0xfffffffffffffffc"])],
                     [0x0B, 0xFF, 0xFF, 0xFF], 0xFFFFFFFFFFFFFFFC, 0, 0x20001, MIPS64)]),
            ((0x80001000, -1, "mips32", "o32", jumps, "tracing"),
             [record(0x80001000, 4, [("jal", ["0x8ffffffc"])], jumps[0:4], 0x8FFFFFFC, 4,
                     0x20002, MIPS32),
              record(0x80001004, 4, [("nop", [])], [0, 0, 0, 0], 0, 0, 0, MIPS32),
              record(0x80001008, 4, [("jal", ["0x8ffffff8"])], jumps[8:12], 0x8FFFFFF8, 4,
                     0x20002, MIPS32),
              record(0x8000100C, 4, [("nop", [])], [0, 0, 0, 0], 0, 0, 0, MIPS32)]),
            ((0x1000, -1, "mips32", "o32", [0x3C, 0x1C, 0x00, 0x02, 0xFC, 0, 0, 0, 0x27, 0x9C],
              "opstrings"),
             [record(0x1000, 4, [("lui", ["gp", "0x2"])], [0x3C, 0x1C, 0x00, 0x02], 0, 0, 0,
                     MIPS32),
              record(0x1004, 4, [(".word", ["0xfc000000"])], [0xFC, 0, 0, 0], 0, 0,
                     NOT_INSTRUCTION, MIPS32),
              record(0x1008, 4, [("Partial instruction found", [])], [0x27, 0x9C], 0, 0,
                     NOT_INSTRUCTION, MIPS32)]),
            ((0x1000, None, "mips32", "o32", [0, 0, 0, 0], "opstrings"),
             record(0x1000, 4, [("nop", [])], [0, 0, 0, 0], 0, 0, 0, MIPS32)),
        ]
        tiny = self.connect()
        for arguments, expected in cases:
            self.assertEqual(typed(tiny.Disassemble(*arguments)), expected, arguments[:3])
        # Through the probe, where kuseg is not mapped.
        tiny.Stop()
        try:
            self.assertEqual(typed(tiny.Disassemble(0, 2, "mips32")),
                             [record(0, 4, [(READ_ERROR, [])], [], 0, 0, NOT_INSTRUCTION, MIPS32),
                              record(4, 4, [(READ_ERROR, [])], [], 0, 0, NOT_INSTRUCTION,
                                     MIPS32)])
        finally:
            tiny.Run()

    def test_a_listing_of_many_different_texts_lists_as_objdump_lists_it(self):
        # addiu and lui over every 16-bit immediate in steps: far more texts than the listing
        # keeps objects of at once.
        words = [w for i in range(0, 0x10000, 5) for w in (0x25080000 | i, 0x3C090000 | i)]
        code = b"".join(w.to_bytes(4, "big") for w in words)
        with tempfile.TemporaryDirectory() as scratch:
            raw = os.path.join(scratch, "code.bin")
            with open(raw, "wb") as f:
                f.write(code)
            listing = subprocess.run(
                ["mips-linux-gnu-objdump", "-D", "-b", "binary", "-m", "mips:isa32", "-EB", raw],
                check=True, stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
        rows = [line.split("\t", 2)[2] for line in listing.splitlines()
                if line.count("\t") >= 2 and line.split(":")[0].strip().isalnum()]
        self.assertEqual(len(rows), len(words))
        records = self.connect().Disassemble(0, -1, "mips32", "o32", list(code))
        self.assertEqual(len(records), len(words))
        for i, (listed, text) in enumerate(zip(records, rows)):
            self.assertEqual(normalised(record_text(listed)), normalised(text), hex(4 * i))
            self.assertEqual(typed(listed[:2]), [("int", 4 * i), ("int", 4)])


if __name__ == "__main__":
    unittest.main()

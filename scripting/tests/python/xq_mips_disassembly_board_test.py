"""XQ.DisassembleRaw on the MIPS threads of the simulated board that XQ-sim serves: the demo
program on the MIPS32 core in both byte orders and on the MIPS64 release 6 core, and the ABI
programs (o32 on the MIPS32 core, o32r6, n32 and n64 on the MIPS64 core), each loaded so that
the thread names registers in the program's ABI. Every function lists as the MIPS objdump -d
lists it, with each branch and jump target given as the symbol objdump names (checked against
the target's own symbols); code the front end cannot decode lists as ".word"."""
import re
import subprocess
import unittest

import XQscript
from program_environment import program_environment
from xq_program_abi_board_test import abi_program
from xq_sim_fixture import EachBoard, core_address, halted_core, program64_elf, program_elf
from xqtiny_disasm_test import normalised, record_text

DOWNLOAD_AND_SYMBOLS = 0x3
SYMBOLS_ONLY = 0x2
# (core, program file as a function of the suffix, how it is loaded).
PROGRAMS = (
    ("mips32", "demo", lambda suffix: program_elf("demo", ENDIANS[suffix]), SYMBOLS_ONLY),
    ("mips64", "demo64", lambda suffix: program64_elf("demo", ENDIANS[suffix]), SYMBOLS_ONLY),
    ("mips32", "o32", lambda suffix: abi_program("o32", suffix), DOWNLOAD_AND_SYMBOLS),
    ("mips64", "o32r6", lambda suffix: abi_program("o32r6", suffix), DOWNLOAD_AND_SYMBOLS),
    ("mips64", "n32", lambda suffix: abi_program("n32", suffix), DOWNLOAD_AND_SYMBOLS),
    ("mips64", "n64", lambda suffix: abi_program("n64", suffix), DOWNLOAD_AND_SYMBOLS),
)
ENDIANS = {"be": "big", "le": "little"}


def objdump_functions(elf):
    """{function name: (start address, [(address, hex word, text)])} of the program's .text as
    objdump -d lists it."""
    listing = subprocess.run(["mips-linux-gnu-objdump", "-d", "-z", "-j", ".text", elf],
                             check=True, stdout=subprocess.PIPE, text=True,
                             env=program_environment()).stdout
    functions = {}
    rows = None
    for line in listing.splitlines():
        header = re.match(r"^([0-9a-f]+) <([^>]+)>:$", line)
        if header:
            rows = []
            functions[header.group(2)] = (int(header.group(1), 16), rows)
            continue
        m = re.match(r"^ *([0-9a-f]+):\t([0-9a-f]+) \t(.*)$", line)
        if m and rows is not None:
            rows.append((int(m.group(1), 16), m.group(2), m.group(3)))
    return functions


SYMBOLIC = re.compile(r"([0-9a-f]+) <([^>+]+)(\+0x[0-9a-f]+)?>")


def symbolic_targets(text):
    """objdump's "address <symbol+offset>" operands: [(address, symbol, offset)]."""
    return [(int(m.group(1), 16), m.group(2), int(m.group(3)[1:], 16) if m.group(3) else 0)
            for m in SYMBOLIC.finditer(text)]


def named(symbol, offset):
    """Whether the target names the address by the symbol: one exactly there that is not an
    assembler's local label (".L...")."""
    return offset == 0 and not symbol.startswith(".L")


def as_listed(text):
    """objdump's text with each "address <symbol+offset>" as the target gives it: the name of a
    symbol exactly there, else the address as the 64-bit thread sees it (a 32-bit program's
    sign-extended)."""
    def replace(m):
        address = int(m.group(1), 16)
        offset = int(m.group(3)[1:], 16) if m.group(3) else 0
        if named(m.group(2), offset):
            return m.group(2)
        return "0x%x" % (core_address(address) if address < 1 << 32 else address)
    return SYMBOLIC.sub(replace, text)


def thread_address(address):
    return core_address(address) if address < 1 << 32 else address


def same_address(a, b):
    """Addresses of a 32-bit program compare in their 32 bits (the 64-bit thread sign-extends
    them); 64-bit ones in full."""
    return (a - b) % (1 << 64) == 0 or ((a - b) & 0xFFFFFFFF == 0 and a >> 32 in (0, 0xFFFFFFFF)
                                        and b >> 32 in (0, 0xFFFFFFFF))


class MipsDisassemblyBoardTest(EachBoard, unittest.TestCase):
    board_variants = tuple({"core": core, "endian": endian}
                           for core in ("mips32", "mips64") for endian in ("big", "little"))

    def board(self, core, endian):
        return next(b for b in self.boards if b.core == core and b.endian == endian)

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def test_every_function_lists_as_objdump_lists_it(self):
        for core, name, elf_of, flags in PROGRAMS:
            for suffix, endian in ENDIANS.items():
                with self.subTest(core=core, program=name, endian=endian):
                    halted_core(self.xq, self.board(core, endian).identifier)
                    try:
                        self.check_functions(elf_of(suffix), flags)
                    finally:
                        self.xq.Disconnect()

    def check_functions(self, elf, flags):
        functions = objdump_functions(elf)
        self.assertTrue(functions)
        self.xq.LoadProgramFileEx(elf, False, flags)
        branches = 0
        for function, (start, rows) in functions.items():
            # The threads are 64-bit: a 32-bit program's addresses sign-extended.
            records = self.xq.DisassembleRaw(thread_address(start), len(rows))
            self.assertEqual([(r[0], r[1]) for r in records],
                             [(thread_address(row[0]), 4) for row in rows], function)
            for record, (address, word, text) in zip(records, rows):
                what = (function, hex(address), text)
                self.assertEqual(record[3], int(word, 16), what)
                self.assertEqual(normalised(record_text(record)), normalised(as_listed(text)),
                                 what)
                for target, symbol, offset in symbolic_targets(text):
                    branches += 1
                    # The symbol objdump names is the target's symbol there.
                    if named(symbol, offset):
                        self.assertEqual(self.xq.LookUpSymbol(thread_address(target)), symbol,
                                         what)
        self.assertGreater(branches, 0)

    def test_undecodable_and_misaligned_code_lists_as_words(self):
        # A word that is no instruction (objdump: ".word" in MIPS64 code too), and a walk that starts two bytes into an instruction: the
        # bytes up to the next instruction are one ".word".
        board = self.board("mips32", "big")
        halted_core(self.xq, board.identifier)
        start, rows = objdump_functions(board.elf)["main"]
        self.xq.LoadProgramFileEx(board.elf, False, SYMBOLS_ONLY)
        scratch = rows[-1][0] + 0x1000
        scratch = thread_address(scratch)
        saved = self.xq.ReadMemoryBlock(scratch, 2, 4)
        try:
            self.xq.WriteMemory(scratch, 2, 4, [0xEC000000, 0x03E00008])
            records = self.xq.DisassembleRaw(scratch, 2)
            self.assertEqual([(record_text(r), r[1]) for r in records],
                             [(".word 0xec000000", 4), ("jr ra", 4)])
            records = self.xq.DisassembleRaw(scratch + 2, 2)
            self.assertEqual([(r[0] & 0xFFFFFFFF, record_text(r), r[1]) for r in records],
                             [((scratch + 2) & 0xFFFFFFFF, ".word 0x0", 2),
                              ((scratch + 4) & 0xFFFFFFFF, "jr ra", 4)])
        finally:
            self.xq.WriteMemory(scratch, 2, 4, saved)


if __name__ == "__main__":
    unittest.main()

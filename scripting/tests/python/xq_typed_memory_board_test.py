"""XQ's one-value memory reads and writes from python3 over XQ-sim serving the simulated board,
in both byte orders: each width read from the program's image equals objdump's dump of its ELF
unpacked by struct, each width written reads back through a raw block as struct packs it, a
byte write narrows a wider value as the argument conversion gives it, and a float write of a
text takes the number or evaluates the expression on the target."""
import struct
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from xq_memory_board_test import SCRATCH, facade_program
from xq_sim_fixture import SimulatedBoard, elf_symbols

# Read operation, struct code.
READS = (("ReadByte", "B"), ("ReadWord", "H"), ("ReadLong", "I"), ("ReadQuad", "Q"),
         ("ReadFloat", "f"), ("ReadDouble", "d"))


def objdump_bytes(elf, section):
    """The section's bytes by address, from objdump -s of the file."""
    listing = subprocess.run(["mips-linux-gnu-objdump", "-s", "-j", section, elf], check=True,
                             stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    memory = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(line) < 2 or line[0] != " " or not fields:
            continue
        try:
            address = int(fields[0], 16)
        except ValueError:
            continue
        # At most four groups of hex digits follow the address, then the text column.
        data = b""
        for group in line[1 + len(fields[0]):1 + len(fields[0]) + 36].split():
            data += bytes.fromhex(group)
        for i, byte in enumerate(data):
            memory[address + i] = byte
    return memory


class XQTypedMemoryBoardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.boards = []
        cls.programs = tempfile.TemporaryDirectory()
        try:
            for endian in ("big", "little"):
                board = SimulatedBoard(endian=endian)
                board.elf = facade_program(endian, cls.programs.name)
                cls.boards.append(board.start())
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for board in cls.boards:
            board.stop()
        cls.programs.cleanup()

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.targets = {}
        for board in self.boards:
            self.xq.EnableAllMemory(board.identifier)
            self.targets[board.endian] = self.xq.AddTarget(board.identifier)[0]

    def tearDown(self):
        self.xq.Disconnect()
        for board in self.boards:
            self.xq.RemoveTarget(board.identifier)

    def each_board(self, check):
        for board in self.boards:
            with self.subTest(endian=board.endian):
                self.xq.SelectTarget(self.targets[board.endian])
                check(board, ">" if board.endian == "big" else "<")

    def test_reads_of_each_width_equal_the_objdump_of_the_image(self):
        def check(board, order):
            memory = objdump_bytes(board.elf, ".data")
            table = elf_symbols(board.elf)["facade_table"][0]
            for name, form in READS:
                size = struct.calcsize(form)
                for offset in (0, 8, 16, 120 - size + 8):
                    at = table + offset
                    expected = struct.unpack(order + form,
                                             bytes(memory[at + i] for i in range(size)))[0]
                    with self.subTest(read=name, offset=offset):
                        self.assertEqual(getattr(self.xq, name)(at), expected)
        self.each_board(check)

    def test_writes_of_each_width_read_back_as_struct_packs_them(self):
        # Operation, struct code, values written (as scripts give them), value stored.
        table = (("WriteByte", "B", ((0, 0), (0x7F, 0x7F), (0xFF, 0xFF), ("0x5a", 0x5A))),
                 ("WriteWord", "H", ((0x8001, 0x8001), (0xFFFF, 0xFFFF), ("1000", 1000))),
                 ("WriteLong", "I", ((0xDEADBEEF, 0xDEADBEEF), (0xFFFFFFFF, 0xFFFFFFFF),
                                     ("0x12345678", 0x12345678), ("7*6", 42))),
                 ("WriteQuad", "Q", (((1 << 64) - 1, (1 << 64) - 1),
                                     (0x0123456789ABCDEF, 0x0123456789ABCDEF))),
                 ("WriteFloat", "f", ((0.75, 0.75), (-2.0 ** 100, -2.0 ** 100), (3, 3.0))),
                 ("WriteDouble", "d", ((-6.5, -6.5), (1e300, 1e300), (0.1, 0.1))))

        def check(board, order):
            xq = self.xq
            at = SCRATCH + 0x200
            for name, form, values in table:
                read = getattr(xq, name.replace("Write", "Read"))
                for given, stored in values:
                    with self.subTest(write=name, value=given):
                        xq.WriteMemory(at, 8, 0, b"\xEE" * 8)
                        getattr(xq, name)(at, given)
                        size = struct.calcsize(form)
                        self.assertEqual(xq.ReadMemoryBlock(at, 8, 0),
                                         struct.pack(order + form, stored) + b"\xEE" * (8 - size))
                        self.assertEqual(read(at), stored)
        self.each_board(check)

    def test_a_byte_write_narrows_what_the_argument_conversion_gives(self):
        # A wider value keeps its low 8 bits, however it is given.
        cases = ((0x1234, 0x34), (-1, 0xFF), (0x1FF, 0xFF), (1 << 40 | 0xA5, 0xA5),
                 ("300", 0x2C), ("0x1FF", 0xFF), ("0x100 + 5", 0x05), (300.0, 0x2C))

        def check(board, order):
            xq = self.xq
            at = SCRATCH + 0x300
            for given, stored in cases:
                with self.subTest(value=given):
                    xq.WriteMemory(at, 2, 0, b"\xEE\xEE")
                    xq.WriteByte(at, given)
                    self.assertEqual(xq.ReadMemoryBlock(at, 2, 0), bytes([stored, 0xEE]))
                    self.assertEqual(xq.ReadByte(at), stored)
            # A float is converted as a 32-bit argument: one past the 32 bits is refused and
            # nothing is written.
            xq.WriteMemory(at, 2, 0, b"\xEE\xEE")
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                xq.WriteByte(at, 5e9)
            self.assertEqual(str(caught.exception), "Floating point value 5e+09 cannot be "
                             "converted to a 32-bit integer in parameter 'value'")
            self.assertEqual(xq.ReadMemoryBlock(at, 2, 0), b"\xEE\xEE")
        self.each_board(check)

    def test_a_float_write_of_text_takes_the_number_or_the_expression(self):
        cases = (("2.5", "f", 2.5), (" -0.125 ", "f", -0.125), ("1.0/8", "f", 0.125),
                 ("3*2", "f", 6.0), ("2.5", "d", 2.5), ("1.0/3", "d", 1.0 / 3))

        def check(board, order):
            xq = self.xq
            at = SCRATCH + 0x400
            for text, form, stored in cases:
                name = "WriteFloat" if form == "f" else "WriteDouble"
                with self.subTest(write=name, text=text):
                    xq.WriteMemory(at, 8, 0, b"\0" * 8)
                    getattr(xq, name)(at, text)
                    size = struct.calcsize(form)
                    self.assertEqual(xq.ReadMemoryBlock(at, size, 0),
                                     struct.pack(order + form, stored))
            # A text that is neither a number nor an expression is refused and writes nothing.
            xq.WriteMemory(at, 4, 0, b"\x11\x22\x33\x44")
            with self.assertRaises(XQscript.Error):
                xq.WriteFloat(at, "no_such_symbol_here")
            self.assertEqual(xq.ReadMemoryBlock(at, 4, 0), b"\x11\x22\x33\x44")
        self.each_board(check)


if __name__ == "__main__":
    unittest.main()

"""XQ's memory operations from python3 over XQ-sim serving the simulated board, in both byte
orders: blocks read from the program's image equal what the
MIPS objcopy extracts from its ELF, one value of each width read from it equals objdump's dump
unpacked by struct, every element type and scalar written and read back, a byte write narrowing a
wider value, a float write of text taking the number or the expression, C strings, the probe's
read-modify-write, fills and checks across the 32 KiB chunk edge, a copy between a big-endian and
a little-endian target, and the failure an unmapped address gives."""
import os
import struct
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import SimulatedBoard, elf_section, elf_symbols

# The board's RAM is 16 MiB from physical 0, seen through kseg0; the program's image is small.
RAM_END = 0x81000000
SCRATCH = 0x80800000
CHUNK = 0x8000
# Element type: struct code and size.
ELEMENTS = {1: "B", 2: "H", 4: "I", 8: "Q", -1: "b", -2: "h", -4: "i", -8: "q", 32: "f", 64: "d"}


SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "testing")


def facade_program(endian, directory):
    """The facade tests' board program (a table in .data, a text in .rodata), compiled here by
    the MIPS cross compiler of the byte order, as its build does."""
    compiler = "mips-linux-gnu-gcc" if endian == "big" else "mipsel-linux-gnu-gcc"
    programs = os.path.join(SOURCES, "mips_board", "programs")
    out = os.path.join(directory, "facade_board_%s.elf" % endian)
    subprocess.run([compiler, "-O2", "-march=mips32r2", "-msoft-float", "-nostdlib",
                    "-ffreestanding", "-fno-pic", "-mno-abicalls", "-G0", "-static",
                    "-Wl,-N,--build-id=none", "-Wl,-T," + os.path.join(programs, "board.ld"),
                    "-o", out, os.path.join(programs, "start.S"),
                    os.path.join(SOURCES, "facade_peer", "facade_board.c"), "-lgcc"], check=True,
                   env=program_environment())
    return out


def message_of(error):
    return str(error).split(" in parameter '")[0]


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


class XQMemoryBoardTest(unittest.TestCase):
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

    def test_image_blocks_equal_the_elf(self):
        def check(board, order):
            xq = self.xq
            address, rodata = elf_section(board.elf, ".rodata")
            self.assertEqual(xq.ReadMemoryBlock(address, len(rodata), 0), rodata)
            table_address, data = elf_section(board.elf, ".data")
            table = elf_symbols(board.elf)["facade_table"][0]
            offset = table - table_address
            words = list(struct.unpack(order + "32I", data[offset:offset + 128]))
            self.assertEqual(list(xq.ReadMemoryBlock(table, 32)), words)
            self.assertEqual(list(xq.ReadMemoryBlock(table, 32, 4)), words)
            self.assertEqual(xq.ReadLong(table + 4), words[1])
            self.assertEqual(list(xq.ReadMemoryBlock(table, 2, -4)),
                             list(struct.unpack(order + "2i", data[offset:offset + 8])))
            self.assertEqual(xq.ReadMemoryBlock(table, 0), [])
            banner = elf_symbols(board.elf)["facade_banner"][0]
            self.assertEqual(xq.ReadString(banner, 64), "facade board program")
            self.assertEqual(xq.ReadString(banner, 6), "facade")
        self.each_board(check)

    def test_element_types_and_scalars_round_trip(self):
        def check(board, order):
            xq = self.xq
            for code, form in ELEMENTS.items():
                size = struct.calcsize(form)
                values = {"B": [0, 0x7F, 0xFF], "H": [1, 0x8001, 0xFFFF],
                          "I": [2, 0x80000001, 0xFFFFFFFF], "Q": [3, 1 << 63, (1 << 64) - 1],
                          "b": [-128, -1, 127], "h": [-32768, -2, 32767],
                          "i": [-(1 << 31), -3, (1 << 31) - 1], "q": [-(1 << 63), -4, 5],
                          "f": [1.5, -0.25, 2.0 ** 100], "d": [2.5, -1e300, 0.1]}[form]
                at = SCRATCH + 0x100 * (code & 0xFF)
                # A fourth element is ignored: only the count is written.
                self.assertEqual(xq.WriteMemory(at, 3, code, values + values[:1]), 3)
                self.assertEqual(list(xq.ReadMemoryBlock(at, 3, code)), values, form)
                # The raw bytes are in the target's order.
                self.assertEqual(xq.ReadMemoryBlock(at, 3 * size, 0),
                                 struct.pack(order + "3" + form, *values), form)
            # Bytes arrive as bytes, bytearray or lists.
            for data in (b"\x01\x02\x03", bytearray(b"\x01\x02\x03"), [1, 2, 3]):
                xq.WriteMemory(SCRATCH, 3, 0, data)
                self.assertEqual(xq.ReadMemoryBlock(SCRATCH, 3, 0), b"\x01\x02\x03")
            scalars = ((xq.WriteByte, xq.ReadByte, "B", 0xA5), (xq.WriteWord, xq.ReadWord, "H",
                                                                0xBEEF),
                       (xq.WriteLong, xq.ReadLong, "I", 0xDEADBEEF),
                       (xq.WriteQuad, xq.ReadQuad, "Q", 0x0123456789ABCDEF),
                       (xq.WriteFloat, xq.ReadFloat, "f", 0.75),
                       (xq.WriteDouble, xq.ReadDouble, "d", -6.5))
            for write, read, form, value in scalars:
                write(SCRATCH + 0x40, value)
                self.assertEqual(read(SCRATCH + 0x40), value, form)
                self.assertEqual(xq.ReadMemoryBlock(SCRATCH + 0x40, struct.calcsize(form), 0),
                                 struct.pack(order + form, value), form)
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                xq.WriteMemory(SCRATCH, 4, 2, [1, 2, 3])
            self.assertEqual(message_of(caught.exception),
                             "Buffer of 3 elements < element count of 4")
        self.each_board(check)

    def test_counts_and_values_as_text_or_floats_must_fit(self):
        # A count or a word given as a plain number text is read whole; a float, or a text read
        # as one, without a value of the word's width is refused, naming the parameter where
        # it has one, and writes nothing.
        def check(board, order):
            xq = self.xq
            at = SCRATCH + 0x800
            xq.WriteMemory(at, 2, 4, [0x11111111, 0x22222222])
            self.assertEqual(list(xq.ReadMemoryBlock(at, "2", 4)), [0x11111111, 0x22222222])
            self.assertEqual(list(xq.ReadMemoryBlock(at, " 2.0 ", 4)), [0x11111111, 0x22222222])
            for count, text in (("5e9", "Conversion to unsigned integer : 5e+09 is outside the "
                                        "32-bit range in parameter 'count'"),
                                (2.0 ** 32, "Floating point value 4.29497e+09 cannot be "
                                            "converted to a 32-bit integer in parameter "
                                            "'count'")):
                with self.subTest(count=count):
                    with self.assertRaises(XQscript.InvalidArgError) as caught:
                        xq.ReadMemoryBlock(at, count, 4)
                    self.assertEqual(str(caught.exception), text)
            for words, text in (([5e9, 1], "Conversion to unsigned integer : 5e+09 is outside the "
                                           "32-bit range in parameter 'data'"),
                                (["7 +", 1], "Conversion to unsigned integer : Failed to convert "
                                             "from '7 +' in parameter 'data'")):
                with self.subTest(words=words):
                    with self.assertRaises(XQscript.InvalidArgError) as caught:
                        xq.WriteMemory(at, 2, 4, words)
                    self.assertEqual(str(caught.exception), text)
                    self.assertEqual(list(xq.ReadMemoryBlock(at, 2, 4)), [0x11111111, 0x22222222])
            self.assertEqual(xq.WriteMemory(at, 2, 4, ["0x33333333", 4294967295.0]), 2)
            self.assertEqual(list(xq.ReadMemoryBlock(at, 2, 4)), [0x33333333, 0xFFFFFFFF])
        self.each_board(check)

    def test_strings(self):
        def check(board, order):
            xq = self.xq
            self.assertTrue(xq.WriteString(SCRATCH, "written text"))
            self.assertEqual(xq.ReadString(SCRATCH, 64), "written text")
            self.assertEqual(xq.ReadMemoryBlock(SCRATCH + 12, 1, 0), b"\0")
            # Bytes that are no UTF-8 survive as the value layer decodes native strings.
            xq.WriteMemory(SCRATCH, 6, 0, b"ab\xffcd\0")
            self.assertEqual(xq.ReadString(SCRATCH, 6).encode("utf-8", "surrogateescape"),
                             b"ab\xffcd")
            xq.MemoryFill(SCRATCH, 1, 4097, 0x41)
            self.assertEqual(xq.ReadString(SCRATCH, 4096), "A" * 4096)
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                xq.ReadString(SCRATCH, 4097)
            self.assertEqual(message_of(caught.exception), "4097 is not in the range [0, 4097)")
            with self.assertRaises(XQscript.Error) as caught:
                xq.ReadString(SCRATCH, 0)
            self.assertEqual(str(caught.exception), "Cannot read block of zero length")
        self.each_board(check)

    def test_read_modify_write(self):
        def check(board, order):
            xq = self.xq
            at = SCRATCH + 0x200
            xq.WriteMemory(at, 4, 4, [0x0F0F0F0F, 0x11111111, 0x22222222, 0x33333333])
            xq.ReadModWrite(at, 0xF0, 0xFF)
            self.assertEqual(xq.ReadLong(at), 0x0F0F0FF0)
            xq.ReadModWrite(at, 0x10, 0xFFFFFFFF, "+")
            self.assertEqual(xq.ReadLong(at), 0x0F0F1000)
            xq.ReadModWrite(at, 1, 0xFFFFFFFF, "-")
            self.assertEqual(xq.ReadLong(at), 0x0F0F0FFF)
            xq.ReadModWriteAtomic(at, 0xFFFF0000, 0xFFFFFFFF, "^")
            self.assertEqual(xq.ReadLong(at), 0xF0F00FFF)
            # Without a mask the whole word is replaced.
            xq.ReadModWrite(at, 0x12345678)
            self.assertEqual(xq.ReadLong(at), 0x12345678)
            xq.ReadModWrite(at + 4, 0xAB000000, 0xFF000000, "=", 2)
            self.assertEqual(list(xq.ReadMemoryBlock(at, 4)),
                             [0x12345678, 0xAB111111, 0xAB222222, 0x33333333])
            with self.assertRaises(XQscript.InvalidArgError):
                xq.ReadModWrite(at, 1, 1, "x")
        self.each_board(check)

    def test_fills_and_checks_across_the_chunk_edge(self):
        def check(board, order):
            xq = self.xq
            self.assertTrue(xq.InitMemory(SCRATCH, 0x9000, 1, 0xFE, 1))
            self.assertEqual(xq.ReadMemoryBlock(SCRATCH + CHUNK - 2, 4, 0),
                             bytes([(0xFE + CHUNK - 2 + i) & 0xFF for i in range(4)]))
            self.assertEqual(xq.ReadMemoryBlock(SCRATCH + 0x9000 - 1, 1, 1), [(0xFE + 0x8FFF) & 0xFF])
            self.assertTrue(xq.CheckMemory(SCRATCH, 1, 0x9000, 0xFE, 1))
            xq.WriteByte(SCRATCH + CHUNK + 1, 0)
            self.assertFalse(xq.CheckMemory(SCRATCH, 1, 0x9000, 0xFE, 1))
            self.assertTrue(xq.CheckMemory(SCRATCH, 1, CHUNK, 0xFE, 1))
            # Words: 8192 to a chunk; the sequence goes on in the next chunk.
            self.assertTrue(xq.InitMemory(SCRATCH, 4, 8200, 0xFFFFFFF0, 0x10))
            self.assertEqual(list(xq.ReadMemoryBlock(SCRATCH + CHUNK - 4, 2)),
                             [(0xFFFFFFF0 + 0x10 * 8191) & 0xFFFFFFFF, (0xFFFFFFF0 + 0x10 * 8192)
                              & 0xFFFFFFFF])
            self.assertTrue(xq.CheckMemory(SCRATCH, 8200, 4, 0xFFFFFFF0, 0x10))
            self.assertTrue(xq.MemoryFill(SCRATCH, 8, 4097, 0x0102030405060708))
            self.assertTrue(xq.CheckMemory(SCRATCH, 8, 4097, 0x0102030405060708, 0))
            self.assertEqual(xq.ReadMemoryBlock(SCRATCH + CHUNK, 8, 0),
                             struct.pack(order + "Q", 0x0102030405060708))
        self.each_board(check)

    def test_copy_between_byte_orders(self):
        xq = self.xq
        big, little = self.targets["big"], self.targets["little"]
        xq.SelectTarget(big)
        values = list(range(0x01020300, 0x01020300 + 64))
        xq.WriteMemory(SCRATCH, 64, 4, values)
        self.assertTrue(xq.CopyData(big, SCRATCH, 4, 64, little, SCRATCH + 0x1000))
        xq.SelectTarget(little)
        self.assertEqual(list(xq.ReadMemoryBlock(SCRATCH + 0x1000, 64)), values)
        with self.assertRaises(XQscript.InvalidArgError) as caught:
            xq.CopyData(big, SCRATCH, 4, 0x4001, little, SCRATCH)
        self.assertEqual(message_of(caught.exception), "Block size too large (max = 64K)")

    def test_unmapped_addresses(self):
        def check(board, order):
            xq = self.xq
            with self.assertRaises(XQscript.Error) as caught:
                xq.ReadLong(RAM_END)
            # The board's cores have 64-bit addressing: addresses print with 16 digits.
            self.assertEqual(str(caught.exception),
                             "Unable to read from address 0x0000000081000000[MemoryType:0] :\n"
                             "Failed - comms returned failure")
            with self.assertRaises(XQscript.Error) as caught:
                xq.WriteMemory(RAM_END - 4, 2, 4, [1, 2])
            self.assertTrue(str(caught.exception).startswith(
                "Unable to write to address 0x0000000080fffffc[MemoryType:0] :\n"),
                caught.exception)
            with self.assertRaises(XQscript.Error):
                xq.CheckMemory(RAM_END - 4, 4, 2, 0, 0)
            # Readable bytes have attribute 3; the thread's map, opened whole by
            # EnableAllMemory, gives its attributes too: readable and writable.
            data, attributes = xq.ReadMemoryWithAttributes(RAM_END - 4, 2, 2, None)
            self.assertEqual(attributes, [3, 3, 3, 3])
            self.assertEqual(xq.ReadMemoryAttributes(RAM_END - 4, 4, None), [3, 3, 3, 3])
        self.each_board(check)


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

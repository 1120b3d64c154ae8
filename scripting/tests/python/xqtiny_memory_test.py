"""XQtiny's memory methods from Python, against XQ-sim serving the simulated MIPS board in both
byte orders: every method and element size at the edges of the board's RAM, the pattern test on
RAM the program does not use, read-modify-write by the probe, and binary files saved, loaded and
checked against target memory. What memory must hold comes from the demo program's ELF (read with
the MIPS binutils) and from what the program computes."""
import os
import random
import struct
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import RAW_DATA_REFUSED, EachByteOrder, elf_symbols

# The board's RAM: 16 MiB from physical 0, seen through kseg0.
RAM_START = 0x80000000
RAM_END = 0x81000000
# Far above the program's image (checked against the ELF): free for the tests to write.
SCRATCH = 0x80800000
LENGTH_REFUSED = "Invalid Length, Max = 16MB"
FORMATS = {1: "B", 2: "H", 4: "I", 8: "Q"}


def message_of(error):
    return str(error).split(" in parameter '")[0]


def section_bytes(elf, section):
    """A section's contents as the MIPS objcopy extracts them."""
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "section.bin")
        subprocess.run(["mips-linux-gnu-objcopy", "-O", "binary", "--only-section=" + section,
                        elf, out], check=True, env=program_environment())
        with open(out, "rb") as f:
            return f.read()


def section_address(elf, section):
    listing = subprocess.run(["mips-linux-gnu-readelf", "-SW", elf], check=True,
                             stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    for line in listing.splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 3 and fields[1] == section:
            return int(fields[3], 16)
    raise LookupError(section)


def program_code(board):
    """The address and the bytes of the board program's code."""
    return section_address(board.elf, ".text"), section_bytes(board.elf, ".text")


def as_bytes(block):
    """ReadMemoryBlock's raw bytes (ElementSize 0), checked to be bytes."""
    if not isinstance(block, bytes):
        raise AssertionError("raw memory as %s, not bytes" % type(block).__name__)
    return block


def sequential(n, size):
    return [i % (1 << (8 * size)) for i in range(n)]


def pseudo_random(n, size):
    state, out = 0xFFFFFFFF, []
    for _ in range(n):
        state = (((state ^ 0x57) << 1) + 1 if state & 0x80000000 else state << 1) & 0xFFFFFFFF
        out.append(state & ((1 << (8 * size)) - 1) if size < 8 else state)
    return out


def struct_order(board):
    """The struct byte-order mark of the board's cores."""
    return ">" if board.endian == "big" else "<"


class MemoryTest(EachByteOrder, unittest.TestCase):
    """Each test runs against a board of each byte order."""

    def assertRefused(self, error_class, text, call, *arguments):
        with self.assertRaises(error_class) as raised:
            call(*arguments)
        self.assertEqual(message_of(raised.exception), text, arguments)

    def test_the_scratch_area_lies_above_the_program(self):
        def check(tiny, board):
            top = elf_symbols(board.elf)["_stack_top"][0] & 0xFFFFFFFF
            self.assertLess(top + 4, SCRATCH)
        self.on_each_board(check)

    def test_code_reads_as_the_elf_holds_it_in_every_element_size(self):
        def check(tiny, board):
            order = struct_order(board)
            start, code = program_code(board)
            self.assertEqual(elf_symbols(board.elf)["_start"][0] & 0xFFFFFFFF, start)
            # A 32-bit core drops the upper half of an address.
            start_64 = start | 0xFFFFFFFF00000000
            self.assertEqual(as_bytes(tiny.ReadMemoryBlock(start_64, len(code), 0)), code)
            for size, mark in FORMATS.items():
                n = len(code) // size
                expected = list(struct.unpack(order + mark * n, code[:n * size]))
                self.assertEqual(list(tiny.ReadMemoryBlock(start, n, size)), expected, size)
                self.assertEqual(tiny.ReadMemory(start_64, size), expected[0], size)
                self.assertTrue(tiny.CheckMemory(start + size, expected[1], size), size)
            self.assertEqual(tiny.ReadMemory(start), struct.unpack(order + "I", code[:4])[0])
            self.assertEqual(list(tiny.ReadMemoryBlock(start, 0)), [])
            self.assertEqual(tiny.ReadMemoryBlock(start, 0, 0), b"")
        self.on_each_board(check)

    def test_the_programs_ring_buffer_holds_what_it_computes(self):
        def check(tiny, board):
            symbols = elf_symbols(board.elf)
            address, size = symbols["demo_buffer"]
            entries = list(tiny.ReadMemoryBlock(address, size // 4, 4))
            written = [(k, e) for k, e in enumerate(entries) if e != 0]
            self.assertTrue(written)
            for k, entry in written:
                # demo_buffer[round % 64] = round * 3 + 1
                self.assertEqual((entry - 1) % 3, 0, (k, entry))
                self.assertEqual((entry - 1) // 3 % 64, k, (k, entry))
        self.on_each_board(check)

    def test_every_method_and_size_works_at_the_edges_of_ram(self):
        def check(tiny, board):
            order = struct_order(board)
            for size, mark in FORMATS.items():
                top = 1 << (8 * size)
                for at in (RAM_START, RAM_END - size, RAM_END - 2 * size):
                    value = (0x8877665544332211 + at) % top
                    tiny.WriteMemory(at, value, size)
                    self.assertEqual(tiny.ReadMemory(at, size), value, (size, hex(at)))
                    raw = struct.pack(order + mark, value)
                    self.assertEqual(as_bytes(tiny.ReadMemoryBlock(at, size, 0)), raw)
                    self.assertTrue(tiny.CheckMemory(at, value, size))
                    self.assertFalse(tiny.CheckMemory(at, value ^ 1, size))
                    self.assertTrue(tiny.PollMemory(at, value, size))
                # A block that ends exactly at the top of RAM.
                n = 16 // size
                values = [(0x0123456789ABCDEF * (i + 1)) % top for i in range(n)]
                self.assertEqual(tiny.WriteMemoryBlock(RAM_END - 16, n, size, values), n)
                self.assertEqual(list(tiny.ReadMemoryBlock(RAM_END - 16, n, size)), values)
                self.assertEqual(as_bytes(tiny.ReadMemoryBlock(RAM_END - 16, 16, 0)),
                                 struct.pack(order + mark * n, *values))
                self.assertTrue(tiny.FillMemory(RAM_END - 16, n, values[0], size))
                self.assertEqual(list(tiny.ReadMemoryBlock(RAM_END - 16, n, size)),
                                 [values[0]] * n)
                # One element past the top of RAM is refused, and nothing below it is lost.
                for call, arguments in ((tiny.ReadMemory, (RAM_END, size)),
                                        (tiny.ReadMemoryBlock, (RAM_END - size, 2, size)),
                                        (tiny.WriteMemory, (RAM_END, 0, size))):
                    with self.assertRaises(XQscript.Error, msg=(call.__name__, size)):
                        call(*arguments)
                self.assertEqual(list(tiny.ReadMemoryBlock(RAM_END - 16, n, size)),
                                 [values[0]] * n)
            # Element size 0 writes raw bytes; a text is no raw data and writes nothing.
            tiny.WriteMemoryBlock(RAM_END - 4, 4, 0, b"ABCD")
            self.assertEqual(tiny.ReadMemoryBlock(RAM_END - 4, 4, 0), b"ABCD")
            self.assertEqual(tiny.ReadMemory(RAM_END - 4, 1), 0x41)
            with self.assertRaises(XQscript.InvalidArgError) as raised:
                tiny.WriteMemoryBlock(RAM_END - 4, 4, 0, "WXYZ")
            self.assertEqual(str(raised.exception), RAW_DATA_REFUSED + " in parameter 'data'")
            self.assertEqual(tiny.ReadMemoryBlock(RAM_END - 4, 4, 0), b"ABCD")
        self.on_each_board(check)

    def test_values_are_cut_to_the_element_and_blocks_to_the_count(self):
        def check(tiny, board):
            tiny.FillMemory(SCRATCH, 8, 0, 4)
            tiny.WriteMemory(SCRATCH, 0x1FF, 1)
            self.assertEqual(tiny.ReadMemory(SCRATCH, 1), 0xFF)
            self.assertTrue(tiny.CheckMemory(SCRATCH, 0x1FF, 1))
            self.assertEqual(tiny.ReadMemory(SCRATCH + 1, 1), 0)
            # Three of five elements; the fourth keeps its contents.
            self.assertEqual(tiny.WriteMemoryBlock(SCRATCH + 4, 3, 2, [1, 2, 3, 4, 5]), 3)
            self.assertEqual(list(tiny.ReadMemoryBlock(SCRATCH + 4, 4, 2)), [1, 2, 3, 0])
            # A negative ASID sends none; an empty one the active ASID.
            self.assertEqual(list(tiny.ReadMemoryBlock(SCRATCH + 4, 2, 2, None, -1)), [1, 2])
            self.assertEqual(list(tiny.ReadMemoryBlock(SCRATCH + 4, 2, 2, None, None)), [1, 2])
        self.on_each_board(check)

    def test_polling_gives_up_when_no_bit_of_the_mask_shows(self):
        # The byte order plays no part: one board is enough for the long poll. The core is
        # stopped for it, so that each of its reads is one plain transaction rather than a
        # halt, a read and a resume of the running program.
        tiny = XQscript.XQtiny(self.boards[0].identifier)
        tiny.Stop()
        try:
            tiny.WriteMemory(SCRATCH, 0xFFFF0000)
            self.assertFalse(tiny.PollMemory(SCRATCH, 0x0000FFFF))
            self.assertTrue(tiny.PollMemory(SCRATCH, 0x00010000))
        finally:
            tiny.Run()

    def test_read_modify_write_by_the_probe(self):
        def check(tiny, board):
            cases = [
                # (start words, value, mask, operation, count, result, words after)
                ([5, 9], 3, 0xFFFFFFFF, "+,old_values,new_values", 1, [[5], [8]], [8, 9]),
                ([5, 9], 1, 0xFFFFFFFF, "-,new_values,old_values", 1, [[5], [4]], [4, 9]),
                ([5, 9], 1, 0xFFFFFFFF, "-,new_values", 2, [[], [4, 8]], [4, 8]),
                ([0xF0F0F0F0, 0], 0xFF, 0xFFFFFFFF, "^,old_values", 1, [[0xF0F0F0F0], []],
                 [0xF0F0F00F, 0]),
                ([0x12345678, 1], 0xAB00, 0xFF00, "", 1, [[], []], [0x1234AB78, 1]),
                ([0x12345678, 1], 7, 0xFFFFFFFF, ",new_values", 1, [[], [7]], [7, 1]),
                ([1, 2], 0, 0xFFFFFFFF, "=,restore,old_values", 2, [[1, 2], []], [1, 2]),
            ]
            for start, value, mask, operation, count, result, after in cases:
                for method in (tiny.ReadModWrite, tiny.ReadModWriteAtomic):
                    tiny.WriteMemoryBlock(SCRATCH, 2, 4, start)
                    got = method(SCRATCH, value, mask, operation, count)
                    self.assertEqual([list(got[0]), list(got[1])], result,
                                     (method.__name__, operation))
                    self.assertEqual(list(tiny.ReadMemoryBlock(SCRATCH, 2, 4)), after,
                                     (method.__name__, operation))
            tiny.WriteMemory(SCRATCH, 10)
            self.assertEqual([list(v) for v in tiny.ReadModWrite(SCRATCH, 1)], [[], []])
            self.assertEqual(tiny.ReadMemory(SCRATCH), 1)
            refusals = [
                ("|", 1, "Operation not supported : |"),
                # Only a whole word names an operation, not a piece of "=+^".
                ("+^", 1, "Operation not supported : +^"),
                ("=+,new_values", 1, "Operation not supported : =+,new_values"),
                ("add", 1, "Operation not supported : add"),
                ("^", 0, "ElementCount must be in range 1 <= x <= 0x10000 : 0x00000000"),
                ("^", 65537, "ElementCount must be in range 1 <= x <= 0x10000 : 0x00010001"),
            ]
            for operation, count, text in refusals:
                self.assertRefused(XQscript.InvalidArgError, text, tiny.ReadModWrite, SCRATCH,
                                   1, 0xFFFFFFFF, operation, count)
            self.assertEqual(tiny.ReadMemory(SCRATCH), 1)
        self.on_each_board(check)

    def test_read_modify_write_returns_more_than_two_words(self):
        # Both lists of three words: more than the reply's least payload of two words.
        def check(tiny, board):
            tiny.WriteMemoryBlock(SCRATCH, 3, 4, [1, 2, 3])
            got = tiny.ReadModWrite(SCRATCH, 1, 0xFFFFFFFF, "+,old_values,new_values", 3)
            self.assertEqual([list(got[0]), list(got[1])], [[1, 2, 3], [2, 3, 4]])
        for board in self.boards:
            check(XQscript.XQtiny(board.identifier), board)

    def test_the_pattern_test_leaves_its_pattern_in_scratch_ram(self):
        def check(tiny, board):
            order = struct_order(board)
            for size, mark in FORMATS.items():
                for randomised, pattern in ((False, sequential), (True, pseudo_random)):
                    length = 1200
                    tiny.TestMemory(SCRATCH, length, randomised, size)
                    n = length // size
                    expected = struct.pack(order + mark * n, *pattern(n, size))
                    self.assertEqual(as_bytes(tiny.ReadMemoryBlock(SCRATCH, length, 0)),
                                     expected, (size, randomised))
            # A length that ends inside an element is refused before anything is written.
            tiny.FillMemory(SCRATCH, 4, 0xEEEEEEEE)
            self.assertRefused(XQscript.InvalidArgError,
                               "Length 6 is not a multiple of ElementSize 4",
                               tiny.TestMemory, SCRATCH, 6, False)
            self.assertRefused(XQscript.InvalidArgError, LENGTH_REFUSED,
                               tiny.TestMemory, SCRATCH, 0x1000004, False)
            self.assertEqual(list(tiny.ReadMemoryBlock(SCRATCH, 4)), [0xEEEEEEEE] * 4)
            # The area ending at the top of RAM tests cleanly too.
            tiny.TestMemory(RAM_END - 256, 256, True, 8)
        self.on_each_board(check)

    def test_files_round_trip_byte_for_byte(self):
        def check(tiny, board):
            order = struct_order(board)
            start, code = program_code(board)
            with tempfile.TemporaryDirectory() as scratch:
                saved = os.path.join(scratch, "code.bin")
                for size, mark in FORMATS.items():
                    self.assertTrue(tiny.SaveBinaryFile(saved, start, len(code), size))
                    n = len(code) // size
                    with open(saved, "rb") as f:
                        # Elements are stored little-endian, whatever the target's order.
                        self.assertEqual(f.read(), struct.pack(
                            "<" + mark * n, *struct.unpack(order + mark * n, code)), size)
                    self.assertTrue(tiny.CheckFile(saved, start, 0xFFFFFFFF, size))
                # The defaults: words, and the whole file.
                self.assertTrue(tiny.SaveBinaryFile(saved, start, len(code)))
                self.assertTrue(tiny.CheckFile(saved, start))
                self.assertTrue(tiny.LoadBinaryFile(saved, start))
                # Five bytes in halfwords: three whole halfwords.
                tiny.SaveBinaryFile(saved, start, 5, 2)
                self.assertEqual(os.path.getsize(saved), 6)

                data = bytes(random.Random(7).randrange(256) for _ in range(10))
                loaded = os.path.join(scratch, "ten.bin")
                with open(loaded, "wb") as f:
                    f.write(data)
                for size, written in ((1, 10), (4, 8), (8, 8), (2, 10)):
                    tiny.FillMemory(SCRATCH, 4, 0xA5A5A5A5)
                    self.assertTrue(tiny.LoadBinaryFile(loaded, SCRATCH, 0xFFFFFFFF, size))
                    got = as_bytes(tiny.ReadMemoryBlock(SCRATCH, 16, 0))
                    n = written // size
                    expected = struct.pack(order + mark_of(size) * n,
                                           *struct.unpack("<" + mark_of(size) * n,
                                                          data[:written]))
                    self.assertEqual(got, expected + b"\xA5" * (16 - written), size)
                    self.assertTrue(tiny.CheckFile(loaded, SCRATCH, 0xFFFFFFFF, size), size)
                # One element different: false, not an error. A shorter Length compares less.
                tiny.LoadBinaryFile(loaded, SCRATCH, 0xFFFFFFFF, 1)
                tiny.WriteMemory(SCRATCH + 9, data[9] ^ 0xFF, 1)
                self.assertFalse(tiny.CheckFile(loaded, SCRATCH, 0xFFFFFFFF, 1))
                self.assertTrue(tiny.CheckFile(loaded, SCRATCH, 9, 1))
                self.assertTrue(tiny.CheckFile(loaded, SCRATCH, 11, 4))
                tiny.LoadBinaryFile(loaded, SCRATCH, 4, 1)
                self.assertEqual(tiny.ReadMemory(SCRATCH + 9, 1), data[9] ^ 0xFF)
        self.on_each_board(check)

    def test_file_refusals(self):
        def check(tiny, board):
            with tempfile.TemporaryDirectory() as scratch:
                empty = os.path.join(scratch, "empty.bin")
                open(empty, "wb").close()
                missing = os.path.join(scratch, "sub", "..", "missing.bin")
                for call in (tiny.LoadBinaryFile, tiny.CheckFile):
                    self.assertRefused(XQscript.InvalidArgError, "Unable to open '%s'" % empty,
                                       call, empty, SCRATCH)
                    self.assertRefused(XQscript.InvalidArgError, "Unable to open '%s'" %
                                       os.path.join(scratch, "missing.bin"),
                                       call, missing, SCRATCH)
                never = os.path.join(scratch, "never.bin")
                self.assertRefused(XQscript.InvalidArgError, "Invalid ElementSize '5'",
                                   tiny.SaveBinaryFile, never, SCRATCH, 8, 5)
                self.assertRefused(XQscript.InvalidArgError, LENGTH_REFUSED,
                                   tiny.SaveBinaryFile, never, SCRATCH, 0x1000001, 1)
                self.assertFalse(os.path.exists(never))
                self.assertRefused(XQscript.Error, "Unable to create the file",
                                   tiny.SaveBinaryFile, os.path.join(scratch, "no", "f.bin"),
                                   SCRATCH, 8)
                # A read that fails leaves the file as it was.
                kept = os.path.join(scratch, "kept.bin")
                with open(kept, "wb") as f:
                    f.write(b"kept")
                with self.assertRaises(XQscript.Error):
                    tiny.SaveBinaryFile(kept, RAM_END - 4, 8)
                with open(kept, "rb") as f:
                    self.assertEqual(f.read(), b"kept")
        self.on_each_board(check)

    def test_arguments_are_refused_before_anything_is_sent(self):
        def check(tiny, board):
            tiny.WriteMemory(SCRATCH, 0x5A5A5A5A)
            refusals = [
                (tiny.ReadMemory, (SCRATCH, 3), "Invalid ElementSize '3'"),
                (tiny.WriteMemory, (SCRATCH, 0, 16), "Invalid ElementSize '16'"),
                (tiny.CheckMemory, (SCRATCH, 0, 0), "Invalid ElementSize '0'"),
                (tiny.PollMemory, (SCRATCH, 1, -1), "Invalid ElementSize '-1'"),
                (tiny.FillMemory, (SCRATCH, 4, 0, 3), "Invalid ElementSize '3'"),
                (tiny.ReadMemoryBlock, (SCRATCH, 4, 5), "Invalid ElementSize '5'"),
                (tiny.WriteMemoryBlock, (SCRATCH, 1, 7, [0]), "Invalid ElementSize '7'"),
                (tiny.TestMemory, (SCRATCH, 8, False, 6), "Invalid ElementSize '6'"),
                (tiny.LoadBinaryFile, ("/nonexistent", SCRATCH, 8, 3), "Invalid ElementSize '3'"),
                # The count sizes the result: checked before anything is allocated.
                (tiny.ReadMemoryBlock, (SCRATCH, 0x1000001, 1), LENGTH_REFUSED),
                (tiny.ReadMemoryBlock, (SCRATCH, 0xFFFFFFFF, 8), LENGTH_REFUSED),
                (tiny.FillMemory, (SCRATCH, 0x1000001, 0, 1), LENGTH_REFUSED),
                (tiny.WriteMemoryBlock, (SCRATCH, 3, 4, [1, 2]),
                 "ElementCount is greater than the length of Data"),
            ]
            for call, arguments, text in refusals:
                self.assertRefused(XQscript.InvalidArgError, text, call, *arguments)
            self.assertEqual(tiny.ReadMemory(SCRATCH), 0x5A5A5A5A)
            unconfigured = XQscript.XQtiny("")
            self.assertRefused(XQscript.Error, "No XQ has been configured. Please use UseTarget",
                               unconfigured.ReadMemory, SCRATCH)
        self.on_each_board(check)


def mark_of(size):
    return FORMATS[size]


if __name__ == "__main__":
    unittest.main()

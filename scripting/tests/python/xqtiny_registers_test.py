"""XQtiny register access from Python, through XQ-sim serving the simulated MIPS board in both
byte orders. The board runs its registers program, which loads n * 0x01010101 into general
register n, 0xA5A5A5A5 into HI and 0x5A5A5A5A into LO and then loops at registers_loaded; the
checks come from that program, from its ELF (nm) and from the core's configuration words."""
import struct
import unittest

import XQscript
from xq_sim_fixture import SimulatedBoard, elf_symbols

HI = 0xA5A5A5A5
LO = 0x5A5A5A5A
# The board's core (a 24Kf): PRId, and Config0 of the big-endian core (the little-endian one
# differs in Config0.BE, bit 15).
PRID = 0x00019300
CONFIG0 = 0x80008482
CONFIG0_BE = 1 << 15
# The first floating-point register in the MIPS register numbering.
F0 = 32
MASK32 = 0xFFFFFFFF


def gpr(n):
    return n * 0x01010101


def single_bits(value):
    return struct.unpack(">I", struct.pack(">f", value))[0]


def message_of(error):
    return str(error).split(" in parameter '")[0]


class RegistersTest:
    """The tests of one byte order; a subclass names it."""

    endian = None

    @classmethod
    def setUpClass(cls):
        cls.board = SimulatedBoard(endian=cls.endian, program="registers").start()
        cls.symbols = elf_symbols(cls.board.elf)

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def setUp(self):
        # Every test starts from the program's values, with the core stopped in its loop.
        self.tiny = XQscript.XQtiny(self.board.identifier)
        self.tiny.Stop()
        self.tiny.WriteRegisters(list(range(1, 32)), [gpr(n) for n in range(1, 32)])

    def test_general_registers_hold_what_the_program_loaded(self):
        tiny = self.tiny
        by_number = list(tiny.ReadRegisters(list(range(1, 32))))
        self.assertEqual(by_number, [gpr(n) for n in range(1, 32)])
        # Names and numbers mixed, in request order; aliases name the same registers.
        self.assertEqual(list(tiny.ReadRegisters(["sp", 3, "r31", "hi", "lo", "zero"])),
                         [gpr(29), gpr(3), gpr(31), HI, LO, 0])
        self.assertEqual(tiny.ReadRegister("t0"), gpr(8))
        self.assertEqual(tiny.ReadRegister(17), gpr(17))

    def test_the_pc_is_in_the_programs_loop(self):
        loop, _ = self.symbols["registers_loaded"]
        # The loop is a branch to itself and its delay slot.
        self.assertIn(self.tiny.ReadRegister("pc"), (loop, loop + 4))
        self.assertEqual(self.tiny.GetState()[1], self.tiny.ReadRegister("pc"))

    def test_cp0_registers_describe_the_core(self):
        tiny = self.tiny
        config0 = CONFIG0 if self.endian == "big" else CONFIG0 & ~CONFIG0_BE
        self.assertEqual(list(tiny.ReadRegisters(["prid", "config"])), [PRID, config0])
        info = dict(tiny.CpuInfo())
        self.assertEqual(tiny.ReadRegister("prid"), info["prid"])

    def test_writes_reach_the_core_and_extra_values_are_ignored(self):
        tiny = self.tiny
        tiny.WriteRegister("t0", 0x12345678)
        tiny.WriteRegisters(["t1", 10], [0xCAFEF00D, MASK32, 0x11111111])
        self.assertEqual(list(tiny.ReadRegisters(["t0", "t1", "t2", "t3"])),
                         [0x12345678, 0xCAFEF00D, MASK32, gpr(11)])
        # A negative number is written as its two's complement.
        tiny.WriteRegister("t0", -2)
        self.assertEqual(tiny.ReadRegister("t0"), MASK32 - 1)

    def test_registers_without_values_are_refused_and_nothing_is_written(self):
        tiny = self.tiny
        with self.assertRaises(XQscript.InvalidArgError):
            tiny.WriteRegisters(["t0", "t1", "t2"], [1, 2])
        with self.assertRaises(XQscript.InvalidArgError):
            tiny.WriteRegisters(["t0", "t1"], [])
        self.assertEqual(list(tiny.ReadRegisters(["t0", "t1", "t2"])), [gpr(8), gpr(9), gpr(10)])

    def test_unknown_registers_are_refused(self):
        for register in ("no_such_register", ["t0", "nonsense"]):
            with self.subTest(register=register):
                with self.assertRaises(XQscript.Error):
                    self.tiny.ReadRegisters(register)
                with self.assertRaises(XQscript.Error):
                    self.tiny.WriteRegister(register, 1)

    def test_floating_point_registers_as_floats_and_raw(self):
        tiny = self.tiny
        info = dict(tiny.CpuInfo())
        self.assertIs(info["has_fpu"], True)
        tiny.WriteRegister("f2", 1.5)
        value = tiny.ReadRegister("f2")
        self.assertIsInstance(value, float)
        self.assertEqual(value, 1.5)
        self.assertEqual(list(tiny.ReadRegisters([F0 + 2], True)), [single_bits(1.5)])
        # Raw bits written, read back as the float they encode and as the same bits.
        pi_bits = single_bits(3.140625)
        tiny.WriteRegisters(["f4", "f5"], [pi_bits, single_bits(-0.25)], True)
        self.assertEqual(list(tiny.ReadRegisters(["f4", "f5"])), [3.140625, -0.25])
        self.assertEqual(list(tiny.ReadRegisters(["f4"], True)), [pi_bits])
        # Without Raw an integer given for a floating-point register is the number, not bits.
        tiny.WriteRegister("f6", 2)
        self.assertEqual(tiny.ReadRegister("f6"), 2.0)

    def test_read_modify_write(self):
        initial = 0x0F0F00F0
        # (operation, value, mask, [old, new] answered, register afterwards); None: no mask.
        cases = [
            ("=,old_values,new_values", 0x12345678, None, [initial, 0x12345678], 0x12345678),
            ("=,old_values,new_values", 0xAB, 0xFF, [initial, 0x0F0F00AB], 0x0F0F00AB),
            ("+,old_values,new_values", 0x20, 0xFF, [initial, 0x0F0F0010], 0x0F0F0010),
            ("-,old_values,new_values", 1, None, [initial, initial - 1], initial - 1),
            ("^,new_values", 0xFFFF, None, [None, 0x0F0FFF0F], 0x0F0FFF0F),
            ("+,old_values", 0x10, None, [initial, None], initial + 0x10),
            ("=", 7, None, [None, None], 7),
            # An empty operation text is a plain "=".
            ("", 9, 0xF, [None, None], 0x0F0F00F9),
            ("=,old_values,new_values,restore", 0x55, None, [initial, 0x55], initial),
        ]
        for operation, value, mask, answered, after in cases:
            with self.subTest(operation=operation, value=value, mask=mask):
                self.tiny.WriteRegister("t4", initial)
                if mask is None:
                    result = self.tiny.ReadModWriteRegister("t4", value, None, operation)
                else:
                    result = self.tiny.ReadModWriteRegister("t4", value, mask, operation)
                self.assertEqual(list(result), answered)
                self.assertEqual(self.tiny.ReadRegister("t4"), after)

    def test_read_modify_write_defaults_and_lists(self):
        tiny = self.tiny
        # Without Mask and Operation: every bit replaced, nothing answered.
        self.assertEqual(list(tiny.ReadModWriteRegister("t5", 0xDEADBEEF)), [None, None])
        self.assertEqual(tiny.ReadRegister("t5"), 0xDEADBEEF)
        old, new = tiny.ReadModWriteRegisters(["s0", "s1"], 0x100, MASK32,
                                              "+,old_values,new_values")
        self.assertEqual(list(old), [gpr(16), gpr(17)])
        self.assertEqual(list(new), [gpr(16) + 0x100, gpr(17) + 0x100])
        self.assertEqual(list(tiny.ReadRegisters(["s0", "s1"])), list(new))

    def test_unsupported_operations_are_refused_before_anything_changes(self):
        for operation in ("+^", "*", "old_values", " +"):
            with self.subTest(operation=operation):
                with self.assertRaises(XQscript.InvalidArgError) as raised:
                    self.tiny.ReadModWriteRegister("t6", 1, MASK32, operation)
                self.assertEqual(message_of(raised.exception),
                                 "Operation not supported : " + operation)
                self.assertEqual(self.tiny.ReadRegister("t6"), gpr(14))

    def test_register_blocks_by_name(self):
        # The board's cores have no MSA unit: XQ-sim serves the block's registers as zeros and
        # takes writes to them without keeping them, so this checks the forms that travel.
        tiny = self.tiny
        block = dict(tiny.ReadRegisters("!msa"))
        names = {entry[0] for entry in tiny.RegistersInfo()}
        self.assertIn("w31", block)
        self.assertLessEqual(set(block), names)
        self.assertTrue(all(isinstance(value, int) for value in block.values()))
        ids = {entry[0]: entry[1] for entry in tiny.RegistersInfo()}
        # Keys by name (in any case) or by number.
        tiny.WriteRegisters("!msa", {"W1": 0x1234, ids["w3"]: 0x77})
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            tiny.WriteRegisters("!msa", [1, 2])
        self.assertEqual(message_of(raised.exception),
                         "Cannot get items from a non-mapping type")
        with self.assertRaises(XQscript.Error):
            tiny.WriteRegisters("!msa", {"not_a_register": 1})


class RegisterBlockOrderTest(unittest.TestCase):
    """A block read by name decodes the context as the core holds it: the general block's
    registers equal the same registers read one by one, on both cores in both byte orders."""

    def test_the_general_block_reads_as_its_registers_do(self):
        for core in ("mips32", "mips64"):
            for endian in ("big", "little"):
                with self.subTest(core=core, endian=endian), \
                        SimulatedBoard(endian=endian, core=core) as board:
                    tiny = XQscript.XQtiny(board.identifier)
                    tiny.Stop()
                    block = dict(tiny.ReadRegisters("!general"))
                    names = sorted(block)
                    self.assertIn("pc", names)
                    self.assertIn("a0", names)
                    single = tiny.ReadRegisters(names)
                    self.assertEqual([block[name] for name in names], list(single))
                    tiny.Disconnect()


class BigEndianRegistersTest(RegistersTest, unittest.TestCase):
    endian = "big"


class LittleEndianRegistersTest(RegistersTest, unittest.TestCase):
    endian = "little"


if __name__ == "__main__":
    unittest.main()

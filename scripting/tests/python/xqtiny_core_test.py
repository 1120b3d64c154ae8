"""XQtiny from Python: what it knows of the core it works on, read through XQ-sim serving the
simulated MIPS board in both byte orders: the configuration (CpuInfo, GetEndian,
GetTargetFamily) against the words of the board's core, the register naming scheme (GetABI,
GetABIs, SetABI and its refusal) and the register lists of RegistersInfo."""
import unittest

import XQscript
from xq_sim_fixture import SimulatedBoard

# The board's default core (a 24Kf): PRId and Config0 to Config3 in big-endian form; the
# little-endian core differs in Config0.BE (bit 15) only.
PRID = 0x00019300
CONFIG = (0x80008482, 0x9E190C8F, 0x80000000, 0x00000000)
CONFIG0_BE = 1 << 15
CU1 = 1 << 29
MIPS_FAMILY = 5
REFUSED_N64 = ("Target family 5 does not support ABI n64.  ABI must be string : o32, p32, "
               "numeric or an integer : 6, 10, 4")


def message_of(error):
    return str(error).split(" in parameter '")[0]


def field(word, position, width):
    return (word >> position) & ((1 << width) - 1)


def cache_line_size(code):
    """The line size that a Config1 line-size field gives."""
    return 2 << code if code else 0


class CoreTest:
    """The tests of one byte order; a subclass names it and starts a board of it."""

    endian = None

    @classmethod
    def setUpClass(cls):
        cls.board = SimulatedBoard(endian=cls.endian).start()

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def connect(self):
        return XQscript.XQtiny(self.board.identifier)

    def config0(self):
        return CONFIG[0] if self.endian == "big" else CONFIG[0] & ~CONFIG0_BE

    def test_the_configuration_is_the_cores(self):
        tiny = self.connect()
        info = {name: value for name, value in tiny.CpuInfo()}
        self.assertEqual(info["prid"], PRID)
        self.assertEqual(info["endian"], self.endian)
        self.assertIs(info["cpu_is_32bit"], field(self.config0(), 13, 2) == 0)
        self.assertIs(info["has_mmu"], field(self.config0(), 7, 3) == 1)
        self.assertIs(info["has_fpu"], bool(CONFIG[1] & 1))
        self.assertEqual(info["l1_icache_line_size"], cache_line_size(field(CONFIG[1], 19, 3)))
        self.assertEqual(info["l1_dcache_line_size"], cache_line_size(field(CONFIG[1], 10, 3)))
        self.assertEqual(info["l1_icache_associativity"], field(CONFIG[1], 16, 3) + 1)
        self.assertIs(info["is_valid"], True)
        # Every entry is a [name, value] pair, listed once.
        names = [name for name, _ in tiny.CpuInfo()]
        self.assertEqual(len(names), len(set(names)))
        # Read again from the core, the same configuration.
        self.assertEqual({name: value for name, value in tiny.CpuInfo(True)}["prid"], PRID)

    def test_a_refresh_reads_the_core_itself(self):
        # Status.CU1 enables the floating-point unit; another object sets and clears it, and each
        # new object asked to refresh its first description reports the core as it is then.
        writer = self.connect()
        writer.Stop()
        status = writer.ReadRegister("status")
        try:
            for enabled in (True, False, True):
                word = status | CU1 if enabled else status & ~CU1
                writer.WriteRegister("status", word)
                reader = self.connect()
                info = {name: value for name, value in reader.CpuInfo(True)}
                self.assertIs(info["fpu_enabled"], enabled)
                self.assertEqual(info["prid"], PRID)
                self.assertEqual(reader.ReadRegister("status") & CU1, word & CU1)
        finally:
            writer.WriteRegister("status", status)

    def test_byte_order_and_family(self):
        tiny = self.connect()
        self.assertIs(tiny.GetEndian(), self.endian == "big")
        self.assertEqual(tiny.GetTargetFamily(), MIPS_FAMILY)
        self.assertEqual(tiny.GetThreadCount(), 1)

    def test_a_new_object_has_no_breakpoints(self):
        tiny = self.connect()
        self.assertEqual(list(tiny.GetAllBreakpointIDs()), [])
        with self.assertRaises(XQscript.Error) as raised:
            tiny.FormatBreakpoint(1)
        self.assertEqual(str(raised.exception), "no breakpoint found for the specified handle\n")

    def test_abi_choice_and_refusals(self):
        tiny = self.connect()
        self.assertEqual(tiny.GetABI(), "o32")
        self.assertEqual(list(tiny.GetABIs()), ["o32", "p32", "numeric"])
        for refused, shown in (("n64", "n64"), (7, "7"), ("sideways", "sideways")):
            with self.assertRaises(XQscript.InvalidArgError) as raised:
                tiny.SetABI(refused)
            self.assertEqual(str(raised.exception),
                             REFUSED_N64.replace("ABI n64", "ABI " + shown) +
                             " in parameter 'abi'")
            self.assertEqual(tiny.GetABI(), "o32")
        tiny.SetABI("numeric")
        self.assertEqual(tiny.GetABI(), "numeric")
        tiny.SetABI(10)
        self.assertEqual(tiny.GetABI(), "p32")

    def test_register_lists_follow_the_abi(self):
        tiny = self.connect()
        o32 = [tuple(entry[:4]) for entry in tiny.RegistersInfo()]
        by_name = {entry[0]: entry for entry in o32}
        self.assertEqual(by_name["pc"][1:], (66, 4, False))
        self.assertIs(by_name["f0"][3], True)
        self.assertEqual(o32, [tuple(entry[:4]) for entry in tiny.RegistersInfo("o32")])
        numeric = [tuple(entry[:4]) for entry in tiny.RegistersInfo("numeric")]
        self.assertNotEqual(numeric, o32)
        tiny.SetABI("numeric")
        self.assertEqual([tuple(entry[:4]) for entry in tiny.RegistersInfo("auto")], numeric)
        self.assertEqual([tuple(entry[:4]) for entry in tiny.RegistersInfo()], numeric)
        with self.assertRaises(Exception) as raised:
            tiny.RegistersInfo("sideways")
        self.assertIn("Cannot convert sideways to a valid abi", str(raised.exception))


class TwoCoreBoardTest(unittest.TestCase):
    """Each core of a two-core board (two SoCs of one core) has its own configuration and ABI."""

    @classmethod
    def setUpClass(cls):
        cls.board = SimulatedBoard(idcodes=(0x1A5C124F, 0x2B6D224F)).start()

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def test_the_abi_belongs_to_the_selected_core(self):
        tiny = XQscript.XQtiny(self.board.identifier)
        tiny.SetSoC(1)
        tiny.SetABI("numeric")
        self.assertEqual(tiny.GetABI(), "numeric")
        tiny.SetSoC(0)
        self.assertEqual(tiny.GetABI(), "o32")
        for soc in (0, 1):
            tiny.SetSoC(soc)
            self.assertEqual({name: value for name, value in tiny.CpuInfo()}["prid"], PRID)
            self.assertIs(tiny.GetEndian(), True)
        # Another object numbers flat: its core 1 is the same core, with its own choice.
        flat = XQscript.XQtiny(self.board.identifier)
        flat.SetCore(1)
        self.assertEqual(flat.GetABI(), "o32")

    def test_a_core_the_board_does_not_have_has_no_threads(self):
        tiny = XQscript.XQtiny(self.board.identifier)
        tiny.SetSoC(5)
        self.assertEqual(tiny.GetThreadCount(), 0)
        with self.assertRaises(XQscript.Error) as raised:
            tiny.CpuInfo()
        self.assertEqual(message_of(raised.exception), "SoC index 5 out of range for 2 SoCs")


class BigEndianCoreTest(CoreTest, unittest.TestCase):
    endian = "big"


class LittleEndianCoreTest(CoreTest, unittest.TestCase):
    endian = "little"


if __name__ == "__main__":
    unittest.main()

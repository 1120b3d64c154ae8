"""XQ's register, ABI and instruction-set operations from python3 over XQ-sim serving the
simulated board, in both byte orders: the GPRs of a halted
core as XQtiny reads them in the same halt, a write followed by a single step of an instruction
placed in RAM, the register descriptions of the MIPS naming, the ABI and ISA tables, and the
refusals."""
import struct
import time
import unittest

import XQscript
from xq_sim_fixture import EachByteOrder

SCRATCH = 0x80800000
GPRS = ["r%d" % n for n in range(32)]
# The GPRs' names in the register descriptions, by the naming the thread's ABI selects.
_COMMON = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3"]
_SAVED = ["s%d" % n for n in range(8)] + ["t8", "t9", "k0", "k1", "gp", "sp", "s8", "ra"]
GPR_NAMES = {"o32": _COMMON + ["t%d" % n for n in range(8)] + _SAVED,
             "n64": _COMMON + ["a4", "a5", "a6", "a7", "t0", "t1", "t2", "t3"] + _SAVED}
MIPS32_ISAS = ("auto", "mips32", "mips32r6", "mips64", "mips64r6", "micromips", "micromipsr6",
               "micromips64", "micromips64r6", "mips16", "mips16e2")


def message_of(error):
    return str(error).split(" in parameter '")[0]


def addiu(rt, rs, immediate):
    return 0x24000000 | rs << 21 | rt << 16 | immediate & 0xFFFF


class XQRegistersBoardTest(EachByteOrder, unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def halted(self, board):
        """Connects the board's probe with its first core current and halted."""
        self.xq.EnableAllMemory(board.identifier)
        self.xq.AddTarget(board.identifier)
        self.xq.Run()
        self.xq.Stop()
        self.assertFalse(self.xq.IsRunning())

    def halts(self):
        deadline = time.monotonic() + 60
        while self.xq.IsRunning() and time.monotonic() < deadline:
            pass
        return not self.xq.IsRunning()

    def each_board(self, check):
        for board in self.boards:
            with self.subTest(endian=board.endian):
                self.halted(board)
                check(board)
                self.xq.Disconnect()

    def test_gprs_equal_what_the_probe_reads_in_the_same_halt(self):
        def check(board):
            values = self.xq.ReadRegisters(GPRS)
            self.assertEqual(len(values), 32)
            self.assertEqual(values[0], 0)
            tiny = XQscript.XQtiny(board.identifier)
            direct = tiny.ReadRegisters(list(range(32)))
            # Both as the 32-bit core holds its registers.
            self.assertEqual(list(values), list(direct))
            # One register by name answers what the list answered.
            self.assertEqual(self.xq.ReadRegister("r29"), values[29])
            self.assertEqual(self.xq.ReadRegister("r29", False), values[29])
        self.each_board(check)

    def test_the_debuggers_set_equals_what_the_probe_reads_in_the_same_halt(self):
        """HI, LO, the PC and the CP0 registers a debugger shows beside the GPRs."""
        control = ["status", "lo", "hi", "badvaddr", "cause", "pc"]

        def check(board):
            values = self.xq.ReadRegisters(GPRS + control)
            tiny = XQscript.XQtiny(board.identifier)
            direct = tiny.ReadRegisters(list(range(32)) + control)
            self.assertEqual(list(values), list(direct))
            # Halted in debug mode: Status has BEV set; the PC is in RAM.
            self.assertTrue(values[32] & 1 << 22, hex(values[32]))
            self.assertEqual(values[-1] & 0xF0000000, 0x80000000)
            # HI and LO are written through, each on its own.
            self.assertIs(self.xq.WriteRegister("hi", 0x12345678), True)
            self.assertIs(self.xq.WriteRegister("lo", 0x9ABCDEF0), True)
            self.assertEqual(list(tiny.ReadRegisters(["hi", "lo"])), [0x12345678, 0x9ABCDEF0])
            self.assertEqual([self.xq.ReadRegister("hi"), self.xq.ReadRegister("lo")],
                             [0x12345678, 0x9ABCDEF0])
        self.each_board(check)

    def test_write_then_step_shows_the_effect(self):
        def check(board):
            form = ">I" if board.endian == "big" else "<I"
            program = struct.pack(form, addiu(9, 8, 1)) + struct.pack(form, addiu(10, 9, -3))
            self.xq.WriteMemory(SCRATCH, len(program), 0, program)
            self.assertIs(self.xq.WriteRegister("r8", 41), True)
            self.assertIs(self.xq.WriteRegister("pc", SCRATCH), True)
            self.assertEqual(self.xq.ReadRegister("r8"), 41)
            self.assertEqual(self.xq.ReadRegister("pc"), SCRATCH)
            self.xq.Step()
            self.assertTrue(self.halts())
            self.assertEqual(self.xq.ReadRegisters(["r9", "pc"]), [42, SCRATCH + 4])
            self.xq.Step()
            self.assertTrue(self.halts())
            self.assertEqual(self.xq.ReadRegister("r10"), 39)
            # A number as text is taken as the number.
            self.assertIs(self.xq.WriteRegister("r11", "0x2A"), True)
            self.assertEqual(self.xq.ReadRegister("r11"), 42)
        self.each_board(check)

    def test_register_descriptions_follow_the_naming_tables(self):
        def check(board):
            entries = self.xq.RegistersInfo("o32")
            by_index = {entry[1]: entry for entry in entries}
            for n, name in ((0, "zero"), (4, "a0"), (8, "t0"), (29, "sp"), (31, "ra")):
                entry = by_index[n]
                self.assertEqual(len(entry), 5)
                self.assertEqual(entry[2], 4)
                self.assertIs(entry[3], False)
                self.assertIn(name, [entry[0]] + list(entry[4]))
            self.assertTrue(all(by_index[n][3] for n in range(32, 64) if n in by_index))
            numeric = {entry[1]: entry for entry in self.xq.RegistersInfo("numeric")}
            self.assertEqual(set(numeric), set(by_index))
            self.assertEqual(self.xq.RegistersInfo("auto"),
                             self.xq.RegistersInfo(self.xq.GetABI()))
            for abi in ("sh_hitachi", "sh_renesas", "unknown"):
                self.assertEqual(self.xq.RegistersInfo(abi), [])
            with self.assertRaises(XQscript.Error) as caught:
                self.xq.RegistersInfo("o33")
            self.assertEqual(str(caught.exception), "Cannot convert o33 to a valid abi")
            header = self.xq.GetRegDefs(0)[0]
            self.assertEqual(header, ["index", "alias_index", "offset", "width", "bit_format",
                                      "bit_start", "bit_end", "format", "display_feature", "name",
                                      "register_type"])
            names = [row[9] for row in self.xq.GetRegDefs(0)[1:]]
            gprs = GPR_NAMES[self.xq.GetABI()]
            self.assertEqual(len(gprs), 32)
            self.assertTrue(set(gprs + ["pc"]) <= set(names), names)
        self.each_board(check)

    def test_abi_and_isa_tables(self):
        def check(board):
            abis = self.xq.GetABIs()
            numbers = {("o32", "p32", "numeric"): (6, 10, 4),
                       ("n64", "p64", "numeric64"): (9, 11, 5)}
            self.assertIn(self.xq.GetABI(), abis)
            self.assertIn(abis, (["o32", "p32", "numeric"], ["n64", "p64", "numeric64"]))
            for abi in abis:
                self.assertIs(self.xq.SetABI(abi), True)
                self.assertEqual(self.xq.GetABI(), abi)
            with self.assertRaises(XQscript.Error) as caught:
                self.xq.SetABI("6")
            self.assertEqual(str(caught.exception), "Cannot convert 6 to a valid abi")
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                self.xq.SetABI(3)
            self.assertEqual(message_of(caught.exception),
                             "Target family 5 does not support ABI 3.  ABI must be string : %s "
                             "or an integer : %s"
                             % (", ".join(abis), ", ".join(str(n) for n in numbers[tuple(abis)])))
            self.assertIs(self.xq.SetABI(abis[0]), True)
            self.assertEqual(tuple(self.xq.GetISAs()), MIPS32_ISAS)
            self.xq.SetISA("micromips", "mips32")
            self.assertEqual(self.xq.GetISA(), ["micromips", "mips32"])
            self.xq.SetISA("auto", "auto")
            self.assertEqual(self.xq.GetISA(), ["auto", "auto"])
            with self.assertRaises(XQscript.Error) as caught:
                self.xq.SetISA("mips33", "auto")
            self.assertEqual(str(caught.exception),
                             "Unrecognised ISA mips33 in ISA format : mips33")
            self.assertIs(self.xq.GetEndian(), board.endian == "big")
            sizes = self.xq.GetInstrSizes()
            self.assertIn(4, sizes)
            smallest, largest = self.xq.GetMinMaxInstrSizesAtAddress(SCRATCH)
            self.assertLessEqual(smallest, largest)
            self.assertEqual(self.xq.GetShaderRegBlockSizes(), [0, 0])
        self.each_board(check)

    def test_refusals(self):
        def check(board):
            with self.assertRaises(XQscript.Error) as caught:
                self.xq.ReadRegister("no_such_register")
            self.assertEqual(str(caught.exception),
                             "Unable to read register value no_such_register")
            with self.assertRaises(XQscript.Error) as caught:
                self.xq.WriteRegister("no_such_register", 1)
            self.assertEqual(str(caught.exception), "Unable to write register no_such_register")
            with self.assertRaises(XQscript.InvalidArgError):
                self.xq.ReadRegisters(["r1", "no_such_register"])
            # The board's cores name registers as the 64-bit family does: n32 is not offered
            # although it is a MIPS naming.
            if self.xq.GetABIs() == ["n64", "p64", "numeric64"]:
                with self.assertRaises(XQscript.InvalidArgError) as caught:
                    self.xq.SetABI("n32")
                self.assertEqual(message_of(caught.exception),
                                 "Target family 5 does not support ABI n32.  ABI must be "
                                 "string : n64, p64, numeric64 or an integer : 9, 11, 5")
        self.each_board(check)

    def test_raw_disassembly_walks_the_window(self):
        def check(board):
            form = ">I" if board.endian == "big" else "<I"
            words = [addiu(9, 8, 1), addiu(10, 9, -3), addiu(11, 10, 7)]
            self.xq.WriteMemory(SCRATCH, 12, 0, b"".join(struct.pack(form, w) for w in words))
            entries = self.xq.DisassembleRaw(SCRATCH, 3)
            self.assertEqual([e[0] for e in entries], [SCRATCH, SCRATCH + 4, SCRATCH + 8])
            for entry, word in zip(entries, words):
                self.assertEqual(len(entry), 9)
                self.assertEqual(entry[1], 4)
                # The encoding is the instruction as the processor sees it in either byte order.
                self.assertEqual(entry[3], word)
                self.assertIsNone(entry[5])
            self.assertEqual(len(self.xq.DisassembleRaw(SCRATCH)), 1)
            self.assertEqual([e[5] for e in self.xq.DisassembleRaw(SCRATCH, 3, False)],
                             [None] * 3)
            # No context below address 0: the walk still starts at the address.
            self.assertEqual([e[0] for e in self.xq.DisassembleRaw(0, 2)], [0, 4])
            with self.assertRaises(XQscript.Error) as caught:
                self.xq.DisassembleRaw(SCRATCH, 1, False, True, "mips33")
            self.assertEqual(str(caught.exception),
                             "Unrecognised ISA mips33 in ISA format : mips33")
        self.each_board(check)


if __name__ == "__main__":
    unittest.main()

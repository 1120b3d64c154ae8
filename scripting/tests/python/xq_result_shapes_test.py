"""The structured results of XQ's methods from python3 over XQ-sim serving the simulated board,
with the deliverable module: each keeps its length and the kinds of its elements whatever the
values are, and the values read back the same through a second path (the initial data beside
the methods that answer each of its values, the board's idcode and address width, the raw
breakpoint table, the words the script wrote and the failure a plain read of unmapped memory
gives, the memory that XQtiny reads on the board after XQ let go of it)."""
import os
import re
import struct
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import BoardPerClass

IDCODE = 0x1A5C124F
SCRATCH = 0x80800000
# The board's RAM ends here; the next word reads as a failure of the comms.
RAM_END = 0x81000000


class Any:
    """An element whose kind a method leaves open (a register value, an address, ...)."""


def kinds_of(value):
    return [type(element) for element in value]


# objdump's names of the ABIs whose register names it prints.
OBJDUMP_ABIS = {"o32": "32", "o64": "32", "n32": "n32", "n64": "64"}


def objdump_texts(words, abi):
    """The MIPS64 objdump's text of each word ("mnemonic operands"), registers named in the
    ABI."""
    with tempfile.TemporaryDirectory() as scratch:
        code = os.path.join(scratch, "code.bin")
        with open(code, "wb") as f:
            f.write(b"".join(struct.pack(">I", w) for w in words))
        listing = subprocess.run(["mips-linux-gnu-objdump", "-D", "-b", "binary", "-EB", "-m",
                                  "mips:isa64r2", "-M", "gpr-names=" + OBJDUMP_ABIS[abi], code],
                                 check=True,
                                 stdout=subprocess.PIPE, text=True,
                                 env=program_environment()).stdout
    return [m.group(1).replace("\t", " ")
            for m in re.finditer(r"^ *[0-9a-f]+:\t[0-9a-f]+ \t(.*)$", listing, re.M)]


def addiu(rt, rs, immediate):
    return 0x24000000 | rs << 21 | rt << 16 | immediate & 0xFFFF


class XQResultShapesTest(BoardPerClass, unittest.TestCase):
    board_options = {"idcodes": (IDCODE,)}

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.EnableAllMemory(self.board.identifier)
        self.target, = self.xq.AddTarget(self.board.identifier)
        self.xq.Stop()
        self.assertFalse(self.xq.IsRunning())

    def tearDown(self):
        self.xq.ClearAllBreakpoints()
        self.xq.Disconnect()

    def assertShape(self, value, kinds, what):
        self.assertIsInstance(value, list, what)
        self.assertEqual(len(value), len(kinds), (what, value))
        for position, (element, kind) in enumerate(zip(value, kinds)):
            if kind is not Any:
                self.assertIs(type(element), kind, (what, position, value))

    def test_tuples_keep_their_length_and_element_kinds(self):
        xq = self.xq
        pc = xq.GetThreadStatus()[6]
        cases = [
            ("GetTargetInfo", xq.GetTargetInfo(),
             [str, str, int, str, str, str, str, int, bool, int, str, bool, int, str]),
            ("GetThreadStatus", xq.GetThreadStatus(),
             [int, int, int, int, str, list, int, int, int, bool, list, list, int]),
            ("GetSteppingMethods", xq.GetSteppingMethods(), [bool] * 5),
            ("GetISA", xq.GetISA(), [str, str]),
            ("GetMinMaxInstrSizesAtAddress", xq.GetMinMaxInstrSizesAtAddress(pc), [int, int]),
            ("GetOSInfo", xq.GetOSInfo(), [int, bool, int, int, list, bool, bool, bool]),
            ("GetShaderRegBlockSizes", xq.GetShaderRegBlockSizes(), [int, int]),
            ("GetOverlayInfoFromAddress", xq.GetOverlayInfoFromAddress(pc), [int, int]),
            ("ReadXQSetting", xq.ReadXQSetting("log level"), [int, int]),
            ("GetZIZSettings", xq.GetZIZSettings(self.board.identifier), [bool, list]),
            ("InitialiseData", xq.InitialiseData(), [list, list]),
            ("ReadMemoryWithAttributes", xq.ReadMemoryWithAttributes(SCRATCH, 2, 4, None),
             [list, list]),
        ]
        for name, value, kinds in cases:
            with self.subTest(name):
                self.assertShape(value, kinds, name)
        # Values of their own: nothing of the shader blocks, no overlay.
        self.assertEqual(xq.GetShaderRegBlockSizes(), [0, 0])
        self.assertEqual(xq.GetOverlayInfoFromAddress(pc), [-1, -1])
        # No operating system: the stub flag is false and the address set empty.
        self.assertEqual(xq.GetOSInfo()[:2], [0, False])
        self.assertEqual(xq.GetOSInfo()[4], [])

    def test_lists_of_tuples_keep_each_tuples_shape(self):
        xq = self.xq
        cases = [
            ("GetProbeConfig", xq.GetProbeConfig(), [str, int]),
            ("GetDebuggerSettings", xq.GetDebuggerSettings(), [str, int]),
            ("GetStartupOptions", xq.GetStartupOptions(), [str, int, bool]),
            ("CpuInfo", xq.CpuInfo(), [str, Any]),
            ("GetSupportedBreakpoints", xq.GetSupportedBreakpoints(), [int, list]),
            ("GetValidRanges", xq.GetValidRanges(0), [int, int, str]),
            ("GetMemoryDetails", xq.GetMemoryDetails(),
             [int, str, int, int, int, int, bool, str, int, list, list, int, str]),
            ("RegistersInfo", xq.RegistersInfo("auto"), [str, int, int, bool, list]),
            ("GetTargetInfo of a list", xq.GetTargetInfo([self.target]),
             [str, str, int, str, str, str, str, int, bool, int, str, bool, int, str]),
        ]
        for name, records, kinds in cases:
            with self.subTest(name):
                self.assertIsInstance(records, list)
                self.assertTrue(records, name)
                for record in records:
                    self.assertShape(record, kinds, name)
        # A CPU information value is a flag, a number or a text by its entry's kind.
        for name, value in xq.CpuInfo():
            self.assertIn(type(value), (bool, int, str), name)
        for _, _, access in xq.GetValidRanges(0):
            self.assertIn(access, ("r", "w", "rw", ""))
        self.assertEqual([kind for kind, _ in xq.GetSupportedBreakpoints()], [1, 2, 3, 4])
        configuration = xq.GetBreakpointConfiguration()
        self.assertEqual(len(configuration), 3)
        for row in configuration[1:]:
            self.assertShape(row, [int, int, int, bool, int, int, int], "configuration row")
        # Names in order; a setting written reads back in its pair.
        settings = xq.GetDebuggerSettings()
        self.assertEqual([name for name, _ in settings], sorted(name for name, _ in settings))
        name, value = settings[0]
        xq.SetDebuggerSetting(name, value + 1)
        try:
            self.assertEqual(dict(xq.GetDebuggerSettings())[name], value + 1)
        finally:
            xq.SetDebuggerSetting(name, value)

    def test_initial_data_is_what_each_method_answers(self):
        xq = self.xq
        keys, values = xq.InitialiseData()
        self.assertEqual(len(keys), 15)
        data = dict(zip(keys, values[:15]))
        known, unknown = xq.GetISA()
        expected = {
            "startup_options": xq.GetStartupOptions(),
            "cpu_info": xq.CpuInfo(),
            "endian": xq.GetEndian(),
            "instr_sizes": xq.GetInstrSizes(),
            "supported_isa_modes": xq.GetISAs(),
            "known_areas_isa_mode": known,
            "unknown_areas_isa_mode": unknown,
            "breakpoint_configuration": xq.GetBreakpointConfiguration(),
            "supported_breakpoint_mechanisms": xq.GetSupportedBreakpoints(),
            "supported_breakpoint_access_sizes": xq.GetWatchBreakpointSupportedAccessSizes(),
            "stepping_methods": xq.GetSteppingMethods(),
            "program_file": "",
            "diagnostic_file_list": xq.GetDiagnosticFileList(),
        }
        for key, value in expected.items():
            self.assertEqual(data[key], value, key)
        # The ISA pair follows what the script sets.
        xq.SetISA("micromips", "mips32")
        try:
            keys, values = xq.InitialiseData()
            self.assertEqual(values[keys.index("known_areas_isa_mode")], "micromips")
            self.assertEqual(values[keys.index("unknown_areas_isa_mode")], "mips32")
        finally:
            xq.SetISA("auto", "auto")

    def test_target_record_reads_as_the_board_is_made(self):
        xq = self.xq
        record = xq.GetTargetInfo()
        # The probe is named by its identifier: it is no XQ-sim probe of the host's own kind.
        self.assertEqual(record[0], self.board.identifier)
        self.assertEqual(record[7], IDCODE)
        self.assertEqual(record[10], "mips")
        # The board's core is served with 64-bit addresses: its kseg0 addresses read
        # sign-extended.
        self.assertIs(record[11], True)
        self.assertGreater(xq.GetThreadStatus()[6], 0xFFFFFFFF)
        self.assertIn(self.target, xq.GetAllThreads())

    def test_breakpoint_tuples_read_as_the_raw_table(self):
        xq = self.xq
        made = xq.CreateBreakpoint(0, SCRATCH)
        xq.SetBreakpointConditionEx(made, 0, "", 7, 2)
        header, row = xq.GetBreakpointsRaw()
        column = dict(zip(header, row))
        self.assertEqual(column["bpid"], made)
        condition = xq.GetBreakpointConditionEx(made)
        self.assertShape(condition, [int, str, int, int], "GetBreakpointConditionEx")
        self.assertEqual(condition, [column["breakpoint_condition"],
                                     column["condition_expression"], column["trigger"],
                                     column["count"]])
        self.assertEqual(condition, [0, "", 7, 2])
        watch = xq.GetWatchBreakpointParameters(made)
        self.assertShape(watch, [bool, str, bool, int, int], "GetWatchBreakpointParameters")
        self.assertEqual(watch, [column["include_data_condition"], column["data_expression"],
                                 False, column["access_size"], column["access_type"]])
        # A breakpoint with no partners: two empty lists.
        self.assertEqual(xq.GetTupleChoices(made), [[], []])
        stopped = xq.GetTriggeredBreakpointID()
        self.assertShape(stopped, [str, int], "GetTriggeredBreakpointID")
        self.assertShape(xq.GetTriggeredTrigger(), [int, int], "GetTriggeredTrigger")

    def test_disassembly_entries_hold_the_words_written(self):
        xq = self.xq
        endian = ">I" if xq.GetEndian() else "<I"
        words = [addiu(9, 8, 1), 0x01095021, 0x00000000]
        xq.WriteMemory(SCRATCH, 12, 0, b"".join(struct.pack(endian, w) for w in words))
        entries = xq.DisassembleRaw(SCRATCH, 3)
        self.assertEqual(len(entries), 3)
        for entry in entries:
            self.assertShape(entry, [int, int, list, int, str, Any, int, Any, str], "instruction")
            for part in entry[2]:
                self.assertShape(part, [str, list], "decoded part")
        self.assertEqual([entry[0] for entry in entries], [SCRATCH, SCRATCH + 4, SCRATCH + 8])
        self.assertEqual([entry[3] for entry in entries], words)
        # The thread's disassembler decodes each word as the MIPS objdump does, the registers
        # named in the thread's ABI; the operands are one text.
        for entry, text in zip(entries, objdump_texts(words, xq.GetABI())):
            (mnemonic, operands), = entry[2]
            self.assertEqual(" ".join([mnemonic] + operands), text, entry)
        # The word past the end of RAM cannot be read: its entry is the shorter one, with the
        # memory failure as its only part, the text a plain read of it fails with.
        with self.assertRaises(XQscript.Error) as caught:
            xq.ReadLong(RAM_END)
        failing = xq.DisassembleRaw(RAM_END, 1)
        self.assertEqual(len(failing), 1)
        self.assertShape(failing[0], [int, int, list, type(None), str, Any, int, Any],
                         "unreadable word")
        self.assertEqual(failing[0][0], RAM_END)
        self.assertEqual(failing[0][1], 4)
        (message, parts), = failing[0][2]
        self.assertEqual(message, str(caught.exception).split("\n")[-1])
        self.assertEqual(parts, [])
        self.assertEqual(failing[0][6], 0)

    def test_memory_with_attributes_reads_what_the_board_holds(self):
        xq = self.xq
        written = [0x11223344, 0x55667788]
        xq.WriteMemory(SCRATCH, 2, 4, written)
        data, attributes = xq.ReadMemoryWithAttributes(SCRATCH, 2, 4, None)
        self.assertEqual(data, written)
        self.assertEqual(attributes, [3] * 8)
        self.assertEqual(xq.ReadMemoryWithAttributes(SCRATCH, 0, 4, None), [[], []])
        xq.Disconnect()
        tiny = XQscript.XQtiny(self.board.identifier)
        try:
            self.assertEqual([tiny.ReadMemory(SCRATCH + 4 * i, 4) for i in range(2)], written)
        finally:
            del tiny
        self.target, = self.xq.AddTarget(self.board.identifier)


if __name__ == "__main__":
    unittest.main()

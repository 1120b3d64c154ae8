"""The chain model's Pyrn 1.2 core from python3 with the deliverable module: XQ-sim scans it as a
Pyrn 2 core (processor type 0x1298), the script sees its reduced register set with the values the
core holds, its Vantle code at the code addresses (one unit in the low half of each word, the
masked half above it), the core stopping at a Vantle breakpoint unit, at the break unit the script
writes into its code and at a software breakpoint the script sets in its Vantle code, with their
stop texts, and hardware breakpoints refused.
The chain server's state (the thread's PC, whether it runs, a word of its memory) is the second
path every effect is read back through."""
import time
import unittest

import XQscript
from quv_chain_board import ChainServerBoard

PYRN = 2
# Vantle code starts at the code address 0x00900000; its 16-bit units lie packed two to a word
# in the core's memory from 0x00880000, the first unit in the low half.
CODE = 0x00900000
PACKED = 0x00880000
# Four units: three that do nothing, then the Vantle breakpoint unit 0xA400.
UNITS = [0x1000, 0x1001, 0x1002, 0xA400]
MASKED = 0xFFFF0000
# The Vantle break unit a debugger plants.
BREAK_UNIT = 0x9FFF
# Core registers the core starts with: (unit, index, value, name); units 1 D0, 2 D1, 3 A0, 4 A1.
REGISTERS = [
    (1, 0, 0x11, "D0Re0"), (1, 7, 0x17, "D0.7"), (2, 4, 0x24, "D1RtP"),
    (3, 1, 0x31, "A0FrP"), (4, 3, 0x43, "A1.3"),
]
# Registers a Pyrn 2 core has: PC and PCX, the control registers it keeps and its trigger unit.
PRESENT = ["PC", "PCX", "TXENABLE", "TXMODE", "TXSTATUS", "TXRPT", "TXTIMER", "TXTIMERI",
           "TXTACTCYC", "TXIDLECYC", "TXSTAT", "TXMASK", "TXSTATI", "TXMASKI", "TXPOLL",
           "TXPOLLI", "TXGPIOI", "TXGPIOO"]
# And registers it lacks: more data and address registers, the hardware loops, DSP RAM,
# accumulators.
ABSENT = ["D0.8", "A0.4", "TXL1START", "TXDRCTRL", "TXCATCH0", "AC0.0", "D0AR.0"]
STOP_LIMIT = 10
SOFT_BREAK_TEXT = "RUN-ERROR [SOFT-BREAK]"
# A stop on a breakpoint the script set: a soft break (stop reason 10) that ends the run request.
SOFT_BREAK = 10
BREAK_STOP_TEXT = "RUN-INTERRUPTED [SOFT-BREAK]"
USER_BREAK_TEXT = "RUN-INTERRUPTED [USER-BREAK]"
SOFTWARE = 0
HARDWARE = 1
HARDWARE_REFUSED = ("Unable to create breakpoint at 0x%08x : Breakpoint error:\n"
                    "Processor does not support hardware implemented breakpoint")


class PyrnBoard(ChainServerBoard):
    """The Korva port naming a Pyrn, clocked, on line and out of reset; its thread 0 of core kind
    9 (the capability code its TXENABLE reports, bits 12-15 of its core id), a Pyrn that runs
    Vantle code, stopped at reset at the start of the code."""

    def __init__(self):
        super().__init__(kind="XQ-ext")
        items = ["korva", "pnp=%d" % PYRN, "corestatus=3", "cap=0:9"]
        items += ["mem=0x%x:0x%x" % (PACKED + 4 * k, UNITS[2 * k] | UNITS[2 * k + 1] << 16)
                  for k in range(len(UNITS) // 2)]
        items += ["reg=0:%d:%d:0x%x" % (u, i, v) for u, i, v, _ in REGISTERS]
        items.append("reg=0:5:0:0x%x" % CODE)
        self.description = ",".join(items)

    def korva_core(self, address):
        found = self.ask("korva 0x%x" % address, "korva ", "its Korva core")
        items = dict(item.split("=") for item in found.split()[2:])
        return {key: int(value, 0) for key, value in items.items()}


class XQPyrnChainTest(unittest.TestCase):
    def setUp(self):
        self.board = PyrnBoard().start()
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.targets = self.xq.AddTarget(self.board.identifier)
        self.log = self.xq.GetScanTargetLog(self.board.identifier)
        self.assertTrue(self.targets, self.log)

    def tearDown(self):
        try:
            self.xq.Disconnect()
        finally:
            self.board.stop()

    def await_stop(self):
        deadline = time.monotonic() + STOP_LIMIT
        while self.xq.IsRunning():
            self.assertLess(time.monotonic(), deadline, "the script never saw the stop")
            time.sleep(0.02)

    def test_scanned_as_pyrn_2_with_its_register_set(self):
        self.assertIn("Soc 0 Core 0 has processor type 0x00001298(PYRN), and is little endian.\n",
                      self.log)
        self.assertEqual(len(self.targets), 1)
        self.assertTrue(dict(self.xq.CpuInfo())["is_pyrn"])
        for _, _, value, name in REGISTERS:
            self.assertEqual(self.xq.ReadRegister(name), value, name)
        self.assertEqual(self.xq.ReadRegister("PC"), self.board.korva_core(0)["pc"])
        for name in PRESENT:
            self.xq.ReadRegister(name)
        for name in ABSENT:
            with self.assertRaises(XQscript.Error, msg=name) as caught:
                self.xq.ReadRegister(name)
            self.assertEqual(str(caught.exception), "Unable to read register value " + name)
        # A PC written by the script is the core's.
        self.xq.WriteRegister("PC", CODE + 4)
        self.assertEqual(self.board.korva_core(0)["pc"], CODE + 4)

    def test_vantle_code_at_its_addresses_and_the_core_stops_at_its_breakpoint_unit(self):
        for k, unit in enumerate(UNITS):
            self.assertEqual(self.xq.ReadLong(CODE + 4 * k), MASKED | unit, k)
        self.assertTrue(self.xq.Run())
        self.await_stop()
        stop_at = CODE + 4 * UNITS.index(0xA400)
        self.assertEqual(self.board.korva_core(PACKED), {"pc": stop_at, "running": 0,
                                                         "word": UNITS[0] | UNITS[1] << 16})
        status = self.xq.GetThreadStatus()
        self.assertEqual((status[4], status[6]), (SOFT_BREAK_TEXT, stop_at), status)
        self.assertEqual(self.xq.ReadRegister("PC"), stop_at)

    def test_a_break_unit_written_into_vantle_code_stops_the_core_there(self):
        at = CODE + 4
        self.xq.WriteLong(at, MASKED | BREAK_UNIT)
        self.assertEqual(self.board.korva_core(PACKED)["word"], UNITS[0] | BREAK_UNIT << 16)
        self.assertEqual(self.xq.ReadLong(at), MASKED | BREAK_UNIT)
        self.assertTrue(self.xq.Run())
        self.await_stop()
        self.assertEqual(self.board.korva_core(PACKED)["pc"], at)
        status = self.xq.GetThreadStatus()
        # A break the script's breakpoint list does not own: the program's own break.
        self.assertEqual((status[4], status[6]), (USER_BREAK_TEXT, at), status)

    def test_a_software_breakpoint_in_vantle_code_stops_the_core(self):
        at = CODE + 4
        made = self.xq.CreateBreakpoint(SOFTWARE, "0x%x" % at)
        self.assertTrue(made)
        self.assertTrue(self.xq.Run())
        self.await_stop()
        # The debugger planted the break unit in place of the code's unit, and the core stands
        # on it.
        self.assertEqual(self.board.korva_core(PACKED),
                         {"pc": at, "running": 0, "word": UNITS[0] | BREAK_UNIT << 16})
        status = self.xq.GetThreadStatus()
        self.assertEqual((status[0], status[4], status[6]), (SOFT_BREAK, BREAK_STOP_TEXT, at),
                         status)
        self.assertEqual(self.xq.GetTriggeredBreakpointID()[0], made)
        # The script sees the code's unit where the break unit lies.
        self.assertEqual(self.xq.ReadLong(at), MASKED | UNITS[1])
        self.xq.ClearBreakpoint(made)
        self.assertEqual(self.board.korva_core(PACKED)["word"], UNITS[0] | UNITS[1] << 16)

    def test_hardware_breakpoints_are_refused(self):
        at = CODE + 8
        with self.assertRaises(XQscript.BreakpointError) as caught:
            self.xq.CreateBreakpoint(HARDWARE, "0x%x" % at)
        self.assertEqual(str(caught.exception), HARDWARE_REFUSED % at)
        self.assertEqual(self.xq.GetBreakpointsRaw()[1:], [])
        # Nothing was planted.
        self.assertEqual(self.board.korva_core(PACKED + 4)["word"], UNITS[2] | UNITS[3] << 16)


if __name__ == "__main__":
    unittest.main()

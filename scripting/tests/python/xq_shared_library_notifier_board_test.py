"""The dynamic loader's breakpoint from python3, on XQ-sim serving the simulated board: loading a
dynamically linked MIPS program that names our own loader plants the debugger's breakpoint on the
loader's notification function (nm's _dl_debug_state plus the loader's bias from its entry, as
readelf gives it, to the core's PC), and the script's ways of clearing every breakpoint remove the
user's breakpoints but leave that one, in the breakpoint table and as the SDBBP the probe reads
there: the debugger sets it once per program and follows the loader through it."""
import os
import subprocess
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import BoardTargetPerTest, core_address

FIXTURES = os.environ.get("XQ_SHARED_LIBRARY_FIXTURES", "")
PROGRAM = os.path.join(FIXTURES, "xq_dynamic_program")
LOADER = os.path.join(FIXTURES, "xq-ld.so.1")
# LoadProgramFileEx's option that loads the symbols alone.
SYMBOLS_ONLY = 0x2
# SDBBP: the fixed bits of the instruction word and their value.
SDBBP = (0xFC00003F, 0x7000003F)
# Where the core stands when the program is loaded: the loader's entry in free memory after the
# board's demonstration program, so that the notifier lands there too.
LOADED_AT = 0x80004000


def readelf_entry(path):
    header = subprocess.run(["mips-linux-gnu-readelf", "-h", path], check=True, text=True,
                            stdout=subprocess.PIPE, env=program_environment()).stdout
    line = next(line for line in header.splitlines() if "Entry point address:" in line)
    return int(line.split(":")[1], 16)


def nm_dynamic(path, name):
    listing = subprocess.run(["mips-linux-gnu-nm", "-D", "--defined-only", path], check=True,
                             text=True, stdout=subprocess.PIPE, env=program_environment()).stdout
    return next(int(fields[0], 16) for fields in map(str.split, listing.splitlines())
                if fields[-1] == name)


class XQSharedLibraryNotifierBoardTest(BoardTargetPerTest, unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.exists(PROGRAM), "the dynamic program was not built: " + PROGRAM)
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.EnableAllMemory(self.board.identifier)
        self.target = self.xq.AddTarget(self.board.identifier)[0]
        self.xq.Stop()
        self.assertFalse(self.xq.IsRunning())
        self.xq.UseTargetSpecificSharedLibraryPaths(False)
        self.xq.SetSharedLibraryPath([FIXTURES], True)
        entry = readelf_entry(LOADER)
        self.notifier = core_address(LOADED_AT + nm_dynamic(LOADER, "_dl_debug_state"))
        self.tiny = XQscript.XQtiny(self.board.identifier)
        self.kept = self.tiny.ReadMemory(self.notifier, 4)
        self.xq.WriteRegister("pc", LOADED_AT + entry)

    def tearDown(self):
        self.xq.SetSharedLibraryPath([], True)
        self.xq.Disconnect()
        # The probe puts back what the notifier covered.
        self.tiny.WriteMemory(self.notifier, self.kept, 4)
        del self.tiny
        self.xq.RemoveTarget(self.board.identifier)

    def addresses(self):
        table = self.xq.GetBreakpointsRaw()
        column = table[0].index("address")
        return sorted(row[column] for row in table[1:])

    def test_clearing_every_breakpoint_leaves_the_loaders(self):
        xq = self.xq
        tiny = self.tiny
        xq.LoadProgramFileEx(PROGRAM, False, SYMBOLS_ONLY)
        self.assertEqual(self.addresses(), [self.notifier])
        user = core_address(LOADED_AT + 0x400)
        cases = [("ClearAllBreakpoints", lambda: xq.ClearAllBreakpoints()),
                 ("ClearAllBreakpointsOnTarget",
                  lambda: xq.ClearAllBreakpointsOnTarget(self.target))]
        for name, clear in cases:
            with self.subTest(clear=name):
                made = xq.CreateBreakpoint(0, user)
                self.assertEqual(xq.GetLastBreakpointError(made), "")
                self.assertEqual(self.addresses(), [self.notifier, user])
                clear()
                self.assertEqual(self.addresses(), [self.notifier])
                self.assertEqual(tiny.ReadMemory(self.notifier, 4) & SDBBP[0], SDBBP[1])
                self.assertNotEqual(tiny.ReadMemory(user, 4) & SDBBP[0], SDBBP[1])
        # Loaded again, the program's loader keeps its one breakpoint.
        xq.LoadProgramFileEx(PROGRAM, False, SYMBOLS_ONLY)
        self.assertEqual(self.addresses(), [self.notifier])


if __name__ == "__main__":
    unittest.main()

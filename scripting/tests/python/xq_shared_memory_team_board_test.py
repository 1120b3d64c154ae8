"""A software breakpoint on a team of two cores that see one memory, from python3 over XQ-sim
serving the simulated board in both byte orders: the board's two cores form one coherent system
(one SoC of XQ-sim) and share their RAM, so that one break op-code planted there is what both
cores fetch. The probe itself (an XQtiny beside XQ, which knows nothing of XQ's breakpoints)
reads the ISA's SDBBP at demo_tick through either core, while XQ's reads through either core give
the program's own instruction (the word mips-linux-gnu-objcopy writes out of the ELF); each core
stops on the breakpoint in turn (the other one kept away in the start code's closing loop), the
same breakpoint counting both stops; clearing it puts the instruction back once: a word written
over it afterwards stays when the team goes and XQ lets go of the cores."""
import struct
import time
import unittest

import XQscript
from xq_sim_fixture import EachByteOrder, core_address, elf_section, elf_symbols

# SDBBP: the fixed bits of the instruction word and their value.
SDBBP = (0xFC00003F, 0x7000003F)
# addiu v0, zero, 7: written over the instruction once the breakpoint is cleared.
MARKER = 0x24020007
HALT_WAIT = 60.0


class XQSharedMemoryTeamBoardTest(EachByteOrder, unittest.TestCase):
    board_arguments = {"idcodes": (0x8A5C124F, 0x9A5C124F),
                       "tap_items": ["cps=2", "memory=system"]}

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def halts(self, target):
        xq = self.xq
        xq.SelectTarget(target)
        deadline = time.monotonic() + HALT_WAIT
        while time.monotonic() < deadline:
            # The status record reads the core's state afresh: a core the team stopped in the
            # hardware has told nobody.
            xq.GetThreadStatus()
            if not xq.IsRunning():
                return True
            time.sleep(0.005)
        xq.Stop()
        return False

    def assert_planted(self, tiny, address):
        word = tiny.ReadMemory(address, 4)
        self.assertEqual(word & SDBBP[0], SDBBP[1], hex(word))

    def test_one_original_for_a_team_on_one_memory(self):
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                order = ">" if board.endian == "big" else "<"
                symbols = elf_symbols(board.elf)
                tick, done, main = (symbols[name][0] for name in ("demo_tick", "_done", "main"))
                text_address, text = elf_section(board.elf, ".text")
                offset = tick - text_address
                word = struct.unpack(order + "I", text[offset:offset + 4])[0]

                xq.EnableAllMemory(board.identifier)
                targets = xq.AddTarget(board.identifier)
                # Two cores of one SoC.
                self.assertEqual([t.split()[-1] for t in targets], ["s0c0t0", "s0c1t0"])
                for target in targets:
                    xq.SelectTarget(target)
                    xq.Stop()
                    self.assertFalse(xq.IsRunning())
                team = xq.CreateTeam(targets, True)
                probes = [XQscript.XQtiny(board.identifier)]
                probes.append(XQscript.XQtiny(probes[0]))
                probes[1].SetCore(1)
                try:
                    xq.SelectTarget(targets[0])
                    made = xq.CreateBreakpoint(0, tick)
                    self.assertEqual(xq.GetLastBreakpointError(made), "")
                    # One op-code in the one memory, seen through either core.
                    for tiny in probes:
                        self.assert_planted(tiny, tick)
                    # Through either core XQ reads the program, and lists the one breakpoint.
                    for target in targets:
                        with self.subTest(reading=target):
                            xq.SelectTarget(target)
                            self.assertEqual(xq.ReadLong(tick), word)
                            self.assertEqual(xq.ReadMemoryBlock(text_address, len(text), 0), text)
                            rows = xq.GetBreakpointsRaw()
                            self.assertEqual(len(rows), 2, rows)
                            self.assertEqual(dict(zip(rows[0], rows[1]))["address"], tick)

                    # Each core stops on it in turn, the other one spinning at _done.
                    counts = []
                    for runner, parked in ((0, 1), (1, 0)):
                        with self.subTest(runner=targets[runner]):
                            xq.SelectTarget(targets[parked])
                            xq.WriteRegister("pc", core_address(done))
                            xq.SelectTarget(targets[runner])
                            xq.WriteRegister("pc", core_address(main))
                            self.assertTrue(xq.Run())
                            self.assertTrue(self.halts(targets[runner]))
                            status = xq.GetThreadStatus()
                            self.assertEqual(status[6], core_address(tick), status)
                            self.assertIn("SOFT-BREAK", status[4])
                            identifier, count = xq.GetTriggeredBreakpointID()
                            self.assertTrue(identifier.endswith(made[len(targets[0]):]),
                                            identifier)
                            counts.append(count)
                            # The team stopped the other core in its loop.
                            self.assertTrue(self.halts(targets[parked]))
                            self.assertEqual(xq.GetThreadStatus()[6], core_address(done))
                            for tiny in probes:
                                self.assert_planted(tiny, tick)
                    self.assertEqual(counts[1], counts[0] + 1, counts)

                    # Cleared, both cores see the instruction again.
                    xq.SelectTarget(targets[0])
                    xq.ClearBreakpoint(made)
                    self.assertEqual([tiny.ReadMemory(tick, 4) for tiny in probes], [word, word])
                    # Put back once: what is written there now stays.
                    probes[0].WriteMemory(tick, MARKER)
                    xq.DeleteTeam(team)
                    team = None
                    xq.Disconnect()
                    self.assertEqual([tiny.ReadMemory(tick, 4) for tiny in probes],
                                     [MARKER, MARKER])
                finally:
                    if team is not None:
                        xq.DeleteTeam(team)
                    probes[0].WriteMemory(tick, word)
                    xq.Disconnect()


if __name__ == "__main__":
    unittest.main()

"""Software breakpoints and single steps of the deliverable's MIPS thread models from python3,
over XQ-sim serving the simulated board in both byte orders: a breakpoint on demo_tick (its
address from nm) is hit once a round with a0 holding the round, as the probe itself reads a0;
while planted the probe reads SDBBP with a code of its own at the address, and the original word
once it is cleared; single steps from demo_tick follow objdump's listing of the program, through
branches and their delay slots."""
import re
import subprocess
import time
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import EachByteOrder, elf_symbols

HITS = 3
STEPS = 24


def instruction_listing(elf):
    """The program's instructions as objdump -d lists them: address to (mnemonic, operands)."""
    text = subprocess.run(["mips-linux-gnu-objdump", "-d", elf], check=True,
                          stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    found = {}
    for line in text.splitlines():
        match = re.match(r"^\s*([0-9a-f]+):\s+[0-9a-f]{8}\s+(\S+)\s*(.*)$", line)
        if match:
            found[int(match.group(1), 16) & 0xFFFFFFFF] = (match.group(2), match.group(3))
    return found


def next_places(instructions, pc):
    """Where one step from pc may end: a branch or jump takes its delay slot with it and ends at
    its target (anywhere for a jump through a register) or past the slot; else the next
    instruction."""
    mnemonic, operands = instructions[pc]
    if mnemonic[0] not in "bj" or mnemonic == "break":
        return {pc + 4}
    if mnemonic.startswith("jr") or mnemonic.startswith("jalr"):
        return set(instructions)
    target = re.search(r"([0-9a-f]+) <", operands)
    return {pc + 8, int(target.group(1), 16) & 0xFFFFFFFF} if target else {pc + 8}


class XQMipsRunControlTest(EachByteOrder, unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def halts(self):
        deadline = time.monotonic() + 60
        while self.xq.IsRunning() and time.monotonic() < deadline:
            pass
        return not self.xq.IsRunning()

    def pc(self):
        return self.xq.ReadRegister("pc") & 0xFFFFFFFF

    def test_a_software_breakpoint_is_planted_hit_and_removed(self):
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                tick = elf_symbols(board.elf)["demo_tick"][0]
                # XQ-sim is a hardware probe: its default memory map is the boot page alone,
                # and a breakpoint in the program's RAM needs the whole space open.
                xq.EnableAllMemory(board.identifier)
                xq.AddTarget(board.identifier)
                xq.Stop()
                self.assertFalse(xq.IsRunning())
                tiny = XQscript.XQtiny(board.identifier)
                original = tiny.ReadMemory(tick, 4)
                made = xq.CreateBreakpoint(0, tick)
                # SDBBP (MIPS32: special2 function 0x3F) with a code that is neither the
                # plain break (0) nor the semihosting request (1).
                planted = tiny.ReadMemory(tick, 4)
                self.assertEqual(planted & 0xFC00003F, 0x7000003F, hex(planted))
                self.assertNotIn((planted >> 6) & 0xFFFFF, (0, 1))
                previous = None
                for n in range(HITS):
                    with self.subTest(hit=n):
                        self.assertTrue(xq.Run())
                        self.assertTrue(self.halts())
                        status = xq.GetThreadStatus()
                        self.assertEqual(status[6] & 0xFFFFFFFF, tick, status)
                        self.assertIn("SOFT-BREAK", status[4])
                        self.assertEqual(self.pc(), tick)
                        self.assertEqual(xq.GetTriggeredBreakpointID()[0], made)
                        argument = xq.ReadRegister("r4") & 0xFFFFFFFF
                        self.assertEqual(tiny.ReadRegisters([4])[0] & 0xFFFFFFFF, argument)
                        if previous is not None:
                            self.assertEqual(argument, previous + 1)
                        previous = argument
                xq.ClearBreakpoint(made)
                self.assertEqual(tiny.ReadMemory(tick, 4), original)
                self.assertTrue(xq.Run())
                time.sleep(0.2)
                self.assertTrue(xq.IsRunning())
                xq.Disconnect()

    def test_single_steps_follow_the_programs_listing(self):
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                instructions = instruction_listing(board.elf)
                tick = elf_symbols(board.elf)["demo_tick"][0]
                # XQ-sim is a hardware probe: its default memory map is the boot page alone,
                # and a breakpoint in the program's RAM needs the whole space open.
                xq.EnableAllMemory(board.identifier)
                xq.AddTarget(board.identifier)
                xq.Stop()
                self.assertFalse(xq.IsRunning())
                self.assertIsNone(xq.RunToAddress(tick))
                self.assertTrue(self.halts())
                stepped = [self.pc()]
                self.assertEqual(stepped[0], tick)
                branches = 0
                for n in range(STEPS):
                    self.assertIs(xq.Step(), True)
                    self.assertTrue(self.halts())
                    stepped.append(self.pc())
                    tiny_pc = XQscript.XQtiny(board.identifier).ReadRegisters([66])[0]
                    self.assertEqual(tiny_pc & 0xFFFFFFFE, stepped[-1])
                    self.assertIn(stepped[-1], next_places(instructions, stepped[-2]),
                                  "step %d from 0x%08x" % (n, stepped[-2]))
                    branches += instructions[stepped[-2]][0][0] in "bj"
                # The steps went through at least one branch with its delay slot.
                self.assertGreater(branches, 0)
                xq.Disconnect()

    def test_a_reset_halts_at_the_reset_vector(self):
        xq = self.xq
        board = self.boards[0]
        xq.AddTarget(board.identifier)
        xq.SetHaltAfterReset(True)
        try:
            xq.HardReset()
            self.assertFalse(xq.IsRunning())
            self.assertEqual(self.pc(), 0xBFC00000)
            self.assertEqual(XQscript.XQtiny(board.identifier).ReadRegisters([66])[0]
                             & 0xFFFFFFFF, 0xBFC00000)
        finally:
            xq.SetHaltAfterReset(False)
        self.assertTrue(xq.Run())
        xq.Disconnect()


if __name__ == "__main__":
    unittest.main()

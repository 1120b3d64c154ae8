"""Software breakpoints and single steps of the deliverable's MIPS thread models from python3,
over XQ-sim serving the simulated board in both byte orders, with a MIPS32 core and with a
release-6 MIPS64 core: a breakpoint on demo_tick (its address from nm) is hit once a round with
a0 holding the round, as the probe itself reads a0, and the thread status names the soft break;
while planted the probe reads the ISA's SDBBP with a code of its own at the address, and the
original word once it is cleared; single steps from demo_tick follow objdump's listing of the
program, through branches with delay slots and release 6's compact branches, and on MIPS32 end
where qemu-mips, single-stepping the same code built for Linux, ends its steps; the ISA's
instruction sizes; a reset halts at the reset vector."""
import os
import re
import subprocess
import tempfile
import time
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import (EachByteOrder, build_directory, core_address, elf_symbols,
                            halted_core, halts)

HITS = 3
STEPS = 24


def instruction_listing(elf, objdump="mips-linux-gnu-objdump"):
    """The program's instructions as objdump -d lists them: address to (mnemonic, operands,
    size, compressed); MIPS16e code (rows of 16-bit units) at its addresses without the ISA
    bit."""
    text = subprocess.run([objdump, "-d", elf], check=True,
                          stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    found = {}
    for line in text.splitlines():
        match = re.match(r"^\s*([0-9a-f]+):\t([0-9a-f]{8}|(?:[0-9a-f]{4} )+)\s*\t(\S+)\s*(.*)$",
                         line)
        if match:
            units = match.group(2).split()
            compressed = len(units[0]) == 4
            found[int(match.group(1), 16) & 0xFFFFFFFF] = (
                match.group(3), match.group(4), 2 * len(units) if compressed else 4, compressed)
    return found


def is_compact(mnemonic):
    """Release 6's compact branches and jumps (balc, bc, beqzc, jic, jrc ...): no delay slot."""
    return mnemonic[0] in "bj" and mnemonic.endswith("c")


def next_places(instructions, pc):
    """Where one step from pc may end: a branch or jump takes its delay slot with it and ends at
    its target (anywhere for a jump through a register) or past the slot; a compact branch ends
    at its target or at the next instruction, as MIPS16e branches do; else the next
    instruction."""
    mnemonic, operands, size, compressed = instructions[pc]
    if mnemonic[0] not in "bj" or mnemonic == "break":
        return {pc + size}
    if mnemonic.startswith("jr") or mnemonic.startswith("jalr") or mnemonic == "jic":
        return set(instructions)
    slot = instructions[pc + size][2] if pc + size in instructions else 4
    after = pc + size if is_compact(mnemonic) or (compressed and mnemonic[0] == "b") else (
        pc + size + slot)
    target = re.search(r"([0-9a-f]+) <", operands)
    return {after, int(target.group(1), 16) & 0xFFFFFFFF} if target else {after}


def symbolic(symbols, pc):
    """The pc as (function, offset), the function the nearest symbol at or below it."""
    name, start = max(((n, a) for n, (a, _) in symbols.items() if a <= pc),
                      key=lambda item: (item[1], not item[0].startswith("_")))
    return name, pc - start


def qemu_steps(endian, count, isa_bit=False):
    """Where qemu-mips's single steps end from the first entry to demo_tick on: the board's demo
    built as a Linux program, run under -singlestep with every executed block traced (a branch
    and its delay slot make one block), as (function, offset) pairs; with isa_bit, the places in
    MIPS16e code with the ISA bit, as a trace records the core's PC there."""
    program = os.path.join(build_directory(), "testing", "mips_board", "programs",
                           "mips_board_demo_%s_linux" % ("be" if endian == "big" else "le"))
    symbols = elf_symbols(program)
    emulator = "qemu-mips" if endian == "big" else "qemu-mipsel"
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "exec.log")
        # The demo never ends: a short run traces thousands of rounds.
        subprocess.run(["timeout", "0.5", emulator, "-singlestep", "-d", "exec,nochain", "-D",
                        log, program], env=program_environment())
        with open(log) as trace:
            pcs = [int(m.group(1), 16) for m in
                   (re.match(r"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/", line)
                    for line in trace) if m]
    # qemu runs a delay slot as a block of its own; the core's step takes it with its branch.
    instructions = instruction_listing(program)
    steps = []
    for previous, pc in zip([None] + pcs, pcs):
        branch, _, size, compressed = instructions.get(previous, ("", "", 4, False))
        # MIPS16e branches have no delay slot; its jumps other than the compact ones do.
        slotted = branch[:1] == "j" and not branch.endswith("c") if compressed else (
            branch[:1] in ("b", "j") and branch != "break")
        if not (pc == (previous or 0) + size and slotted):
            steps.append(pc)
    start = steps.index(symbols["demo_tick"][0])
    return [symbolic(symbols, pc | 1 if isa_bit and instructions[pc][3] else pc)
            for pc in steps[start:start + count + 1]]


class MipsCoreBasics:
    """What every core kind answers: its instruction sizes and its reset. The classes below name
    the board's core, its SDBBP and where its addresses lie."""

    objdump = "mips-linux-gnu-objdump"
    # SDBBP: the fixed bits and their value.
    sdbbp = (0xFC00003F, 0x7000003F)
    qemu = None
    # What ReadRegister("pc") gives at the reset vector.
    reset_vector = 0xBFC00000
    # The core's view of a 32-bit kseg0 or kseg1 address, as ReadRegister reads it from the pc
    # (the register as the core holds it): as it is on a 32-bit core.
    wide = False
    # Whether the program's steps pass release 6's compact branches.
    compact_branches = False

    def core_address(self, address):
        return 0xFFFFFFFF00000000 | address if self.wide else address

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def halts(self):
        return halts(self.xq)

    def pc(self):
        return self.xq.ReadRegister("pc")

    def test_instruction_sizes_are_those_of_the_isa(self):
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                tick = elf_symbols(board.elf)["demo_tick"][0]
                xq.AddTarget(board.identifier)
                xq.Stop()
                self.assertEqual(xq.GetThreadStatus()[4], "STOP-COMPLETED [STOPPED]")
                self.assertEqual(xq.GetInstrSizes(), [4])
                self.assertEqual(xq.GetMinMaxInstrSizesAtAddress(self.core_address(tick)),
                                 [4, 4])
                xq.Disconnect()

    def test_a_register_read_leaves_a_running_core_running(self):
        # The probe halts the core for the read; the core goes on from where it was.
        for board in self.boards:
            with self.subTest(endian=board.endian):
                tiny = XQscript.XQtiny(board.identifier)
                tiny.Run()
                try:
                    for name in ("a0", "config"):
                        tiny.ReadRegister(name)
                        self.assertEqual(tiny.GetState()[0], "running", name)
                    # The core runs on between reads: the pc moves (on a loaded machine the
                    # board may need a while for the next instruction).
                    pcs = {tiny.ReadRegister("pc")}
                    deadline = time.monotonic() + 60
                    while len(pcs) == 1 and time.monotonic() < deadline:
                        pcs.add(tiny.ReadRegister("pc"))
                        self.assertEqual(tiny.GetState()[0], "running")
                    self.assertGreater(len(pcs), 1)
                finally:
                    tiny.Stop()
                    del tiny

    def test_a_reset_halts_at_the_reset_vector(self):
        xq = self.xq
        board = self.boards[0]
        xq.AddTarget(board.identifier)
        # The board's core takes its reset line at once: a pulse of the default 500 ms would
        # only make the reset wait twice that long.
        xq.WriteXQSetting("reset duration", 0)
        xq.SetHaltAfterReset(True)
        try:
            xq.HardReset()
            self.assertFalse(xq.IsRunning())
            self.assertEqual(self.pc(), self.reset_vector)
            self.assertEqual(XQscript.XQtiny(board.identifier).ReadRegisters([66])[0],
                             self.reset_vector)
        finally:
            xq.SetHaltAfterReset(False)
        self.assertTrue(xq.Run())
        xq.Disconnect()


class MipsRunControl(MipsCoreBasics):
    """Software breakpoints and single steps."""

    def test_a_software_breakpoint_is_planted_hit_and_removed(self):
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                tick = elf_symbols(board.elf)["demo_tick"][0]
                # A breakpoint in the program's RAM needs the whole space open.
                halted_core(xq, board.identifier)
                tiny = XQscript.XQtiny(board.identifier)
                original = tiny.ReadMemory(self.core_address(tick), 4)
                made = xq.CreateBreakpoint(0, self.core_address(tick))
                # SDBBP (special2 function 0x3F; on release 6 special function 0x0E) with a
                # code that is neither the plain break (0) nor the semihosting request (1).
                planted = tiny.ReadMemory(self.core_address(tick), 4)
                self.assertEqual(planted & self.sdbbp[0], self.sdbbp[1], hex(planted))
                self.assertNotIn((planted >> 6) & 0xFFFFF, (0, 1))
                previous = None
                for n in range(HITS):
                    with self.subTest(hit=n):
                        self.assertTrue(xq.Run())
                        self.assertTrue(self.halts())
                        status = xq.GetThreadStatus()
                        # The status's address is the 64-bit thread's, sign-extended on
                        # both cores.
                        self.assertEqual(status[6], core_address(tick), status)
                        # Stop reason 10 (the soft break) under the base's status names.
                        self.assertEqual(status[0], 10, status)
                        self.assertEqual(status[4], "RUN-INTERRUPTED [SOFT-BREAK]")
                        self.assertEqual(self.pc(), self.core_address(tick))
                        self.assertEqual(xq.GetTriggeredBreakpointID()[0], made)
                        argument = xq.ReadRegister("r4")
                        self.assertEqual(tiny.ReadRegisters([4])[0], argument)
                        if previous is not None:
                            self.assertEqual(argument, previous + 1)
                        previous = argument
                xq.ClearBreakpoint(made)
                self.assertEqual(tiny.ReadMemory(self.core_address(tick), 4), original)
                self.assertTrue(xq.Run())
                time.sleep(0.2)
                self.assertTrue(xq.IsRunning())
                xq.Disconnect()

    def test_single_steps_follow_the_programs_listing(self):
        xq = self.xq
        for board in self.boards:
            with self.subTest(endian=board.endian):
                instructions = instruction_listing(board.elf, self.objdump)
                # Each listed address in the core's form of the pc, to objdump's address.
                listed = {self.core_address(address): address for address in instructions}

                def listed_pc(pc):
                    self.assertIn(pc, listed, hex(pc))
                    return listed[pc]
                tick = elf_symbols(board.elf)["demo_tick"][0]
                # A breakpoint in the program's RAM needs the whole space open.
                halted_core(xq, board.identifier)
                self.assertIsNone(xq.RunToAddress(self.core_address(tick)))
                self.assertTrue(self.halts())
                stepped = [listed_pc(self.pc())]
                self.assertEqual(stepped[0], tick)
                branches = 0
                compact = 0
                for n in range(STEPS):
                    self.assertIs(xq.Step(), True)
                    self.assertTrue(self.halts())
                    stepped.append(listed_pc(self.pc()))
                    # The probe's pc with its ISA mode bit clear.
                    tiny_pc = XQscript.XQtiny(board.identifier).ReadRegisters([66])[0]
                    self.assertEqual(tiny_pc & ~1, self.core_address(stepped[-1]))
                    self.assertIn(stepped[-1], next_places(instructions, stepped[-2]),
                                  "step %d from 0x%08x" % (n, stepped[-2]))
                    mnemonic = instructions[stepped[-2]][0]
                    branches += mnemonic[0] in "bj" and not is_compact(mnemonic)
                    compact += is_compact(mnemonic)
                # The steps went through at least one branch with its delay slot, and on
                # release 6 through compact branches too.
                self.assertGreater(branches, 0)
                if self.compact_branches:
                    self.assertGreater(compact, 0)
                # A hardware step ends with the core's trace stop (reason 12).
                self.assertEqual(xq.GetThreadStatus()[4],
                                 "SINGLE STEP to 0x%016x-COMPLETED [CPU-TRACED]"
                                 % (0xFFFFFFFF00000000 | stepped[-1]))
                if self.qemu:
                    symbols = elf_symbols(board.elf)
                    self.assertEqual([symbolic(symbols, pc) for pc in stepped],
                                     qemu_steps(board.endian, STEPS))
                xq.Disconnect()


class XQMipsRunControlTest(MipsRunControl, EachByteOrder, unittest.TestCase):
    """A MIPS32 core."""

    qemu = True


class XQMips64R6RunControlTest(MipsRunControl, EachByteOrder, unittest.TestCase):
    """A release-6 MIPS64 core running the 64-bit demo, its addresses the sign-extended ones the
    core uses: R6's SDBBP planted and hit, steps through compact branches, sizes and reset."""

    board_arguments = {"core": "mips64"}
    objdump = "mipsisa64r6-linux-gnuabi64-objdump"
    sdbbp = (0xFC00003F, 0x0000000E)
    reset_vector = 0xFFFFFFFFBFC00000
    wide = True
    compact_branches = True


if __name__ == "__main__":
    unittest.main()

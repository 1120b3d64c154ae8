"""XQ's run control from python3, one table on two targets: the demonstration MIPS target, whose
comms keep only a run state, and XQ-sim serving the simulated board. Every run-control operation
(Run, Stop, Step, RunTarget, StopTarget, RunAllTargets, StopAllTargets, Run and Stop with a
thread list) is followed by IsRunning, IsTargetRunning and the thread status record. A step's
record names the pc the step ends at as the program's disassembly (the MIPS objdump) gives it
from the pc and registers XQtiny reads before the step: the next instruction, or a branch's
target once its delay slot has run (the next but one when it is not taken)."""
import re
import subprocess
import time
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import EachBoard, core_address

RUNNING = [9, 11, 0, 3, "RUN-IN PROGRESS [RUNNING...]"]
STOPPED = [6, 7, 0, 2, "STOP-COMPLETED [STOPPED]"]
# The record a completed step leaves: the run status and its text are the target's.
STEPPED = "stepped"
# The record the operation found: a request for the state the thread is in changes nothing.
SAME = "same"
# The record of a stop requested of a thread halted by a step: the status is what the target
# reports for a halted core that is told to stop.
STOPPED_AFTER_STEP = "stopped after step"
REFUSED = "refused"


# XQtiny's number of the PC.
TINY_PC = 66


def disassembly(elf):
    """The MIPS objdump's instructions of the program, GPRs by number: address -> (mnemonic,
    operands, size in bytes of a MIPS16e instruction or None for a MIPS32 one)."""
    listing = subprocess.run(["mips-linux-gnu-objdump", "-d", "-M", "gpr-names=numeric", elf],
                             check=True, stdout=subprocess.PIPE, text=True,
                             env=program_environment()).stdout
    instructions = {}
    for line in listing.splitlines():
        found = re.match(r"^\s*([0-9a-f]+):\s+([0-9a-f]{8}|[0-9a-f]{4}(?: [0-9a-f]{4})?)\s+"
                         r"(\S+)\s*(.*)$", line)
        if found:
            code = found.group(2)
            size = None if len(code) == 8 else 2 * len(code.split())
            instructions[int(found.group(1), 16)] = (found.group(3), found.group(4).strip(), size)
    return instructions


def signed(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


# The conditions of the conditional branches on their register operands' signed values.
CONDITIONS = {
    "beq": lambda a, b: a == b, "bne": lambda a, b: a != b,
    "beqz": lambda a: a == 0, "bnez": lambda a: a != 0,
    "bgez": lambda a: a >= 0, "bgtz": lambda a: a > 0,
    "blez": lambda a: a <= 0, "bltz": lambda a: a < 0,
}


def next_pc(instructions, pc, register):
    """Where one MIPS step from pc ends, by the instruction there: a jump or a taken branch at its
    target (the delay slot runs with it), a branch not taken after its delay slot, any other
    instruction at the next one. `register(n)` reads GPR n. In MIPS16e code (the pc's ISA bit
    set) an instruction that is no jump ends at the next one. The answer is the address of the
    instruction the step ends at: the ISA bit of a jump's register or of the pc is no part of
    it."""
    return _step_end(instructions, pc, register) & ~1


def _step_end(instructions, pc, register):
    mnemonic, operands, size = instructions[pc & ~1]
    fields = [f.strip() for f in operands.split(",")]
    if size is not None:
        if mnemonic in ("jr", "jalr"):
            return register(int(fields[-1].lstrip("$")))
        if mnemonic.startswith("b") or mnemonic.startswith("j"):
            raise AssertionError("no rule for the MIPS16e branch at 0x%x: %s %s"
                                 % (pc, mnemonic, operands))
        return pc + size
    target = re.match(r"^([0-9a-f]+)(?: <.*>)?$", fields[-1]) if fields else None
    if mnemonic in ("b", "j", "jal", "jalx", "bal"):
        return int(target.group(1), 16)
    if mnemonic in ("jr", "jalr"):
        return register(int(fields[-1].lstrip("$")))
    base = mnemonic[:-1] if mnemonic.endswith("l") and mnemonic[:-1] in CONDITIONS else mnemonic
    if base in CONDITIONS:
        values = [signed(register(int(f.lstrip("$")))) for f in fields[:-1]]
        return int(target.group(1), 16) if CONDITIONS[base](*values) else pc + 8
    if mnemonic.startswith("b") or mnemonic.startswith("j"):
        raise AssertionError("no rule for the branch at 0x%x: %s %s" % (pc, mnemonic, operands))
    return pc + 4


def table(thread):
    """(label, operation, answer, running afterwards, record afterwards), in order, from a halted
    thread; REFUSED as the answer means ExecutionStateError for a running thread."""
    return [
        ("Run", lambda xq: xq.Run(), True, True, RUNNING),
        ("Run again", lambda xq: xq.Run(), False, True, SAME),
        ("RunTarget when running", lambda xq: xq.RunTarget(thread), False, True, SAME),
        ("RunAllTargets when running", lambda xq: xq.RunAllTargets(), 0, True, SAME),
        ("Run([t]) when running", lambda xq: xq.Run([thread]), True, True, SAME),
        ("Step when running", lambda xq: xq.Step(), REFUSED, True, SAME),
        ("Stop", lambda xq: xq.Stop(), True, False, STOPPED),
        ("Stop again", lambda xq: xq.Stop(), False, False, SAME),
        ("StopTarget when halted", lambda xq: xq.StopTarget(thread), False, False, SAME),
        ("StopAllTargets when halted", lambda xq: xq.StopAllTargets(), 0, False, SAME),
        ("Step", lambda xq: xq.Step(), True, False, STEPPED),
        ("Stop after Step", lambda xq: xq.Stop(), False, False, SAME),
        ("StopTarget after Step", lambda xq: xq.StopTarget(thread), False, False, SAME),
        ("StopAllTargets after Step", lambda xq: xq.StopAllTargets(), 0, False, SAME),
        ("Stop([t]) after Step", lambda xq: xq.Stop([thread]), True, False,
         STOPPED_AFTER_STEP),
        ("Step again", lambda xq: xq.Step(), True, False, STEPPED),
        ("RunTarget after Step", lambda xq: xq.RunTarget(thread), True, True, RUNNING),
        ("StopTarget", lambda xq: xq.StopTarget(thread), True, False, STOPPED),
        ("Step before RunAllTargets", lambda xq: xq.Step(), True, False, STEPPED),
        ("RunAllTargets", lambda xq: xq.RunAllTargets(), 1, True, RUNNING),
        ("StopAllTargets", lambda xq: xq.StopAllTargets(), 1, False, STOPPED),
        ("Step before Run([t])", lambda xq: xq.Step(), True, False, STEPPED),
        ("Run([t])", lambda xq: xq.Run([thread]), True, True, RUNNING),
        ("Stop([t])", lambda xq: xq.Stop([thread]), True, False, STOPPED),
    ]


class RunControlTable:
    """The table on one target; the subclass connects it and says how its steps end."""

    def connect(self):
        raise NotImplementedError

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.thread = self.connect()
        if self.xq.IsRunning():
            self.assertTrue(self.xq.Stop())

    def tearDown(self):
        self.xq.Disconnect()

    def step_record(self, pc):
        """The status record of a completed step that left the thread at pc."""
        status, text = self.step_status
        return [status, 8, 0, 2, "SINGLE STEP to 0x%0*x-COMPLETED [%s]"
                % (self.address_digits, pc, text)]

    def stepped_pc(self):
        """The pc, as the thread reports it, where a step of the halted thread ends."""
        raise NotImplementedError

    def settled(self):
        """Whether the thread halts within a few seconds (a step of the board's core takes a
        few exchanges with the probe)."""
        deadline = time.monotonic() + 5
        while self.xq.IsRunning() and time.monotonic() < deadline:
            time.sleep(0.01)
        return not self.xq.IsRunning()

    def test_every_operation_then_state_and_record(self):
        xq = self.xq
        record = xq.GetThreadStatus()[:5]
        for label, operation, answer, running, expected in table(self.thread):
            with self.subTest(row=label):
                stepped_to = None
                if expected is STEPPED:
                    stepped_to = self.stepped_pc()
                    expected = self.step_record(stepped_to)
                if answer is REFUSED:
                    with self.assertRaises(XQscript.ExecutionStateError) as caught:
                        operation(xq)
                    self.assertEqual(str(caught.exception),
                                     "Failed to Step target %s the target is already running"
                                     % self.thread)
                else:
                    self.assertEqual(operation(xq), answer)
                if stepped_to is not None:
                    self.assertTrue(self.settled())
                    self.assertEqual(xq.GetThreadStatus()[6], stepped_to)
                elif expected is STOPPED_AFTER_STEP:
                    expected = self.stopped_after_step
                elif expected is SAME:
                    expected = record
                self.assertIs(xq.IsRunning(), running)
                self.assertIs(xq.IsTargetRunning(self.thread), running)
                record = xq.GetThreadStatus()[:5]
                self.assertEqual(record, expected)


class DemoMipsRunControlTest(RunControlTable, unittest.TestCase):
    # The demonstration comms execute nothing: a step ends at once, reported as a trace stop.
    step_status = (7, "TRACED")
    address_digits = 8
    # Its Stop makes the run state stopped whatever it was.
    stopped_after_step = STOPPED

    def connect(self):
        return self.xq.AddTarget("demo Mips")[0]

    def stepped_pc(self):
        # Nothing runs: the demonstration core's pc is 0 and stays there.
        return 0


class BoardRunControlTest(RunControlTable, EachBoard, unittest.TestCase):
    board_variants = ({"endian": "big"},)
    step_status = (12, "CPU-TRACED")
    address_digits = 16
    # The halted core keeps the cause of its halt.
    stopped_after_step = [12, 8, 0, 2, "STOP-COMPLETED [CPU-TRACED]"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.instructions = disassembly(cls.boards[0].elf)

    def connect(self):
        board = self.boards[0]
        self.xq.EnableAllMemory(board.identifier)
        self.tiny = XQscript.XQtiny(board.identifier)
        return self.xq.AddTarget(board.identifier)[0]

    def stepped_pc(self):
        # The board's 32-bit core is served by the 64-bit thread class: its pc sign-extended.
        pc = self.tiny.ReadRegisters([TINY_PC])[0]
        return core_address(next_pc(self.instructions, pc,
                                    lambda n: self.tiny.ReadRegisters([n])[0]))


if __name__ == "__main__":
    unittest.main()

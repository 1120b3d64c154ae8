"""A Jov thread on a simulator, from python3 with the deliverable module: XQ-sim starts the SAP
simulator stand-in, whose Quv target is the chain's Quv system model (Quv 310). On a simulator
the thread plans its steps itself: the core runs to a breakpoint planted at the step's next
address, which is gone again once the step is over. The board's Breakpoints setting decides
whether the simulated core has a hardware breakpoint mechanism. Everything a script does is read
back from the stand-in's state file, the model's own state."""
import getpass
import os
import subprocess
import tempfile
import time
import unittest

import XQscript
from program_environment import program_environment
from xq_breakpoints_test import Description
from xq_sim_fixture import START_LIMIT, _read_until, build_directory, xq_sim_program

# Code words in target order: (0xA1, r, i) adds i to bank A register r.
INCREMENT_DP3 = (0xA1, 3, 1)
START_PC = 4
PROGRAM = {n: INCREMENT_DP3 for n in range(START_PC, START_PC + 8)}
# The stand-in's Jov has 0x4000 code words; the last one has no word after it.
LAST_CODE_WORD = 0x3FFF
SOFTWARE, HARDWARE = 1, 2
BREAK_WORD = (0xFFFFFFE6, 0xFFFFFFFF, 0xFFFFFFFF)
ENABLED = 0x80000000
# DP3 as the stand-in seeds it (bank A raw word 0xA0000 + (3 << 4), four bits above the value).
SEEDED_DP3 = (0xA0000 + (3 << 4)) >> 4
BOARD = """<?xml version="1.0"?>
<ioconfig><p N="/.*/i"><settings N="top"><settings N="Breakpoints">
<setting N="JOVSimulatorHasHardwareBreakpointMechanism">%s</setting>
</settings></settings></p></ioconfig>
"""


def sap_simulator_program():
    return os.path.join(build_directory(), "testing", "sap_simulator", "sap_simulator")


class QuvSimulator:
    """XQ-sim serving the stand-in's Quv target; state() reads the model back."""

    def __init__(self, pc=START_PC, code=None):
        self.scratch = tempfile.TemporaryDirectory(prefix="xq_jov_simulator_")
        folder = self.scratch.name
        self.identifier = "Simulator quv-%d-%d" % (os.getpid(), id(self))
        self.state_file = os.path.join(folder, "state")
        options = ["--targets=quv", "--quv-pc=%d" % pc, "--state=" + self.state_file]
        options += ["--quv-code=%d:%s" % (n, ":".join("0x%x" % w for w in words))
                    for n, words in sorted((code or PROGRAM).items())]
        settings = os.path.join(folder, "xq.ini")
        with open(settings, "w") as ini:
            ini.write("[%s]\nsim=%s %s\ndisconnect-latency=0s\n"
                      % (self.identifier, sap_simulator_program(), " ".join(options)))
        environment = program_environment(USER=getpass.getuser(), HOME=folder,
                                          ZELKIN_USER_CONFIG=folder)
        self.server = subprocess.Popen(
            [xq_sim_program(), "-name=" + self.identifier, "-ini=" + settings],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, env=environment)
        try:
            found, self.drain = _read_until(self.server, rb"Listening on port (\d+)\n", "XQ-sim")
            self.port = int(found.group(1))
        except BaseException:
            self.stop()
            raise

    def state(self):
        """pc, running, reason, steps, bp0 to bp3 as numbers, code<n> as (w0, w1, w2)."""
        end = time.monotonic() + START_LIMIT
        while not os.path.exists(self.state_file):
            if time.monotonic() > end:
                raise RuntimeError("the stand-in wrote no state")
            time.sleep(0.01)
        state = {}
        with open(self.state_file) as text:
            for line in text.read().split():
                key, value = line.split("=", 1)
                if key.startswith("code"):
                    state[key] = tuple(int(w) for w in value.split(":"))
                else:
                    state[key] = int(value)
        return state

    def board_file(self, hardware):
        path = os.path.join(self.scratch.name, "jov_%s.xml" % hardware)
        with open(path, "w") as out:
            out.write(BOARD % ("true" if hardware else "false"))
        return path

    def stop(self):
        if self.server.poll() is None:
            self.server.terminate()
            self.server.wait()
        # The thread that drains XQ-sim's output ends with it: one still reading when the
        # interpreter ends leaves its buffer behind for the leak checker.
        drain = getattr(self, "drain", None)
        if drain is not None:
            drain.join()
        self.scratch.cleanup()


class JovSimulatorTest(unittest.TestCase):
    def setUp(self):
        self.simulator = None
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()
        if self.simulator is not None:
            self.simulator.stop()

    def connect(self, hardware=None, **options):
        """XQ-sim on a fresh stand-in; hardware: the board's Breakpoints setting, or None for
        a board that has none."""
        self.simulator = QuvSimulator(**options)
        xq = self.xq
        if hardware is not None:
            xq.SetZIZSettings(self.simulator.identifier, True,
                              [self.simulator.board_file(hardware)])
        # XQ-sim publishes its identifier just after it says it listens.
        end = time.monotonic() + START_LIMIT
        while True:
            try:
                targets = xq.AddTarget(self.simulator.identifier)
                break
            except XQscript.FailedToConnectToProbe:
                if time.monotonic() > end or self.simulator.server.poll() is not None:
                    raise
        self.assertEqual(len(targets), 1)
        xq.SelectTarget(targets[0])
        if hardware is not None:
            xq.ReloadZIZFiles(self.simulator.identifier, None)
        return self.simulator

    def test_each_step_kind_runs_the_core_to_the_next_instruction(self):
        # Step kinds by the classes of the Jov's step rules that a script reaches: single step
        # and force step (classes that go straight on), step over, step run.
        calls = ["Step", "StepInto", "StepForce", "StepOver", "StepRun"]
        simulator = self.connect()
        xq = self.xq
        pc = START_PC
        self.assertEqual((simulator.state()["pc"], xq.ReadRegister("pc")), (pc, pc))
        for number, call in enumerate(calls, 1):
            with self.subTest(call=call):
                self.assertTrue(getattr(xq, call)())
                pc += 1
                state = simulator.state()
                # The core ran (no hardware single step) and stopped at the planted word, which
                # is the program's word again: memory read back from the model.
                self.assertEqual((state["pc"], state["running"], state["steps"]), (pc, 0, 0))
                self.assertEqual(xq.ReadRegister("pc"), pc)
                self.assertEqual(xq.ReadRegister("DP3"), SEEDED_DP3 + number)
                self.assertEqual([state["code%d" % n] for n in sorted(PROGRAM)],
                                 [PROGRAM[n] for n in sorted(PROGRAM)])

    def test_a_step_from_a_breakpoint_runs_the_instruction_under_it(self):
        simulator = self.connect()
        xq = self.xq
        made = xq.CreateBreakpointEx(Description(6, mechanism=SOFTWARE))
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        self.assertEqual(simulator.state()["code6"], BREAK_WORD)
        self.assertTrue(xq.Run())
        end = time.monotonic() + START_LIMIT
        while simulator.state()["running"] and time.monotonic() < end:
            xq.IsRunning()
        self.assertEqual((simulator.state()["pc"], xq.ReadRegister("pc")), (6, 6))
        # The program's instruction under the breakpoint runs, and the core stops after it.
        self.assertTrue(xq.Step())
        state = simulator.state()
        self.assertEqual((state["pc"], state["steps"]), (7, 0))
        self.assertEqual(xq.ReadRegister("DP3"), SEEDED_DP3 + 3)
        self.assertEqual(state["code7"], INCREMENT_DP3)
        # The breakpoint is planted again when the core runs on.
        self.assertTrue(xq.Step())
        state = simulator.state()
        self.assertEqual((state["pc"], state["code6"], state["code8"]), (8, BREAK_WORD,
                                                                          INCREMENT_DP3))

    def test_a_step_that_cannot_move_fails(self):
        # No code word follows the last one: the step's breakpoint cannot be planted, the core
        # is not run, and the script is told.
        simulator = self.connect(pc=LAST_CODE_WORD)
        with self.assertRaises(XQscript.Error) as caught:
            self.xq.Step()
        self.assertIn("Failed to Step target", str(caught.exception))
        state = simulator.state()
        self.assertEqual((state["pc"], state["running"], state["steps"]), (LAST_CODE_WORD, 0, 0))
        # The core steps again once it is where an instruction follows.
        self.xq.WriteRegister("pc", START_PC)
        self.assertTrue(self.xq.Step())
        self.assertEqual(simulator.state()["pc"], START_PC + 1)

    def test_the_board_setting_decides_the_hardware_breakpoint_mechanism(self):
        # (board setting, a hardware breakpoint is made, soft breakpoints changeable)
        cases = [(True, True, True), (False, False, False), (None, False, False)]
        for hardware, made, changeable in cases:
            with self.subTest(hardware=hardware):
                simulator = self.connect(hardware=hardware)
                xq = self.xq
                self.assertEqual(tuple(xq.GetSteppingMethods()[:2]), (True, changeable))
                if made:
                    made_breakpoint = xq.CreateBreakpointEx(Description(6, mechanism=HARDWARE))
                    self.assertEqual(xq.GetLastBreakpointError(made_breakpoint), "")
                    self.assertEqual(simulator.state()["bp0"], ENABLED | 6)
                    self.assertEqual(simulator.state()["code6"], INCREMENT_DP3)
                    xq.ClearBreakpoint(made_breakpoint)
                    self.assertEqual(simulator.state()["bp0"] & ENABLED, 0)
                else:
                    with self.assertRaises(XQscript.Error):
                        xq.CreateBreakpointEx(Description(6, mechanism=HARDWARE))
                    self.assertEqual(simulator.state()["bp0"], 0)
                # Steps plant software breakpoints either way.
                self.assertTrue(xq.Step())
                self.assertEqual(simulator.state()["pc"], START_PC + 1)
                if hardware is not None:
                    # A board loaded again with the other setting decides anew.
                    xq.SetZIZSettings(simulator.identifier, True,
                                      [simulator.board_file(not hardware)])
                    xq.ReloadZIZFiles(simulator.identifier, None)
                    self.assertEqual(tuple(xq.GetSteppingMethods()[:2]), (True, not changeable))
                xq.ClearAllBreakpoints()
                xq.Disconnect()
                simulator.stop()
                self.simulator = None


if __name__ == "__main__":
    unittest.main()

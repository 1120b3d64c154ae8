"""Call stacks of an ARM7 thread from python3 with the deliverable module, against gdb-multiarch's
backtrace of the same program under qemu-arm. A program of nested calls (main, outer, middle,
leaf) is built with the ARM cross compiler for APCS frames, unoptimised and optimised, and run
under qemu-arm with gdb's stub to a breakpoint in leaf. What gdb reads there (r0 to r15 and cpsr,
the stack from sp up and the code of the functions of its backtrace) becomes the state of the
ARM thread of a demonstration probe, whose registers and memory the script writes and reads back;
the script loads the program's symbols. Then FrameCount is gdb's number of frames, FrameAllDetails
names gdb's functions frame by frame, ReadRegister of the pc and of sp in each selected frame are
gdb's frame pc and sp there, and each frame's call site is the instruction before that pc (frame
0's is its pc). The code beyond the program's own functions is not in the probe's memory: main's
return address follows no call there, and the stack ends at main, as gdb's backtrace does."""
import json
import os
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = """
volatile int sink;
__attribute__((noinline)) int leaf(int a, int b) { sink = a * b; return sink + 1; }
__attribute__((noinline)) int middle(int a) { int r = leaf(a, a + 2); sink = r; return r * 3; }
__attribute__((noinline)) int outer(int a) { int r = middle(a + 1); sink = r; return r + 5; }
int main(void) { return outer(4) & 0x7f; }
"""
COMPILER = "/usr/bin/arm-linux-gnueabi-gcc"
GDB = "/usr/bin/gdb-multiarch"
QEMU = "/usr/bin/qemu-arm"
STOP = "leaf"
STACK_BYTES = 512
SYMBOLS_ONLY = 0x2
PROBE = "demo ARM unwind %d" % os.getpid()
CALL_BYTES = 4


def build(directory, optimisation, text=SOURCE, name="nested"):
    program = os.path.join(directory, "%s_%s" % (name, optimisation))
    source = os.path.join(directory, name + ".c")
    with open(source, "w") as out:
        out.write(text)
    subprocess.run([COMPILER, "-" + optimisation, "-g", "-marm", "-mapcs-frame", "-static", "-o",
                    program, source], check=True, env=program_environment())
    return program


def snapshot(program, stack_bytes=STACK_BYTES, bt_calls=0):
    """What gdb sees at the stop under qemu-arm (see arm_stack_snapshot.py)."""
    settings = "python qemu = %r; program = %r; stop = %r; stack_bytes = %d; bt_calls = %d" % (
        QEMU, program, STOP, stack_bytes, bt_calls)
    run = subprocess.run([GDB, "-nx", "-batch", "-ex", settings, "-x",
                          os.path.join(HERE, "arm_stack_snapshot.py")],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         env=program_environment(), timeout=120)
    for line in run.stdout.splitlines():
        if line.startswith("SNAPSHOT "):
            return json.loads(line[len("SNAPSHOT "):])
    raise AssertionError("gdb-multiarch gave no snapshot:\n" + run.stdout)


def place_state(xq, state):
    """gdb's registers and memory into the thread of the XQ's target, each read back."""
    for name, value in state["registers"].items():
        xq.WriteRegister(name.upper(), value)
    for name, value in state["registers"].items():
        seen = xq.ReadRegister(name.upper(), False)
        if seen != value:
            raise AssertionError("%s reads back 0x%x, not 0x%x" % (name, seen, value))
    blocks = [(state["registers"]["r13"], bytes.fromhex(state["stack"]))]
    blocks += [(int(address), bytes.fromhex(code)) for address, code in state["code"].items()]
    for address, data in blocks:
        if xq.WriteMemory(address, len(data), 1, bytearray(data)) != len(data):
            raise AssertionError("memory at 0x%x not written" % address)
    for address, data in blocks:
        if xq.ReadMemoryBlock(address, len(data), 0) != data:
            raise AssertionError("memory at 0x%x does not read back" % address)


class XQArmUnwindTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.cases = {}
        for optimisation in ("O0", "O2"):
            program = build(cls.scratch.name, optimisation)
            cls.cases[optimisation] = (program, snapshot(program))

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_the_backtrace_is_gdbs(self):
        for optimisation, (program, state) in self.cases.items():
            with self.subTest(build=optimisation):
                xq = XQscript.CreateXQ()
                xq.Disconnect()
                xq.AddTarget(PROBE)
                try:
                    self.check_backtrace(xq, program, state)
                finally:
                    xq.Disconnect()
                    xq.RemoveTarget(PROBE)

    def check_backtrace(self, xq, program, state):
        gdb_frames = state["frames"]
        # The program's own functions, innermost first, as gdb's bt prints them.
        self.assertEqual([name for name, _, _ in gdb_frames],
                         ["leaf", "middle", "outer", "main"], state["bt"])
        place_state(xq, state)
        xq.LoadProgramFileEx(program, False, SYMBOLS_ONLY)
        self.assertEqual(xq.FrameCount(), len(gdb_frames), state["bt"])
        every = xq.FrameAllDetails()
        self.assertEqual([entry[1] for entry in every],
                         [name for name, _, _ in gdb_frames])
        self.assertEqual([entry[0] for entry in every],
                         [pc - (CALL_BYTES if level else 0)
                          for level, (_, pc, _) in enumerate(gdb_frames)])
        seen = []
        for level in range(len(gdb_frames)):
            self.assertEqual(xq.FrameSetCurrent(level), 0)
            try:
                seen.append([every[level][1], xq.ReadRegister("R15", True),
                             xq.ReadRegister("R13", True)])
            finally:
                xq.FrameSetCurrent(0)
        self.assertEqual([[name, hex(pc), hex(sp)] for name, pc, sp in seen],
                         [[name, hex(pc), hex(sp)] for name, pc, sp in gdb_frames],
                         state["bt"])


if __name__ == "__main__":
    unittest.main()

"""XQ over XQ-sim serving the simulated board in both byte orders, from python3: the board's
register program has loaded its constants, and ReadRegisters of the GPRs, HI and LO answers the
values its instructions load, as the MIPS objdump reads them; and a halted thread that another
process sets running reads as running at the next call, while a thread nobody touched keeps its
halt; and at the return of the board's compute function the registers that hold the
computation's values equal those gdb-multiarch reads from qemu-user stopped at the same
instruction of the program's Linux build."""
import os
import socket
import re
import subprocess
import sys
import time
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import EachByteOrder, build_directory, elf_symbols

GPRS = ["r%d" % n for n in range(32)]

# A second process: connects the probe through XQ of its own and sets the thread going.
_RESUMER = """
import sys
import XQscript
xq = XQscript.CreateXQ()
xq.EnableAllMemory(sys.argv[1])
xq.AddTarget(sys.argv[1])
print("ran" if xq.Run() else "refused")
print("running" if xq.IsRunning() else "halted")
"""


def loaded_constants(elf):
    """What the program's instructions leave in each GPR, HI and LO, from objdump's disassembly
    with numeric register names: lui and ori pairs (or one of them alone, as li assembles),
    then mthi and mtlo of the register that holds a constant then."""
    listing = subprocess.run(["mips-linux-gnu-objdump", "-d", "-M", "gpr-names=numeric",
                              "--no-show-raw-insn", elf], check=True, stdout=subprocess.PIPE,
                             text=True, env=program_environment()).stdout
    values = {}
    for line in listing.splitlines():
        match = re.match(r"\s*[0-9a-f]+:\s+(\w+)\s+(.*)$", line)
        if not match:
            continue
        operation, operands = match.group(1), [o.strip() for o in match.group(2).split(",")]
        number = lambda text: int(text.lstrip("$"))  # noqa: E731
        if operation == "lui":
            values[number(operands[0])] = int(operands[1], 0) << 16 & 0xFFFFFFFF
        elif operation == "ori":
            values[number(operands[0])] = values.get(number(operands[1]), 0) | int(operands[2], 0)
        elif operation == "li":
            values[number(operands[0])] = int(operands[1], 0) & 0xFFFFFFFF
        elif operation in ("mthi", "mtlo"):
            values[operation[2:]] = values[number(operands[0])]
    return values


class XQHaltedRegistersTest(EachByteOrder, unittest.TestCase):
    board_arguments = {"program": "registers"}

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def halted_in_the_loop(self, board):
        """Connects the board and halts its core once it loops at registers_loaded."""
        loop = elf_symbols(board.elf)["registers_loaded"][0]
        self.xq.EnableAllMemory(board.identifier)
        self.xq.AddTarget(board.identifier)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            self.xq.Run()
            self.xq.Stop()
            if self.xq.ReadRegister("pc") in (loop, loop + 4):
                return
        self.fail("the program did not reach its loop")

    def test_gprs_hold_the_constants_the_program_loads(self):
        for board in self.boards:
            with self.subTest(endian=board.endian):
                expected = loaded_constants(board.elf)
                # The source's rule, which the disassembly must agree with.
                self.assertEqual([expected.get(n, 0) for n in range(1, 32)],
                                 [n * 0x01010101 for n in range(1, 32)])
                self.assertEqual((expected["hi"], expected["lo"]), (0xA5A5A5A5, 0x5A5A5A5A))
                self.halted_in_the_loop(board)
                # The MIPS32 core's registers as it holds them, 32 bits each.
                values = self.xq.ReadRegisters(GPRS + ["hi", "lo"])
                self.assertEqual(list(values),
                                 [0] + [expected[n] for n in range(1, 32)] +
                                 [expected["hi"], expected["lo"]])
                # Read again in the same halt: the same values.
                self.assertEqual(self.xq.ReadRegisters(GPRS + ["hi", "lo"]), values)
                self.xq.Disconnect()

    def test_a_thread_another_process_resumes_reads_as_running(self):
        for board in self.boards:
            with self.subTest(endian=board.endian):
                self.halted_in_the_loop(board)
                # Nothing touched it: it stays halted across calls.
                for _ in range(3):
                    self.assertFalse(self.xq.IsRunning())
                    self.assertEqual(self.xq.ReadRegister("r5"), 0x05050505)
                other = subprocess.run(
                    [sys.executable, "-c", _RESUMER, board.identifier], stdout=subprocess.PIPE,
                    stderr=subprocess.STDOUT,
                    text=True, timeout=120)
                self.assertEqual(other.returncode, 0, other.stdout)
                self.assertEqual(other.stdout.split()[-2:], ["ran", "running"], other.stdout)
                # The first process sees the run at its next call, and can halt it again.
                self.assertTrue(self.xq.IsRunning())
                self.assertTrue(self.xq.GetThreadStatus()[0] == 9, self.xq.GetThreadStatus())
                self.assertTrue(self.xq.Stop())
                self.assertFalse(self.xq.IsRunning())
                self.xq.Disconnect()


def compute_return(elf):
    """The address of compute's return (its jr ra) and compute's own address, from objdump."""
    listing = subprocess.run(["mips-linux-gnu-objdump", "-d", "--no-show-raw-insn", elf],
                             check=True, stdout=subprocess.PIPE, text=True,
                             env=program_environment()).stdout
    inside = False
    start = None
    returns = []
    for line in listing.splitlines():
        header = re.match(r"([0-9a-f]+) <(\w+)>:", line)
        if header:
            inside = header.group(2) == "compute"
            if inside:
                start = int(header.group(1), 16) & 0xFFFFFFFF
            continue
        match = re.match(r"\s*([0-9a-f]+):\s+jr\s+ra\b", line)
        if inside and match:
            returns.append(int(match.group(1), 16) & 0xFFFFFFFF)
    if start is None or not returns:
        raise AssertionError("objdump shows no return of compute in " + elf)
    return returns[-1], start


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# The registers compute leaves its values in as it returns (the result, its last divisor's
# quotient and the division's remainder and quotient); the others hold addresses of the build.
VALUE_REGISTERS = [("r2", "v0"), ("r3", "v1"), ("hi", "hi"), ("lo", "lo")]


def gdb_at_compute_return(endian):
    """The value registers and the pc gdb-multiarch reads from qemu-user stopped at compute's
    return in the Linux build."""
    suffix = "be" if endian == "big" else "le"
    program = os.path.join(build_directory(), "testing", "mips_board", "programs",
                           "mips_board_compute_%s_linux" % suffix)
    at, start = compute_return(program)
    port = free_port()
    qemu = subprocess.Popen(["qemu-mips" if endian == "big" else "qemu-mipsel", "-g", str(port),
                             program], stdout=subprocess.DEVNULL, env=program_environment())
    try:
        commands = ["set pagination off", "set arch mips",
                    "set endian " + ("big" if endian == "big" else "little"), "file " + program,
                    "target remote 127.0.0.1:%d" % port, "break *0x%x" % at, "continue"]
        commands += ["p/x $" + name for _, name in VALUE_REGISTERS] + ["p/x $pc", "kill"]
        arguments = ["gdb-multiarch", "-nx", "-batch"]
        for command in commands:
            arguments += ["-ex", command]
        out = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True, timeout=300, env=program_environment()).stdout
    finally:
        qemu.kill()
        qemu.wait()
    values = [int(v, 16) for v in re.findall(r"^\$\d+ = (0x[0-9a-f]+)", out, re.M)]
    if len(values) != len(VALUE_REGISTERS) + 1:
        raise AssertionError("gdb gave no values:\n" + out)
    return values[:-1], values[-1] - start


class XQComputeAgainstGdbTest(EachByteOrder, unittest.TestCase):
    board_arguments = {"program": "compute"}

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def test_registers_at_computes_return_equal_gdbs(self):
        for board in self.boards:
            with self.subTest(endian=board.endian):
                theirs, their_offset = gdb_at_compute_return(board.endian)
                at, start = compute_return(board.elf)
                main = elf_symbols(board.elf)["main"][0]
                self.xq.EnableAllMemory(board.identifier)
                self.xq.AddTarget(board.identifier)
                self.assertTrue(self.xq.Stop() or not self.xq.IsRunning())
                # The board has computed once already: main calls compute again.
                made = self.xq.CreateBreakpoint(0, at)
                try:
                    self.assertIs(self.xq.WriteRegister("pc", main), True)
                    self.assertTrue(self.xq.Run())
                    deadline = time.monotonic() + 120
                    while self.xq.IsRunning() and time.monotonic() < deadline:
                        pass
                    self.assertFalse(self.xq.IsRunning())
                    self.assertEqual(self.xq.GetTriggeredBreakpointID()[0], made)
                    ours = self.xq.ReadRegisters([name for name, _ in VALUE_REGISTERS] + ["pc"])
                    self.assertEqual(ours[-1] - start, their_offset)
                    self.assertEqual(list(ours[:-1]), theirs)
                finally:
                    self.xq.ClearAllBreakpoints()
                    self.xq.Disconnect()


if __name__ == "__main__":
    unittest.main()

"""The peer of the kernel awareness's tests: gdb-multiarch's reading of the ThreadX-shaped
program's kernel structures in its Linux build, stopped under qemu-user at threadx_stop, and
gdb's backtrace of each waiting thread from its frame (threadx_gdb_kernel.py); and nm's symbols
of a build.

    kernel = kernel("threadx_o32_be")   # {"current": ..., "threads": [{...}, ...]}

The tools' paths come from the build tree's threadx_fixture_paths module."""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, "scripting", "tests", "python"))
from program_environment import program_environment  # noqa: E402
KERNEL_SCRIPT = os.path.join(HERE, "threadx_gdb_kernel.py")


class OracleError(Exception):
    pass


def fixture_paths():
    import threadx_fixture_paths
    return threadx_fixture_paths


def rows():
    """{name: (name, order, cores, board ELF, Linux program)}."""
    return {row[0]: row for row in fixture_paths().FIXTURES}


def kernel(name, timeout=300):
    """gdb's reading of the named build's kernel at the stop (see threadx_gdb_kernel.py)."""
    paths = fixture_paths()
    _, order, cores, _, linux = rows()[name]
    for tool in (paths.GDB, paths.QEMU[order]):
        if not tool:
            raise OracleError("gdb-multiarch and qemu-mips(el) are needed for the oracle")
    setup = "python qemu = %r; program = %r; cores = %d" % (paths.QEMU[order], linux, cores)
    done = subprocess.run([paths.GDB, "-nx", "-batch", "-ex", setup, "-x", KERNEL_SCRIPT],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout, env=program_environment())
    for line in done.stdout.splitlines():
        if line.startswith("KERNEL "):
            return json.loads(line[len("KERNEL "):])
    raise OracleError("gdb gave no kernel of %s:\n%s" % (linux, done.stdout))


def symbols(elf):
    """{name: (address, kind letter)} of nm's listing of the ELF."""
    paths = fixture_paths()
    if not paths.NM:
        raise OracleError("mips-linux-gnu-nm is needed for the oracle")
    listed = subprocess.run([paths.NM, elf], stdout=subprocess.PIPE, check=True, text=True,
                            env=program_environment()).stdout
    found = {}
    for line in listed.splitlines():
        fields = line.split()
        if len(fields) == 3:
            found[fields[2]] = (int(fields[0], 16) & 0xFFFFFFFF, fields[1])
    return found


def function_at(table, address):
    """(function, offset) of the text symbol at or below the address."""
    best = None
    for name, (start, kind) in table.items():
        if kind in "tT" and start <= address and (best is None or start > best[1]):
            best = (name, start)
    if best is None:
        raise OracleError("no function at %#x" % address)
    return best[0], address - best[1]


# The registers a waiting thread's frame keeps whose values the threads stored, by gdb's o32 name
# and XQ's numeric one (XQ names the registers of the board's 64-bit thread class after another
# ABI).
GDB_NAMES = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4", "t5",
             "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9"]
DATA_REGISTERS = [(name, "r%d" % number) for number, name in enumerate(GDB_NAMES) if number] + [
    ("hi", "hi"), ("lo", "lo")]
STACKS = ["tx_stack_alpha", "tx_stack_beta", "tx_stack_gamma"]
STACK_BYTES = 4096
# A call and its delay slot: a return address lies this far past its call.
CALL_BYTES = 8


def sign_extended(address):
    """A 32-bit address as the board's 64-bit MIPS thread class gives frame addresses."""
    address &= 0xFFFFFFFF
    return address | 0xFFFFFFFF00000000 if address & 0x80000000 else address


class Relocation:
    """Addresses of the Linux build as the board build has them: the same offset into the same
    thread's stack, or into the same function."""

    def __init__(self, board, linux):
        self.board = symbols(board)
        self.linux = symbols(linux)

    def stack(self, value):
        for stack in STACKS:
            start = self.linux[stack][0]
            if start <= value < start + STACK_BYTES:
                return self.board[stack][0] + value - start
        raise OracleError("%#x is in no thread's stack" % value)

    def code(self, value):
        if value == 0:
            return 0
        function, offset = function_at(self.linux, value)
        return self.board[function][0] + offset


def board_expectation(name):
    """What XQ must show of the named build on the board at the stop, from gdb's reading of its
    Linux build: per thread of the created list, in list order, its display name, whether it is
    the running thread, and for a waiting one its registers by XQ's names (32-bit values) and its
    frames as FrameAllDetails begins them (address of the call, function, offset)."""
    _, _, _, board, linux = rows()[name]
    kernel_read = kernel(name)
    moved = Relocation(board, linux)
    threads = []
    for number, thread in enumerate(kernel_read["threads"], 1):
        entry = {"name": "ThreadX Task %d: %s" % (number, thread["name"]),
                 "running": thread["block"] == kernel_read["current"]}
        if not entry["running"]:
            gdb_registers = thread["registers"]
            registers = {xq_name: gdb_registers[gdb_name] for gdb_name, xq_name in DATA_REGISTERS
                         if gdb_name in gdb_registers}
            registers.update(r29=moved.stack(gdb_registers["sp"]),
                             r30=moved.stack(gdb_registers["s8"]),
                             pc=moved.code(gdb_registers["pc"]),
                             r31=moved.code(gdb_registers["ra"]))
            frames = []
            for level, (function, pc) in enumerate(thread["backtrace"]):
                call = pc if level == 0 else pc - CALL_BYTES
                frames.append([sign_extended(moved.code(call)), function,
                               call - moved.linux[function][0]])
            entry.update(registers=registers, frames=frames)
        threads.append(entry)
    return {"threads": threads, "board": board, "stop": moved.board["threadx_stop"][0],
            "start": moved.board["_start"][0],
            "detection": "_tx_initialize_low_level" in moved.board}


def print_lines(expectation):
    """The expectation as lines a Java test reads: "STOP <address>", "START <address>", then per
    thread "THREAD <index> <1 when running, else 0> <name>", its "REG <index> <register>
    <value>" and its "FRAME <index> <address> <function> <offset>" lines (numbers decimal)."""
    print("STOP %d" % expectation["stop"])
    print("START %d" % expectation["start"])
    for index, thread in enumerate(expectation["threads"]):
        print("THREAD %d %d %s" % (index, thread["running"], thread["name"]))
        for register, value in sorted(thread.get("registers", {}).items()):
            print("REG %d %s %d" % (index, register, value))
        for address, function, offset in thread.get("frames", []):
            print("FRAME %d %d %s %d" % (index, address, function, offset))


if __name__ == "__main__":
    # python3 threadx_oracle.py <the build tree's threadx_fixture folder> <build name>
    sys.path.insert(0, sys.argv[1])
    print_lines(board_expectation(sys.argv[2]))

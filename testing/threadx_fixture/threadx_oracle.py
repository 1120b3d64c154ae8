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
    """{name: (name, order, cores, word size, board ELF, Linux program)}."""
    return {row[0]: row for row in fixture_paths().FIXTURES}


def gdb_kernel(gdb, qemu, script, program, variables, timeout=300):
    """The "KERNEL <json>" line of a kernel script that gdb-multiarch runs in batch mode (the
    script starts the Linux program under the qemu-user emulator and stops it), with qemu,
    program and the further variables set for it, read as JSON."""
    for tool in (gdb, qemu):
        if not tool:
            raise OracleError("gdb-multiarch and qemu-mips(el)/qemu-mips64(el) are needed")
    values = dict(variables, qemu=qemu, program=program)
    setup = "python " + "; ".join("%s = %r" % item for item in sorted(values.items()))
    done = subprocess.run([gdb, "-nx", "-batch", "-ex", setup, "-x", script],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout, env=program_environment())
    for line in done.stdout.splitlines():
        if line.startswith("KERNEL "):
            return json.loads(line[len("KERNEL "):])
    raise OracleError("gdb gave no kernel of %s:\n%s" % (program, done.stdout))


def kernel(name, timeout=300):
    """gdb's reading of the named build's kernel at the stop (see threadx_gdb_kernel.py)."""
    paths = fixture_paths()
    _, order, cores, word, _, linux = rows()[name]
    return gdb_kernel(paths.GDB, paths.QEMU[(word, order)], KERNEL_SCRIPT, linux,
                      {"cores": cores, "word": word}, timeout)


def symbols(elf, nm=None):
    """{name: (address, kind letter)} of nm's listing of the ELF (addresses of 64 bits cut to
    their low 32, as the programs lie in the 32-bit compatibility segments), by the given nm or
    the one of the build tree's threadx_fixture_paths."""
    nm = nm or fixture_paths().NM
    if not nm:
        raise OracleError("mips-linux-gnu-nm is needed for the oracle")
    listed = subprocess.run([nm, elf], stdout=subprocess.PIPE, check=True, text=True,
                            env=program_environment()).stdout
    found = {}
    for line in listed.splitlines():
        fields = line.split()
        if len(fields) == 3:
            # The low 32 bits: the builds' addresses are related by offsets into the same
            # symbol (Relocation), and the board's 64-bit thread class shows them sign-extended
            # from 32 bits (sign_extended), whatever width nm prints an n64 build's in.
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


# The registers a waiting thread's frame keeps whose values the threads stored.
DATA_REGISTERS = ["r%d" % number for number in range(1, 26)] + ["hi", "lo"]
STACKS = ["tx_stack_alpha", "tx_stack_beta", "tx_stack_gamma"]
# The words of a thread's stack.
STACK_WORDS = 1024
# A call and its delay slot: a return address lies this far past its call.
CALL_BYTES = 8


def sign_extended(address):
    """A 32-bit address as the board's 64-bit MIPS thread class gives frame addresses (and, on
    the 64-bit core, every register)."""
    address &= 0xFFFFFFFF
    return address | 0xFFFFFFFF00000000 if address & 0x80000000 else address


class Relocation:
    """Addresses of the Linux build as the board build has them: the same offset into the same
    thread's stack, or into the same function."""

    def __init__(self, board, linux, word):
        self.board = symbols(board)
        self.linux = symbols(linux)
        self.word = word

    def stack(self, value):
        for stack in STACKS:
            start = self.linux[stack][0]
            if start <= value < start + STACK_WORDS * self.word:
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
    the running thread, and for a waiting one its registers by XQ's names (as the core reads
    them: 32-bit values on the MIPS32 core, sign-extended on the MIPS64 one), its frames as
    FrameAllDetails begins them (address of the call, function, offset), and where its saved
    frame lies in the board build (with the size of the frame's words)."""
    _, _, _, word, board, linux = rows()[name]
    kernel_read = kernel(name)
    moved = Relocation(board, linux, word)
    # gdb's values of the Linux build, taken in the 32 bits the frames and the relocation use
    # (the expectation itself widens what the 64-bit core shows; see sign_extended).
    mask = (1 << 32) - 1
    threads = []
    for number, thread in enumerate(kernel_read["threads"], 1):
        entry = {"name": "ThreadX Task %d: %s" % (number, thread["name"]),
                 "running": thread["block"] == kernel_read["current"]}
        if not entry["running"]:
            gdb_registers = thread["registers"]
            # A release 6 core (the n64 builds') has no hi and lo to read them into.
            registers = {number: gdb_registers[number] & mask for number in DATA_REGISTERS
                         if number in gdb_registers and (word == 4 or number not in ("hi", "lo"))}
            addresses = {"r29": moved.stack(gdb_registers["r29"] & mask),
                         "r30": moved.stack(gdb_registers["r30"] & mask),
                         "pc": moved.code(gdb_registers["pc"] & mask),
                         "r31": moved.code(gdb_registers["r31"] & mask)}
            if word == 8:
                addresses = {number: sign_extended(value) for number, value in addresses.items()}
            registers.update(addresses)
            frames = []
            for level, (function, pc) in enumerate(thread["backtrace"]):
                pc &= mask
                call = pc if level == 0 else pc - CALL_BYTES
                frames.append([sign_extended(moved.code(call)), function,
                               call - moved.linux[function][0]])
            entry.update(registers=registers, frames=frames, frame=moved.stack(thread["frame"] & mask),
                         word=word)
        threads.append(entry)
    stop = moved.board["threadx_stop"][0]
    entry = "_start" if "_start" in moved.board else "__start"
    return {"threads": threads, "board": board,
            "stop": sign_extended(stop) if word == 8 else stop,
            "start": moved.board[entry][0],
            "detection": "_tx_initialize_low_level" in moved.board}


def print_lines(expectation):
    """The expectation as lines a Java test reads: "STOP <the pc as the core reads it>", "START
    <address>", then per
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

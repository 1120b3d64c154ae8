"""The peer of the Ulvix 2 awareness's tests: gdb-multiarch's reading of the Ulvix-2-shaped
program's kernel in its Linux build, stopped under qemu-user at ulvix_stop (ulvix_gdb_kernel.py),
carried over to the board build of the same sources by nm's symbols.

    expected = board_expectation("ulvix_g1_o32_be")

The tools' paths come from the build tree's ulvix_fixture_paths module. Run as a program, prints
the board expectation as JSON:

    python3 ulvix_oracle.py <the build tree's ulvix_fixture folder> <build name>"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "threadx_fixture"))
sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, "scripting", "tests", "python"))
from program_environment import program_environment  # noqa: E402
from threadx_oracle import OracleError, function_at, sign_extended, symbols  # noqa: E402
KERNEL_SCRIPT = os.path.join(HERE, "ulvix_gdb_kernel.py")
# The objects whose addresses the kernel's pointers and the saved stack pointers hold.
DATA = ["KRN_stacks", "KRN_tasks", "KRN_contexts", "KRN_extensions", "KRN_scheduler"]
# The registers that hold code addresses, and the stack pointer.
CODE = ["pc", "r31"]
STACK = "r29"


def fixture_paths():
    import ulvix_fixture_paths
    return ulvix_fixture_paths


def rows():
    """{name: (name, generation, order, word size, board ELF, Linux program)}."""
    return {row[0]: row for row in fixture_paths().FIXTURES}


def gdb_kernel(qemu, program, setup, timeout):
    """The "KERNEL" line ulvix_gdb_kernel.py prints, read by gdb run on the program under qemu
    with the setup's variables."""
    paths = fixture_paths()
    for tool in (paths.GDB, qemu):
        if not tool:
            raise OracleError("gdb-multiarch and qemu-mips(el)/qemu-mips64 are needed")
    setup = "python qemu = %r; program = %r; %s" % (qemu, program, setup)
    done = subprocess.run([paths.GDB, "-nx", "-batch", "-ex", setup, "-x", KERNEL_SCRIPT],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout, env=program_environment())
    for line in done.stdout.splitlines():
        if line.startswith("KERNEL "):
            return json.loads(line[len("KERNEL "):])
    raise OracleError("gdb gave no kernel of %s:\n%s" % (program, done.stdout))


def kernel(name, timeout=300):
    """gdb's reading of the named build's kernel at the stop (see ulvix_gdb_kernel.py)."""
    _, generation, order, word, _, linux = rows()[name]
    return gdb_kernel(fixture_paths().QEMU[(word, order)], linux,
                      "generation = %d; word = %d" % (generation, word), timeout)


def writable_segments(program):
    """(address, size in memory) of each loadable writable segment of the program, as readelf
    lists them."""
    readelf = fixture_paths().NM.replace("-nm", "-readelf")
    listed = subprocess.run([readelf, "-lW", program], stdout=subprocess.PIPE, check=True,
                            text=True, env=program_environment()).stdout
    found = []
    for line in listed.splitlines():
        fields = line.split()
        if fields[:1] == ["LOAD"] and any("W" in flag for flag in fields[6:-1]):
            found.append((int(fields[2], 16), int(fields[5], 16)))
    if not found:
        raise OracleError("readelf lists no writable segment of %s" % program)
    return found


def ruv_kernel(timeout=300):
    """gdb's reading of the first-Ulvix-shaped program at the stop under qemu-mipsel: its tasks
    with their Ruv context members, and the bytes of its writable segments (the kernel's image)."""
    paths = fixture_paths()
    return gdb_kernel(paths.QEMU[(4, "le")], paths.RUV_PROGRAM,
                      "generation = 'ruv'; word = 4; segments = %r" % (
                          writable_segments(paths.RUV_PROGRAM),), timeout)


class Relocation:
    """Addresses of the Linux build as the board build has them (their low 32 bits): the same
    offset into the same object or into the same function."""

    def __init__(self, board, linux):
        nm = fixture_paths().NM
        if not nm:
            raise OracleError("mips-linux-gnu-nm is needed for the oracle")
        self.board = symbols(board, nm)
        self.linux = symbols(linux, nm)

    def data(self, value):
        value &= 0xFFFFFFFF
        for name in DATA:
            start = self.linux[name][0]
            end = min(address for address, _ in self.linux.values() if address > start)
            if start <= value < end:
                return self.board[name][0] + value - start
        raise OracleError("%#x is in none of the kernel's objects" % value)

    def code(self, value):
        function, offset = function_at(self.linux, value & 0xFFFFFFFF)
        return self.board[function][0] + offset


def board_expectation(name):
    """What XQ must show of the named build on the board at the stop, from gdb's reading of its
    Linux build: the tasks in list order, each with its title, whether it runs, its control
    block and saved context in the board build and, for a waiting one, its registers by XQ's
    names as the core reads them (32-bit values on the MIPS32 core, sign-extended on the MIPS64
    one, which as a release 6 core has no hi and lo), with the tags of its extension chain; the
    live list's backward link in the board build (the kernel's change mark kept in bit 0) and
    the version symbols' names."""
    _, generation, order, word, board, linux = rows()[name]
    read = kernel(name)
    moved = Relocation(board, linux)
    widen = sign_extended if word == 8 else (lambda value: value)
    tasks = []
    for number, task in enumerate(read["tasks"], 1):
        entry = {"title": "ULVIX Task %d: %s" % (number, task["name"]), "name": task["name"],
                 "running": task["block"] == read["current"],
                 "block": widen(moved.data(task["block"])),
                 "context": widen(moved.data(task["context"])), "tags": task.get("tags", [])}
        if not entry["running"]:
            registers = {}
            for register, value in task["registers"].items():
                if word == 8 and register in ("hi", "lo"):
                    continue
                if register in CODE:
                    value = moved.code(value)
                elif register == STACK:
                    value = moved.data(value)
                registers[register] = widen(value & 0xFFFFFFFF)
            entry["registers"] = registers
        tasks.append(entry)
    back = read["back"]
    return {"name": name, "generation": generation, "order": order, "word": word,
            "board": board, "tasks": tasks, "versions": read["versions"],
            "back": widen(moved.data(back & ~1) | (back & 1)),
            "head": widen(moved.data(read["head"])),
            "start": moved.board["_start" if "_start" in moved.board else "__start"][0],
            "stop": widen(moved.board["ulvix_stop"][0])}


if __name__ == "__main__":
    sys.path.insert(0, sys.argv[1])
    print(json.dumps(board_expectation(sys.argv[2]), indent=1, sort_keys=True))

"""The peer of the Zephyr, Mynewt and Nucleus awareness's tests: gdb-multiarch's reading of a
kernel-shaped program's kernel in its Linux build, stopped under qemu-user at the kernel's stop
function (rtos_kernels_gdb.py), carried over to the board build of the same source by nm's
symbols.

    expected = board_expectation("zephyr_o32_be")

The tools' paths come from the build tree's rtos_kernels_fixture_paths module. Run as a program,
prints the board expectation as JSON:

    python3 rtos_kernels_oracle.py <the build tree's rtos_kernels_fixture folder> <build name>"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "threadx_fixture"))
sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, "scripting", "tests", "python"))
from program_environment import program_environment  # noqa: E402
from threadx_oracle import OracleError  # noqa: E402
KERNEL_SCRIPT = os.path.join(HERE, "rtos_kernels_gdb.py")
# The kernel kinds and the kind names the tasks' titles carry.
KINDS = {"zephyr": (9, "Zephyr"), "mynewt": (7, "MyNewt"), "nucleus": (2, "Nucleus")}
NUCLEUS_TASK = 0x5441534B


def fixture_paths():
    import rtos_kernels_fixture_paths
    return rtos_kernels_fixture_paths


def rows():
    """{name: (name, kernel, order, board ELF, Linux program)}."""
    return {row[0]: row for row in fixture_paths().FIXTURES}


def kernel(name, timeout=300):
    """gdb's reading of the named build's kernel at the stop (see rtos_kernels_gdb.py)."""
    paths = fixture_paths()
    _, kernel_name, order, _, linux = rows()[name]
    qemu = paths.QEMU[order]
    for tool in (paths.GDB, qemu):
        if not tool:
            raise OracleError("gdb-multiarch and qemu-mips(el) are needed")
    setup = "python qemu = %r; program = %r; kernel = %r" % (qemu, linux, kernel_name)
    done = subprocess.run([paths.GDB, "-nx", "-batch", "-ex", setup, "-x", KERNEL_SCRIPT],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout, env=program_environment())
    for line in done.stdout.splitlines():
        if line.startswith("KERNEL "):
            return json.loads(line[len("KERNEL "):])
    raise OracleError("gdb gave no kernel of %s:\n%s" % (linux, done.stdout))


def sized_symbols(elf):
    """{name: (address, size, kind letter)} of nm -S's listing of the ELF (nm prints a 32-bit
    build's kseg0 addresses sign-extended: their low 32 bits are the program's)."""
    nm = fixture_paths().NM
    if not nm:
        raise OracleError("mips-linux-gnu-nm is needed for the oracle")
    listed = subprocess.run([nm, "-S", elf], stdout=subprocess.PIPE, check=True, text=True,
                            env=program_environment()).stdout
    found = {}
    for line in listed.splitlines():
        fields = line.split()
        if len(fields) == 4:
            found[fields[3]] = (int(fields[0], 16) & 0xFFFFFFFF, int(fields[1], 16), fields[2])
    return found


class Relocation:
    """Addresses of the Linux build as the board build has them: the same offset into the same
    object or function. Values inside no symbol (the registers' markers) stay as they are."""

    def __init__(self, board, linux):
        self.board = sized_symbols(board)
        self.linux = sized_symbols(linux)

    def moved(self, value):
        for name, (start, size, _) in self.linux.items():
            if start <= value < start + size and name in self.board:
                return (self.board[name][0] + value - start) & 0xFFFFFFFF
        return value

    def required(self, value):
        moved = self.moved(value)
        if moved == value:
            raise OracleError("%#x is in none of the program's symbols" % value)
        return moved


def board_expectation(name):
    """What XQ must show of the named build on the board at the stop, from gdb's reading of its
    Linux build: the tasks in the order the plug-in numbers them, each with its title, whether
    it runs, its control block and saved context in the board build and, for a waiting one, the
    registers its saved context holds by XQ's names (addresses carried over to the board build);
    the kernel kind, the board's entry and stop addresses and the offsets of the saved s0 (and
    Zephyr's and Mynewt's saved sp) in a context."""
    _, kernel_name, order, board, linux = rows()[name]
    read = kernel(name)
    moved = Relocation(board, linux)
    kind, kind_name = KINDS[kernel_name]
    listed = read["tasks"]
    if kernel_name == "zephyr":
        # Numbered from the list's end; the kernel's own two threads named by address.
        listed = list(reversed(listed))
        for task in listed:
            task["name"] = {read["main"]: "Main", read["idle"]: "Idle"}.get(task["block"], "")
    if kernel_name == "nucleus":
        listed = [task for task in listed if task["id"] == NUCLEUS_TASK]
    tasks = []
    for number, task in enumerate(listed, 1):
        title = "%s Task %d" % (kind_name, number)
        if task["name"]:
            title += ": " + task["name"]
        entry = {"title": title, "running": task["block"] == read["current"],
                 "block": moved.required(task["block"]),
                 "context": moved.required(task["context"]), "frame": task.get("frame", 0),
                 "registers": {register: moved.moved(value)
                               for register, value in task["registers"].items()}}
        tasks.append(entry)
    return {"name": name, "kernel": kernel_name, "kind": kind, "order": order, "board": board,
            "tasks": tasks, "places": read["places"],
            "start": moved.board["_start" if "_start" in moved.board else "__start"][0] & 0xFFFFFFFF,
            "stop": moved.board["%s_stop" % kernel_name][0] & 0xFFFFFFFF}


if __name__ == "__main__":
    sys.path.insert(0, sys.argv[1])
    print(json.dumps(board_expectation(sys.argv[2]), indent=1, sort_keys=True))

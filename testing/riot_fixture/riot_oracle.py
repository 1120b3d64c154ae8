"""The peer of the RIOT awareness's tests: gdb-multiarch's reading of the RIOT-shaped program's
kernel in its Linux build, stopped under qemu-user at riot_stop (riot_gdb_kernel.py), carried
over to the board build by nm's symbols: an address in a thread's stack keeps its offset into
riot_stacks, a code address its offset into the same function.

    expected = board_expectation("riot_be")

The tools' paths come from the build tree's riot_fixture_paths module."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "threadx_fixture"))
from threadx_oracle import function_at, gdb_kernel, symbols  # noqa: E402
KERNEL_SCRIPT = os.path.join(HERE, "riot_gdb_kernel.py")

STACKS = "riot_stacks"
# XQ's register names of the context's members; r26 (k0) is not kept.
REGISTERS = {"r1": "at", "r28": "gp", "r29": "sp", "r30": "fp", "r31": "ra", "pc": "epc",
             "hi": "hi", "lo": "lo", "r26": "k[0]", "r27": "k[1]", "r24": "t2[0]",
             "r25": "t2[1]"}
REGISTERS.update({"r%d" % (2 + i): "v[%d]" % i for i in range(2)})
REGISTERS.update({"r%d" % (4 + i): "a[%d]" % i for i in range(4)})
REGISTERS.update({"r%d" % (8 + i): "t[%d]" % i for i in range(8)})
REGISTERS.update({"r%d" % (16 + i): "s[%d]" % i for i in range(8)})
# The registers that hold addresses of the build: in the stack, in the code.
STACK_REGISTERS = ("r29", "r30")
CODE_REGISTERS = ("r31", "pc")


def fixture_paths():
    import riot_fixture_paths
    return riot_fixture_paths


def rows():
    """{name: (name, order, board ELF, Linux program)}."""
    return {row[0]: row for row in fixture_paths().FIXTURES}


def kernel(name, timeout=300):
    """gdb's reading of the named build's kernel at the stop (see riot_gdb_kernel.py)."""
    paths = fixture_paths()
    _, order, _, linux = rows()[name]
    return gdb_kernel(paths.GDB, paths.QEMU[order], KERNEL_SCRIPT, linux, {}, timeout)


class Relocation:
    def __init__(self, board, linux):
        nm = fixture_paths().NM
        self.board = symbols(board, nm)
        self.linux = symbols(linux, nm)

    def stack(self, value):
        return self.board[STACKS][0] + value - self.linux[STACKS][0]

    def code(self, value):
        function, offset = function_at(self.linux, value)
        return self.board[function][0] + offset


def board_expectation(name):
    """What XQ must show of the named build on the board at the stop: per live thread, in the
    order of the array, its title, whether it runs, and for a waiting one its registers by XQ's
    names and where its context lies in the board build; the board's stop, start, resume point
    and riot_seen."""
    _, _, board, linux = rows()[name]
    read = kernel(name)
    moved = Relocation(board, linux)
    threads = []
    for number, thread in enumerate(read["threads"], 1):
        entry = {"title": "RIOT Task %d: %s" % (number, thread["name"]), "name": thread["name"],
                 "index": thread["index"], "running": thread["thread"] == read["active"]}
        if not entry["running"]:
            members = thread["members"]
            registers = {register: members[member] for register, member in REGISTERS.items()}
            for register in STACK_REGISTERS:
                registers[register] = moved.stack(registers[register])
            for register in CODE_REGISTERS:
                registers[register] = moved.code(registers[register])
            entry.update(registers=registers, context=moved.stack(thread["context"]))
        threads.append(entry)
    start = "_start" if "_start" in moved.board else "__start"
    return {"threads": threads, "board": board, "count": read["count"],
            "capacity": read["capacity"], "stop": moved.board["riot_stop"][0],
            "resumed": moved.board["riot_resumed"][0], "start": moved.board[start][0],
            "seen": moved.board["riot_seen"][0]}

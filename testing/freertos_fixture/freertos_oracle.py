"""The peer of the FreeRTOS awareness's tests: gdb-multiarch's reading of the FreeRTOS-shaped
program's kernel in its Linux build, stopped under qemu-user at freertos_stop
(freertos_gdb_kernel.py), carried over to the board build of the same sources by nm's symbols.

    kernel = kernel("freertos_pic32mz_be")      # gdb's reading of the Linux build
    expected = board_expectation("freertos_pic32mz_be")

The tools' paths come from the build tree's freertos_fixture_paths module. Run as a program,
prints the board expectation as JSON, or with "lines" as the lines of print_lines:

    python3 freertos_oracle.py <the build tree's freertos_fixture folder> <build name> [lines]"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "threadx_fixture"))
sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, "scripting", "tests", "python"))
from program_environment import program_environment  # noqa: E402
from threadx_oracle import CALL_BYTES, OracleError, function_at, symbols  # noqa: E402
KERNEL_SCRIPT = os.path.join(HERE, "freertos_gdb_kernel.py")

# The lists in the order the awareness walks them, after the current task.
WALKED = ["pxReadyTasksLists[%d]" % i for i in range(5)] + [
    "xPendingReadyList", "*pxDelayedTaskList", "*pxOverflowDelayedTaskList",
    "xSuspendedTaskList"]
# The objects whose addresses the registers and the kernel's pointers hold.
DATA = ["xTaskStacks", "xTaskBlocks"]


def fixture_paths():
    import freertos_fixture_paths
    return freertos_fixture_paths


def rows():
    """{name: (name, order, layout, profile, port file, board ELF, Linux program)}."""
    return {row[0]: row for row in fixture_paths().FIXTURES}


def kernel(name, timeout=300):
    """gdb's reading of the named build's kernel at the stop (see freertos_gdb_kernel.py)."""
    paths = fixture_paths()
    _, order, layout, _, _, _, linux = rows()[name]
    qemu = paths.QEMU[order]
    for tool in (paths.GDB, qemu):
        if not tool:
            raise OracleError("gdb-multiarch and qemu-mips(el) are needed")
    setup = "python qemu = %r; program = %r; layout = %r" % (qemu, linux, layout)
    done = subprocess.run([paths.GDB, "-nx", "-batch", "-ex", setup, "-x", KERNEL_SCRIPT],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout, env=program_environment())
    for line in done.stdout.splitlines():
        if line.startswith("KERNEL "):
            return json.loads(line[len("KERNEL "):])
    raise OracleError("gdb gave no kernel of %s:\n%s" % (linux, done.stdout))


class Relocation:
    """Addresses of the Linux build as the board build has them: the same offset into the same
    object (the task stacks, the control blocks) or into the same function."""

    def __init__(self, board, linux):
        nm = fixture_paths().NM
        if not nm:
            raise OracleError("mips-linux-gnu-nm is needed for the oracle")
        self.board = symbols(board, nm)
        self.linux = symbols(linux, nm)

    def data(self, value):
        for name in DATA:
            start = self.linux[name][0]
            end = min(address for address, _ in self.linux.values() if address > start)
            if start <= value < end:
                return self.board[name][0] + value - start
        raise OracleError("%#x is in no task stack or control block" % value)

    def code(self, value):
        if value == 0:
            return 0
        function, offset = function_at(self.linux, value)
        return self.board[function][0] + offset


def board_expectation(name):
    """What XQ must show of the named build on the board at the stop, from gdb's reading of its
    Linux build: the tasks in the order the awareness finds them (the current task, then the
    lists of WALKED), each with its title, its name, whether it runs, the lists it is on, its
    control block and saved stack pointer in the board build, and for a waiting one its registers
    as the program's restore loads them (addresses carried over to the board build), the words
    at its saved stack pointer and its frames as FrameAllDetails begins them (address of the
    call, function, offset)."""
    _, order, layout, profile, port, board, linux = rows()[name]
    read = kernel(name)
    moved = Relocation(board, linux)
    by_block = {task["block"]: task for task in read["tasks"]}
    found = [read["current"]] if read["current"] else []
    for text in WALKED:
        found += [block for block in read["lists"][text]["tasks"] if block not in found]
    tasks = []
    for number, block in enumerate(found, 1):
        task = by_block[block]
        entry = {"title": "FreeRTOS Task %d: %s" % (number, task["name"]), "name": task["name"],
                 "running": block == read["current"], "block": moved.data(block),
                 "top": moved.data(task["top"]), "priority": task["priority"],
                 "lists": [text for text, held in read["lists"].items()
                           if block in held["tasks"]]}
        if not entry["running"]:
            registers = dict(task["registers"])
            for number_name in ("r29", "r30"):
                registers[number_name] = moved.data(registers[number_name])
            for number_name in ("r31", "pc"):
                registers[number_name] = moved.code(registers[number_name])
            frames = []
            for level, (function, pc) in enumerate(task["backtrace"]):
                call = pc if level == 0 else pc - CALL_BYTES
                frames.append([moved.code(call), function, call - moved.linux[function][0]])
            entry.update(registers=registers, words=task["words"], frames=frames)
        tasks.append(entry)
    return {"name": name, "order": order, "layout": layout, "profile": profile, "port": port,
            "board": board, "start": moved.board["_start"][0], "stop": moved.board["freertos_stop"][0],
            "resumed": moved.board["freertos_resumed"][0],
            "seen": moved.board["ulSeenRegisters"][0],
            "lists": {text: {"count": held["count"],
                             "tasks": [moved.data(block) for block in held["tasks"]]}
                      for text, held in read["lists"].items()},
            "tasks": tasks}


def print_lines(expectation):
    """The expectation as lines a Java test reads: "START <address>", "STOP <address>", then per
    task "TASK <index> <1 when running, else 0> <title>" (numbers decimal)."""
    print("START %d" % expectation["start"])
    print("STOP %d" % expectation["stop"])
    for index, task in enumerate(expectation["tasks"]):
        print("TASK %d %d %s" % (index, task["running"], task["title"]))


if __name__ == "__main__":
    sys.path.insert(0, sys.argv[1])
    expectation = board_expectation(sys.argv[2])
    if sys.argv[3:] == ["lines"]:
        print_lines(expectation)
    else:
        print(json.dumps(expectation, indent=1, sort_keys=True))

"""The peer of the unwinder's tests: gdb-multiarch's backtrace of a Linux build of the unwind
fixture, stopped under qemu-user at the fixture's stop function, as data; and what addr2line and
nm say about the addresses of that backtrace.

    frames, bt = backtrace(program, qemu)              # innermost first
    frames, bt = fixture_backtrace("unwind_o32_be_dwarf4_O2")
    frames[1].function, frames[1].line, frames[1].arguments

The tools' paths come from the build tree's unwind_fixture_paths module (fixture_paths()), or
are given."""
import collections
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FRAME_SCRIPT = os.path.join(HERE, "unwind_gdb_frames.py")
STOP_FUNCTION = "unwind_stop"
# The fixture's chain from the stop function outwards: the recursion's frames stand for one.
RECURSION = "unwind_recurse"
RECURSION_FRAMES = 131
INLINED = "unwind_inlined"
CHAIN = ["unwind_stop", RECURSION, INLINED, "unwind_many_saved", "unwind_varargs",
         "unwind_alloca", "unwind_frame_pointer", "main"]

# One frame of gdb's backtrace. pc is the frame's pc (for an outer frame the return address);
# line the call site's line (0 when gdb knows none); arguments a list of (name, gdb's text); sp
# and fp the frame's stack and frame pointer as gdb unwinds them (None where it cannot; values as
# the registers hold them, sign-extended on the 64-bit ABIs).
Frame = collections.namedtuple("Frame", "level function pc inline file line arguments sp fp")
# addr2line's answer for an address: the innermost function first, with its file and line.
Place = collections.namedtuple("Place", "function file line")


# Compiler-local labels, which some builds keep among their ELF symbols (the n64 builds' ".L"
# labels inside functions): no function starts there.
LOCAL_LABEL = re.compile(r"(\d+:)|(\.\..*)|(\.L.*)")


def is_local_label(name):
    return name is not None and LOCAL_LABEL.fullmatch(name) is not None


class OracleError(Exception):
    pass


def fixture_paths():
    """The build tree's unwind_fixture_paths module (XQ_UNWIND_FIXTURE_PATHS names its folder)."""
    folder = os.environ.get("XQ_UNWIND_FIXTURE_PATHS")
    if not folder:
        raise OracleError("XQ_UNWIND_FIXTURE_PATHS names no build folder")
    if folder not in sys.path:
        sys.path.insert(0, folder)
    import unwind_fixture_paths
    return unwind_fixture_paths


def backtrace(program, qemu, gdb=None, stop=STOP_FUNCTION, limit=400, timeout=600):
    """gdb's frames at the first stop in `stop`, innermost first, and the `bt` text."""
    gdb = gdb or fixture_paths().GDB
    setup = "python qemu = %r; program = %r; stop = %r; limit = %d" % (qemu, program, stop, limit)
    done = subprocess.run([gdb, "-nx", "-batch", "-ex", setup, "-x", FRAME_SCRIPT],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout)
    frames = []
    bt = []
    in_bt = False
    finished = False
    for line in done.stdout.splitlines():
        if line == "BT":
            in_bt = True
        elif line == "END BT":
            in_bt = False
        elif in_bt:
            bt.append(line)
        elif line.startswith("FRAME "):
            found = json.loads(line[6:])
            frames.append(Frame(found["level"], found["function"], found["pc"], found["inline"],
                                found["file"], found["line"],
                                [tuple(pair) for pair in found["arguments"]], found["sp"],
                                found["fp"]))
        elif line == "END FRAMES":
            finished = True
    if not finished or not frames:
        raise OracleError("gdb gave no backtrace of %s:\n%s" % (program, done.stdout))
    return frames, bt


def fixture_backtrace(name):
    """gdb's frames and `bt` text of the named fixture's Linux build (a manifest name)."""
    paths = fixture_paths()
    for row in paths.FIXTURES:
        if row[0] == name:
            return backtrace(row[6], paths.QEMU[(row[1], row[2])])
    raise OracleError("no unwind fixture named " + name)


def addr2line(program, addresses, tool=None):
    """addr2line's places of each address (inlined calls first), one list per address."""
    tool = tool or fixture_paths().ADDR2LINE
    if not addresses:
        return []
    done = subprocess.run([tool, "-a", "-f", "-i", "-e", program] +
                          ["0x%x" % a for a in addresses],
                          stdout=subprocess.PIPE, text=True, check=True)
    places = []
    lines = done.stdout.splitlines()
    i = 0
    while i < len(lines):
        if not lines[i].startswith("0x"):
            raise OracleError("addr2line: unexpected line %r" % lines[i])
        i += 1
        found = []
        while i + 1 < len(lines) and not lines[i].startswith("0x"):
            function = lines[i]
            where, _, line = lines[i + 1].rpartition(":")
            line = line.split(" ")[0]
            found.append(Place(None if function == "??" else function,
                               None if where == "??" else where,
                               int(line) if line.isdigit() else 0))
            i += 2
        places.append(found)
    if len(places) != len(addresses):
        raise OracleError("addr2line answered %d of %d addresses" % (len(places), len(addresses)))
    return places


def function_symbols(program, tool=None):
    """The program's function symbols from nm: (address, name), by address."""
    tool = tool or fixture_paths().NM
    done = subprocess.run([tool, "-n", program], stdout=subprocess.PIPE, text=True, check=True)
    symbols = []
    for line in done.stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tT":
            symbols.append((int(fields[0], 16), fields[2]))
    return symbols


def symbol_at(symbols, address):
    """The name of the last function symbol at or below the address that is no compiler-local
    label (None below all)."""
    found = None
    for start, name in symbols:
        if start > address:
            break
        if not is_local_label(name):
            found = name
    return found


STACK_ALLOCATION = re.compile(r"\td?addiu\tsp,sp,-(\d+)$")


def prologue_allocation(program, function, tool=None):
    """The bytes the function's prologue allocates on the stack, as objdump disassembles it."""
    tool = tool or fixture_paths().OBJDUMP
    done = subprocess.run([tool, "-d", "--disassemble=" + function, program],
                          stdout=subprocess.PIPE, text=True, check=True)
    for line in done.stdout.splitlines():
        found = STACK_ALLOCATION.search(line)
        if found:
            return int(found.group(1))
    raise OracleError("no stack allocation in %s of %s" % (function, program))


def call_site_lines(source=None):
    """The lines of the source's "call:<callee>" markers: callee -> [line, ...]."""
    source = source or fixture_paths().SOURCE
    lines = collections.defaultdict(list)
    with open(source) as text:
        for number, line in enumerate(text, 1):
            at = line.find("/* call:")
            if at >= 0:
                callee = line[at + 8:line.index("*/", at)].strip()
                lines[callee].append(number)
    return dict(lines)


def collapsed_chain(frames):
    """The frames' functions with each run of the recursion's frames kept once."""
    chain = []
    for frame in frames:
        if not chain or frame.function != chain[-1] or frame.function != RECURSION:
            chain.append(frame.function)
    return chain

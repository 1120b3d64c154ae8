"""The peer of the unwinder's tests: gdb-multiarch's backtrace of a Linux build of the unwind
fixture, stopped under qemu-user at the fixture's stop function, as data; and what addr2line and
nm say about the addresses of that backtrace.

    frames, bt = backtrace(program, qemu)              # innermost first
    frames, bt = fixture_backtrace("unwind_o32_be_dwarf4_O2")
    frames[1].function, frames[1].line, frames[1].arguments
    frames, bt, finished = backtrace(program, qemu, depth=3, finishes=2)   # and gdb's `finish`
    frames, finished = board_backtrace("unwind_o32_be_nodwarf_O2", finishes=2)

The tools' paths come from the build tree's unwind_fixture_paths module (fixture_paths()), or
are given."""
import collections
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The tools run without the sanitizers' variables of a sanitized test that imports this module.
sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, "scripting", "tests", "python"))
from program_environment import program_environment  # noqa: E402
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
# start: the lowest address of an inlined call's code, for the frames gdb makes for one.
Frame = collections.namedtuple("Frame", "level function pc inline file line arguments sp fp start",
                               defaults=(None,))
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


# Where the core stands after one of gdb's `finish` commands: the pc, its function and the sp.
Finish = collections.namedtuple("Finish", "pc function sp")


def backtrace(program, qemu, gdb=None, stop=STOP_FUNCTION, limit=400, timeout=600, depth=None,
              finishes=None):
    """gdb's frames at the first stop in `stop`, innermost first, and the `bt` text; with a
    depth, the recursion runs that deep instead of the program's own depth; with finishes, also
    where each of that many `finish` commands from there ends, as a third value."""
    gdb = gdb or fixture_paths().GDB
    setup = "python qemu = %r; program = %r; stop = %r; limit = %d; depth = %r; finishes = %d" % (
        qemu, program, stop, limit, depth, finishes or 0)
    done = subprocess.run([gdb, "-nx", "-batch", "-ex", setup, "-x", FRAME_SCRIPT],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout, env=program_environment())
    frames = []
    bt = []
    finished = []
    in_bt = False
    complete = False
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
                                found["fp"], found.get("start")))
        elif line == "END FRAMES":
            complete = True
        elif line.startswith("FINISH "):
            found = json.loads(line[7:])
            finished.append(Finish(found["pc"], found["function"], found["sp"]))
    if not complete or not frames or len(finished) != (finishes or 0):
        raise OracleError("gdb gave no backtrace of %s:\n%s" % (program, done.stdout))
    return (frames, bt, finished) if finishes is not None else (frames, bt)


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
                          stdout=subprocess.PIPE, text=True, check=True,
                          env=program_environment())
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
    done = subprocess.run([tool, "-n", program], stdout=subprocess.PIPE, text=True, check=True,
                          env=program_environment())
    symbols = []
    for line in done.stdout.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tT":
            symbols.append((int(fields[0], 16), fields[2]))
    return symbols


def sized_functions(program, tool=None):
    """The program's symbols that nm gives a size: name to (address in 32 bits, size)."""
    tool = tool or fixture_paths().NM
    done = subprocess.run([tool, "-S", program], stdout=subprocess.PIPE, text=True, check=True,
                          env=program_environment())
    symbols = {}
    for line in done.stdout.splitlines():
        fields = line.split()
        if len(fields) == 4 and not is_local_label(fields[3]):
            symbols[fields[3]] = (int(fields[0], 16) & 0xFFFFFFFF, int(fields[1], 16))
    return symbols


def fixture_rows(paths=None):
    """The manifest's rows and the call-frame information fixture's row, when it was built."""
    paths = paths or fixture_paths()
    extra = getattr(paths, "CFI_FIXTURE", None)
    return list(paths.FIXTURES) + ([extra] if extra else [])


def board_backtrace(name, stop="*" + STOP_FUNCTION, finishes=0, depth=None, inlined=False):
    """gdb's backtrace of the named fixture (a manifest name) moved to its board build: the
    Linux build's frames, innermost first, as (function, pc on the board, gdb's sp), each pc the
    same offset into the same function (nm's of each build) as under qemu, and as many `finish`
    commands from there as asked, each (function, pc, sp) too. A build without DWARF is its DWARF
    4 build stripped: that build's gdb, which unwinds it further, stands for it. With a depth,
    the recursion runs that deep. gdb's frames of inlined calls are left out (the code has no
    frame of its own for them) unless inlined is set and the build has DWARF: then they are kept
    as gdb names them, and each frame is (function, pc, sp, the board address where the inlined
    call's code begins, or None for a frame of a call)."""
    paths = fixture_paths()
    rows = {row[0]: row for row in fixture_rows(paths)}
    _, abi, order, dwarf, _, board, _ = rows[name]
    linux = rows[name.replace("_nodwarf_", "_dwarf4_")][6]
    frames, _, finished = backtrace(linux, paths.QEMU[(abi, order)], stop=stop,
                                    finishes=finishes, depth=depth)
    linux_symbols = sized_functions(linux)
    board_symbols = sized_functions(board)

    def moved(function, pc, sp):
        pc &= 0xFFFFFFFF
        for at, (start, size) in linux_symbols.items():
            if start <= pc < start + size:
                return at, board_symbols[at][0] + pc - start, sp
        raise OracleError("no function of %s at 0x%x" % (linux, pc))

    done = [moved(f.function, f.pc, f.sp) for f in finished]
    if inlined and dwarf:
        # An inlined call's frame also gives where its code begins on the board (None for the
        # others).
        return ([(f.function,) + moved(f.function, f.pc, f.sp)[1:] +
                 (None if f.start is None else moved(f.function, f.start, f.sp)[1],)
                 for f in frames], done)
    return [moved(f.function, f.pc, f.sp) for f in frames if not f.inline], done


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
                          stdout=subprocess.PIPE, text=True, check=True,
                          env=program_environment())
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


if __name__ == "__main__":
    # For programs of other languages: "board <fixture> <finishes>" prints the board backtrace,
    # a "FRAME <function> <pc> <sp>" line a frame, then a "FINISH ..." line a finish.
    frames, finished = board_backtrace(sys.argv[2], finishes=int(sys.argv[3]))
    for kind, listed in (("FRAME", frames), ("FINISH", finished)):
        for function, pc, sp in listed:
            print("%s %s %d %d" % (kind, function, pc, sp))

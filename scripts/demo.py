"""The main job: XQ-sim serving a simulated MIPS board, and a script that debugs through it.

The board stands in for hardware: a MIPS32 release 2 core (big-endian) running a small demo
program, behind an EJTAG TAP on a JTAG chain served over a socket. XQ-sim starts with its
built-in configuration, with only its name and the probe it drives (the board's socket) given on
the command line. The script reaches it through the script API's direct probe class, XQtiny, by
the identifier XQ-sim publishes, and does a debugger's walk: it describes the core (counts, JTAG
id, PRId, byte order, ABI, registers, the instruction set), selects it, halts it, reads the GPRs,
the pc and CP0's PRId, Config and Status, reads and writes memory (a word, a read-modify-write
with its old and new value, a block), runs to a software breakpoint on the demo's demo_tick and
to a hardware one where the core has instruction triggers, single-steps, lets the demo run on,
and ends with a halting reset, after which the core waits at the reset vector and the demo,
run to demo_tick again, counts from its start. The demo's symbols come from its ELF file.
"""
import getpass
import os
import re
import select
import struct
import subprocess
import sys
import time

import XQscript

TIMEOUT = 60.0
# The name XQ-sim publishes in this host's service registry, by which XQtiny finds it.
IDENTIFIER = "XQ-ext demo-%d" % os.getpid()
RESET_VECTOR = 0xBFC00000
# Breakpoint types of CreateBreakpoint.
SOFTWARE, HARDWARE_CODE = 0, 1
# What GetTriggeredBreakpointID gives when no breakpoint stopped the core.
NO_BREAKPOINT = 2 ** 64 - 1
GPR_NAMES = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4",
             "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0",
             "k1", "gp", "sp", "s8", "ra"]
# Free words of the board's RAM, far above the demo program.
SCRATCH = 0x80400000
BLOCK = [0x11111111 * i for i in range(1, 9)]
# Run-state polls before a core that should have stopped counts as running on.
STATE_POLLS = 100000
# What a step of the walk gives when the probe refused it.
REFUSED = object()


def read_until(process, pattern):
    """Reads a child's output until the pattern shows; returns the match and what was read."""
    output = b""
    end = time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        found = re.search(pattern, output)
        if found:
            return found, output
        ready, _, _ = select.select([process.stdout], [], [], end - time.monotonic())
        chunk = os.read(process.stdout.fileno(), 4096) if ready else b""
        if not chunk:
            break
        output += chunk
    raise RuntimeError("no %r in: %s" % (pattern, output.decode(errors="replace")))


def elf_symbols(path):
    """The named symbols of a 32-bit ELF file: name to value (either byte order)."""
    with open(path, "rb") as elf:
        data = elf.read()
    if len(data) < 52 or data[:4] != b"\x7fELF" or data[4] != 1:
        raise RuntimeError("%s is not a 32-bit ELF file" % path)
    order = ">" if data[5] == 2 else "<"
    shoff, = struct.unpack_from(order + "I", data, 32)
    shentsize, shnum = struct.unpack_from(order + "HH", data, 46)
    sections = []
    for i in range(shnum):
        at = shoff + i * shentsize
        if shentsize < 40 or at + 40 > len(data):
            raise RuntimeError("%s has a broken section table" % path)
        sections.append(struct.unpack_from(order + "IIIIIIIIII", data, at))
    symbols = {}
    for section in sections:
        if section[1] != 2:  # SHT_SYMTAB
            continue
        offset, size, link = section[4], section[5], section[6]
        if link >= len(sections) or offset + size > len(data):
            raise RuntimeError("%s has a broken symbol table" % path)
        strings_at, strings_size = sections[link][4], sections[link][5]
        for at in range(offset, offset + size - 15, 16):
            name_at, value = struct.unpack_from(order + "II", data, at)
            if name_at == 0 or name_at >= strings_size:
                continue
            start = strings_at + name_at
            end = data.find(b"\0", start, strings_at + strings_size)
            if end > start:
                symbols[data[start:end].decode(errors="replace")] = value
    return symbols


def show(name, text):
    print("  %-22s %s" % (name, text))


def step(name, action, describe=lambda result: "ok"):
    """Runs one step of the walk and prints what it gave; a refusal is shown and the walk goes
    on. Returns the step's result, REFUSED when refused."""
    try:
        result = action()
    except XQscript.Error as error:
        show(name, "refused: %s" % str(error).split(" in parameter '")[0])
        return REFUSED
    show(name, describe(result))
    return result


def describe_state(state):
    name, pc, _ = state
    return "%s at pc 0x%08x" % (name, pc)


def run_to_stop(tiny):
    """Resumes the core and returns the state it stops in (the core is halted if it runs on)."""
    tiny.Run()
    for _ in range(STATE_POLLS):
        state = list(tiny.GetState())
        if state[0] != "running":
            return state
    tiny.Stop()
    return list(tiny.GetState())


def connect(server):
    """XQ-sim publishes its identifier just after it starts listening: look it up until found."""
    end = time.monotonic() + TIMEOUT
    while True:
        try:
            return XQscript.XQtiny(IDENTIFIER)
        except XQscript.CommsDeviceNotFoundError:
            if time.monotonic() > end or server.poll() is not None:
                raise


def describe_core(tiny):
    """Counts, identity, ABI, registers and instruction set of the selected core."""
    show("counts", "%d SoC, %d core, %d target" % (
        tiny.GetSoCCount(), tiny.GetCoreCount(), tiny.GetTargetCount()))
    show("XQ mode", tiny.GetXQMode())
    show("JTAG id", "0x%08x" % tiny.GetJTAGId())
    info = dict(tiny.CpuInfo())
    show("core", "PRId 0x%08x, %s-endian, family %d, %d thread(s)" % (
        info["prid"], "big" if tiny.GetEndian() else "little", tiny.GetTargetFamily(),
        tiny.GetThreadCount()))
    show("ABI", "%s (offered: %s)" % (tiny.GetABI(), ", ".join(tiny.GetABIs())))
    show("registers", "%d registers, the first %s" % (
        len(tiny.RegistersInfo()), list(tiny.RegistersInfo()[0])))
    show("instruction set", tiny.GetCurrentISA())
    step("SetABI('n64')", lambda: tiny.SetABI("n64"))


def show_registers(tiny):
    """The GPRs and the pc, then CP0's PRId, Config and Status decoded."""
    values = step("read GPRs and pc", lambda: list(tiny.ReadRegisters(list(range(32)) + ["pc"])),
                  lambda values: "%d registers" % len(values))
    if values is not REFUSED:
        for row in range(0, 32, 4):
            print("    " + "  ".join("%-4s %08x" % (GPR_NAMES[i], values[i])
                                     for i in range(row, row + 4)))
        print("    pc   %08x" % values[32])
    cp0 = step("read CP0 registers", lambda: list(tiny.ReadRegisters(["prid", "config",
                                                                     "status"])),
               lambda values: "PRId, Config, Status")
    if cp0 is not REFUSED:
        prid, config, status = cp0
        print("    PRId    0x%08x: company 0x%02x, processor 0x%02x, revision 0x%02x" % (
            prid, prid >> 16 & 0xFF, prid >> 8 & 0xFF, prid & 0xFF))
        print("    Config  0x%08x: %s-endian, architecture type %d release %d, MMU type %d, "
              "kseg0 cache %d" % (config, "big" if config >> 15 & 1 else "little",
                                  config >> 13 & 3, (config >> 10 & 7) + 1, config >> 7 & 7,
                                  config & 7))
        print_status(status)


def print_status(status):
    print("    Status  0x%08x: CU 0x%x, BEV %d, IM 0x%02x, KSU %d, ERL %d, EXL %d, IE %d" % (
        status, status >> 28, status >> 22 & 1, status >> 8 & 0xFF, status >> 3 & 3,
        status >> 2 & 1, status >> 1 & 1, status & 1))


def as_written(got, expected):
    return "(as written)" if got == expected else "(NOT as written: expected %s)" % expected


def memory_walk(tiny, symbols):
    """Words and blocks read and written, and one word changed in place."""
    step("read demo_counter", lambda: tiny.ReadMemory(symbols["demo_counter"]), str)
    step("read demo_buffer[0..3]", lambda: list(tiny.ReadMemoryBlock(symbols["demo_buffer"], 4)),
         lambda words: " ".join("0x%08x" % w for w in words))
    step("write 0x%08x" % SCRATCH, lambda: tiny.WriteMemory(SCRATCH, 0x12345678),
         lambda _: "0x12345678")
    step("read it back", lambda: tiny.ReadMemory(SCRATCH),
         lambda word: "0x%08x %s" % (word, as_written(word, 0x12345678)))
    step("read-modify-write", lambda: tiny.ReadModWrite(SCRATCH, 0xCAFE0000, 0xFFFF0000,
                                                       "=,old_values,new_values"),
         lambda got: "bits 31..16 := 0xcafe: old 0x%08x, new 0x%08x" % (got[0][0], got[1][0]))
    step("read it back", lambda: tiny.ReadMemory(SCRATCH), lambda word: "0x%08x" % word)
    step("write a block", lambda: tiny.WriteMemoryBlock(SCRATCH + 16, len(BLOCK), 4, BLOCK),
         lambda count: "%d words at 0x%08x" % (count, SCRATCH + 16))
    step("read it back", lambda: list(tiny.ReadMemoryBlock(SCRATCH + 16, len(BLOCK))),
         lambda words: "%s %s" % (" ".join("%x" % w for w in words),
                                  as_written(words, BLOCK)))


def breakpoint_walk(tiny, symbols, kind, name, hits=2):
    """A breakpoint of the kind on demo_tick hit `hits` times, stepped over each time, and
    deleted; demo_tick's code afterwards as before. Returns the first hit's round and count."""
    tick, counter = symbols["demo_tick"], symbols["demo_counter"]
    code = tiny.ReadMemory(tick)
    handle = step("%s breakpoint" % name, lambda: tiny.CreateBreakpoint(tick, kind, "auto", None),
                  lambda handle: "on demo_tick 0x%08x: %s" % (tick, tiny.FormatBreakpoint(handle)))
    if handle is REFUSED:
        return None
    first = None
    for hit in range(hits):
        state = run_to_stop(tiny)
        round_number, count = tiny.ReadRegister("a0"), tiny.ReadMemory(counter)
        show("run to it", "%s, breakpoint %s; round %d, demo_counter %d" % (
            describe_state(state), "hit" if tiny.GetTriggeredBreakpointID() == handle else
            "NOT the one that stopped the core", round_number, count))
        first = first or (state[1] == tick, round_number, count)
        # Over the breakpoint: its instruction run once with the breakpoint held back.
        tiny.SuppressBreakpoint(handle, True)
        tiny.Step()
        tiny.SuppressBreakpoint(handle, False)
        show("step over it", describe_state(tiny.GetState()))
    tiny.DeleteBreakpoint(handle)
    show("delete it", "demo_tick's code 0x%08x %s" % (
        tiny.ReadMemory(tick), "as before" if tiny.ReadMemory(tick) == code else "CHANGED"))
    return first


def step_walk(tiny, symbols):
    """Single steps from demo_tick's entry, with the pc after each."""
    tick = symbols["demo_tick"]
    tiny.WriteRegister("pc", tick)
    show("pc := demo_tick", "0x%08x" % tiny.ReadRegister("pc"))
    for number in range(1, 4):
        tiny.Step()
        state = tiny.GetState()
        show("step %d" % number, "%s (demo_tick + %d)" % (describe_state(state),
                                                           state[1] - tick))


def run_on(tiny, counter):
    """The demo run and halted again until its counter grew."""
    before = tiny.ReadMemory(counter)
    after = before
    for _ in range(STATE_POLLS):
        tiny.Run()
        tiny.Stop()
        after = tiny.ReadMemory(counter)
        if after != before:
            break
    show("resume, halt again", "demo_counter %d -> %d%s" % (
        before, after, "" if after != before else " (no progress)"))


def reset_walk(tiny, symbols):
    """A halting reset: the core at the reset vector, then the demo counting from its start."""
    show("before the reset", "demo_counter %d" % tiny.ReadMemory(symbols["demo_counter"]))
    if step("reset (halting)", lambda: tiny.Reset(True)) is REFUSED:
        return
    state = list(tiny.GetState())
    show("state", describe_state(state) + (
        " (the reset vector)" if state[1] == RESET_VECTOR
        else " (NOT the reset vector 0x%08x)" % RESET_VECTOR))
    print_status(tiny.ReadRegister("status"))
    first = breakpoint_walk(tiny, symbols, SOFTWARE, "software", hits=1)
    if first:
        _, round_number, count = first
        show("first tick after reset", "round %d, demo_counter %d%s" % (
            round_number, count, " (counting from the start)"
            if round_number == 0 and count == 0 else ""))


def debugging_walk(tiny, symbols):
    """Select the core, halt, registers, memory, breakpoints, steps, run on, a halting reset."""
    print("Debugging core 0 (demo_tick 0x%08x, demo_counter 0x%08x)" % (
        symbols["demo_tick"], symbols["demo_counter"]))
    tiny.SetSoC(0)
    tiny.SetCore(0)
    show("selected", "SoC %d core %d" % (tiny.GetSoC(), tiny.GetCore()))
    show("state", describe_state(tiny.GetState()))
    tiny.Stop()
    show("halt", describe_state(tiny.GetState()))
    show_registers(tiny)
    memory_walk(tiny, symbols)
    breakpoint_walk(tiny, symbols, SOFTWARE, "software")
    triggers = step("triggers", lambda: list(tiny.GetNumTriggers()),
                    lambda counts: "%d instruction, %d data" % tuple(counts))
    if triggers is not REFUSED and triggers[0] > 0:
        breakpoint_walk(tiny, symbols, HARDWARE_CODE, "hardware code")
    else:
        show("hardware breakpoint", "skipped: the core has no instruction triggers")
    step_walk(tiny, symbols)
    run_on(tiny, symbols["demo_counter"])
    reset_walk(tiny, symbols)
    tiny.Run()
    show("resume", tiny.GetState()[0])
    show("last breakpoint", "none" if tiny.GetTriggeredBreakpointID() == NO_BREAKPOINT
         else "%d" % tiny.GetTriggeredBreakpointID())


def walk(server, demo_elf):
    print("XQtiny")
    try:
        symbols = elf_symbols(demo_elf)
    except (OSError, RuntimeError) as error:
        print("  no symbols of the demo program: %s" % error)
        return 1
    tiny = connect(server)
    try:
        describe_core(tiny)
        debugging_walk(tiny, symbols)
    finally:
        tiny.Disconnect()
    return 0


def main(xq_sim, board):
    print("_XQscript version", XQscript.ModuleVersion())
    chain = subprocess.Popen([board, "--port", "0", "--bitbang-port", "0"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    server = None
    try:
        chain_port = int(read_until(chain, rb"ready (\d+)\n")[0].group(1))
        print("MIPS board on port %d: one MIPS32 release 2 core running the demo program"
              % chain_port)
        env = dict(os.environ, USER=getpass.getuser())
        # XQ-sim ends on its own a moment after its last client leaves.
        server = subprocess.Popen(
            [xq_sim, "-name=" + IDENTIFIER, "-sim=sockettap:127.0.0.1:%d" % chain_port,
             "-disconnect-latency=2s"],
            stdout=subprocess.PIPE, env=env)
        found, output = read_until(server, rb"Listening on port (\d+)\n")
        print("XQ-sim listening on port %d as %r" % (int(found.group(1)), IDENTIFIER))
        status = walk(server, os.path.join(os.path.dirname(board), "programs",
                                           "mips_board_demo_be.elf"))
        rest, _ = server.communicate(timeout=TIMEOUT)
        sys.stdout.write((output + rest).decode(errors="replace"))
        return status or server.returncode
    finally:
        for process in (server, chain):
            if process is not None and process.poll() is None:
                process.kill()
                process.communicate()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))

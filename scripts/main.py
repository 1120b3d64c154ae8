"""The main job: XQ-sim serving a simulated MIPS board, and a script that debugs it through XQ.

The board stands in for hardware: a MIPS32 release 2 core (big-endian) running a small demo
program, behind an EJTAG TAP on a JTAG chain served over a socket. XQ-sim starts with its
built-in configuration, with only its name and the probe it drives (the board's socket) given on
the command line. The script reaches it through the script API's debugger object, XQ, by the
identifier XQ-sim publishes (a BusBlaster's, so that the core's hardware comparators serve
XQ's watchpoint), and does a debugger's walk. Before it connects it describes the
board's program as the object-file reader sees it (ProgramFileInfo: processor family, width, byte
order, ABI, architecture and entry point, the entry checked against the demo's _start) and
prints its program information (program_info: address width, byte order, instruction set and
entry point, each read back against readelf -h -A). Then it enables all memory for the probe,
adds the board as a target, shows the core's display name and instruction set, halts it, lists
the function around the PC with the symbols of the demo built with debug information
(DisassembleRaw: each instruction's address, encoding and text, branch targets by their symbols,
and the source line wherever it changes, as objdump -d -l lists it) and steps on from there,
prints
the GPRs and CP0's registers by name, reads and writes memory (words and a block), runs twice to
a software breakpoint on the demo's demo_tick (the stop text and a0, the round), single-steps,
lets the demo run on, has the probe sample the demo's demo_counter into a channel by itself
while the demo runs (a data request: DTMRequestSetup, DTMAddDataRequest, DTMStartAllRequests;
the samples, read with ChannelReadBlock, must grow) and resets it. It loads the demo program
itself (LoadProgramFile), halts at demo_tick and names addresses by the program's symbols
(LookUpSymbol: the PC is demo_tick, nm's addresses their names, an address inside a function
none). Then it stops the board's program and loads another one
(LoadProgramFileEx, with the image verified and .bss zeroed), a progress object showing the
load's messages, phases, percentages and timing line; the PC must be the new program's entry,
a run to a breakpoint on its main must stop there, and GetProgramFileName names the file. With
the demo program's symbols loaded again, the symbols a breakpoint on demo_tick may name
(StaticGlobalChoices) and the completions of a prefix of it (SymbolComplete) are shown. The
programs' symbols come from their ELF files.

At its end the walk loads the symbols of the demo built with debug information (the same code at
the same addresses) and works at the level of the source: the lines of demo.c that have code
(GetSourceLineInformation), the nearest line with code to a blank line
(FindNearestValidSourceLine), the program's global variables (AllGlobals); at each stop (a
breakpoint on demo_tick, single steps, a breakpoint set by file and line at the address the line
table gives for a line of demo.c) it prints the file and line of the PC (SourceFileInfoAt) and the
function around it (FindEnclosingFunction), read back against the line asked for and the function
the PC lies in. Last it finds demo_tick by its name in the debug information (StaticGlobalChoices,
LookUpSymbol of its address), breaks on it and lists, at the stop, the names of the scope at the
PC and around it (SymbolComplete in scope) and the types and sizes of the globals (AllGlobals).
At that stop it walks the target's program file through its views (GetProgramFile): the
sections, read back against readelf -S, the source at the PC, the symbols of the function scope
there with their C declarations, and demo_counter found by its name. Last it stops at a
breakpoint set by demo.c and the line of demo_tick's first statement (found in the source), at
gdb's address of that line, and prints globals and demo_tick's parameter by C expression (sums,
casts, a pointer's target, addresses, $sp, sizeof), each read back through memory at nm's
addresses, the registers or readelf's sizes, and a log expression of both formatted there.

Then, at a breakpoint in the expression fixture's expr_stop, it shows the halted core's
innermost frame (FrameCount, FrameDetails) and that function's locals (FrameLocals), each value
at frame 0 (FrameEvaluateSymbol) read back through memory at its address. At the end a data
watchpoint on demo_counter stops at a store that changes it, and a hardware breakpoint on
demo_tick with a pass count of three (SetBreakpointConditionEx) stops at every third call: the
demo's counter of its calls grows by three from one stop to the next.

After describing the core it loads the core's built-in board description (the one its PRId
chooses) and finds CP0's Status register in it by name (GetMatchingHDItems), with the path of
register blocks that holds it.

After the breakpoint walks a board whose core samples its PC, served by an XQ-sim of its own,
runs the profile program built with debug information, loaded with LoadProgramFile: the
statistical profiler (CreateStatisticalProfiler, coverage on) collects while the program runs,
and the act prints the functions with the most samples by share, each with the name nm gives the
symbol at its start, the hottest source lines (file:line of each line's address) and the
functions' coverage; it fails when no sample came.

After the board's walk a second board, with a coherence manager's TAP alone, is served by an
XQ-sim of its own: the target walk (GetFirstTarget, GetNextTarget) reaches the manager, a thread
of its own type, which GetAllTargets leaves out, and the configuration word of its trace control
block reads through the block's register window as the board reports it (its "tcb" line).

Last comes a Korva act: the JTAG chain server serves one Korva debug port whose plug-and-play
register names a Korva 2.1 core, and a second XQ-sim, started the same way, drives it over its
socket TAP. The walk adds that core as its target, reads the thread's core registers by their
Korva names, each against the value the chain server was told the thread starts with (the PC also
against the chain server's account of its core), the core's program through memory against the
words the chain server holds, and its control registers by name against the same words read
through memory at their addresses in the core's control area; a control register written by name
reads so through memory. The code around the halted PC lists with DisassembleRaw: the Korva
instructions placed before and after the program as their mnemonics and operands, the program's
own words (the chain model's increments, no Korva instructions) as "DWORD" lines, every word as
the chain server holds it. Then it single-steps the program through its branch back: each step
ends at the next word, by name and in the chain server's core, with the step's stop text, and
D0.0 grows by the word's increment. Last it sets a software breakpoint on the program's third
word and runs to it twice, the second time on past it and round the loop: each stop is seen by
the script on its own, with the software break's stop text, at the word where the chain server's
core stands on the planted break word, and D0.0 has grown by the increments of the words run;
clearing the breakpoint puts the program's word back in the chain server's core. Its trace
steps load real-time traces of the trace encoder and search their events, printing each found
packet's line with its counters. The act ends
on a Pyrn 1.2 core served the same way: its registers against the chain server's, its Vantle
code, a software breakpoint in that code that stops the core on the break unit planted in the
chain server's memory, and a run on that stops at the Vantle breakpoint unit where the chain
server's core stands.

Each step prints what it gave; a step the target refuses prints the refusal and the walk goes on
with the steps that do not depend on it. The exit status is 0 when every step worked.
"""
import getpass
import json
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

import XQscript

TIMEOUT = 60.0
# The name XQ-sim publishes in this host's service registry, by which XQ finds it: a BusBlaster,
# a hardware probe, so that XQ's thread programs the core's EJTAG comparators for the watchpoint
# (a simulator's kind, such as XQ-ext, has no hardware breakpoints).
IDENTIFIER = "BusBlaster demo-%d" % os.getpid()
RESET_VECTOR = 0xBFC00000
# Breakpoint kind of CreateBreakpoint: a software breakpoint.
SOFTWARE = 0
GPRS = ["r%d" % n for n in range(32)]
# The software names of the GPRs, shown beside the register tables' r0 .. r31.
GPR_NAMES = ["zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2", "t3", "t4",
             "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5", "s6", "s7", "t8", "t9", "k0",
             "k1", "gp", "sp", "s8", "ra"]
CONTROL = ["hi", "lo", "pc"]
CP0 = ["index", "random", "entrylo0", "entrylo1", "context", "pagemask", "wired", "badvaddr",
       "count", "entryhi", "compare", "status", "cause", "epc", "prid", "config", "config1",
       "lladdr", "debug", "depc", "errorepc", "desave"]
# The Korva act's XQ-sim, a simulator's kind as the chain's Korva core is reached through it.
KORVA_IDENTIFIER = "XQ-ext korva-%d" % os.getpid()
# The program thread 0 runs: three increments of D0.0 (0xA1rriiii adds i to D0.r), then a branch
# back to the first (0xA3..oooo moves the PC by 4 o).
KORVA_CODE = 0x10000000
# The real-time trace metric of the event packets' index, the axis of the Korva trace walk.
PACKET_INDEX_METRIC = 8
KORVA_PROGRAM = [0xA1000001, 0xA1000002, 0xA1000004, 0xA3FFFFFD]
# The Korva 2.1 core's debug port as the chain server serves it: its plug-and-play identity, its
# core clocked, on line and out of reset, thread 0 a general thread (capability 12), the program
# in its memory; the core registers thread 0 starts with are added (KORVA_REGISTERS).
KORVA_TAP = ["korva", "pnp=4", "corestatus=3", "cap=0:12"] + [
    "mem=0x%x:0x%x" % (KORVA_CODE + 4 * n, code) for n, code in enumerate(KORVA_PROGRAM)]
# Korva instructions around the program, which its loop never reaches, with their texts (the
# words as the test assembler, testing/korva_asm, makes them): four before it, four after.
KORVA_AROUND_BEFORE = [(0xA1800020, "MOVBA D0Re0,RD"), (0x06000024, "ADD D1Re0,D0Re0,#0x0"),
                       (0xB2000183, "SETB [A1GbP++], D0Re0"),
                       (0xC7000008, "GETL A1GbP,A0StP,[A1GbP+#0x0]")]
KORVA_AROUND_AFTER = [(0x80002000, "ADD A0StP,A0StP,CPC0"), (0xA8000003, "LOCK2"),
                      (0xA1000220, "CPRDA D0Re0,CP.0"), (0xA3FFFFFF, "RTI")]
KORVA_TAP += ["mem=0x%x:0x%x" % (KORVA_CODE + 4 * (n - len(KORVA_AROUND_BEFORE)), code)
              for n, (code, _) in enumerate(KORVA_AROUND_BEFORE)]
KORVA_TAP += ["mem=0x%x:0x%x" % (KORVA_CODE + 4 * (len(KORVA_PROGRAM) + n), code)
              for n, (code, _) in enumerate(KORVA_AROUND_AFTER)]
# The disassembler's line puts the mnemonic behind eight prefix columns.
KORVA_PREFIX_COLUMNS = 8
# Korva name: (unit, index, value): D0.0, D0.1, D1.4, A0.0, A0.1, A1.0 and the PC (unit 5).
KORVA_REGISTERS = {"D0Re0": (1, 0, 0x1234ABCD), "D0Ar6": (1, 1, 0x00C0FFEE),
                   "D1RtP": (2, 4, 0x0BADF00D), "A0StP": (3, 0, 0x08001000),
                   "A0FrP": (3, 1, 0x08000FF0), "A1GbP": (4, 0, 0x08004000),
                   "PC": (5, 0, KORVA_CODE)}
# Single steps from the program's start, through its branch back; what each word adds to D0.0;
# the text of a step's stop, with the PC it stopped at.
KORVA_STEPS = 4
KORVA_INCREMENTS = [1, 2, 4, 0]
KORVA_STEP_STOP_TEXT = "SINGLE STEP to 0x%08x-COMPLETED [CPU-TRACED]"
# The software breakpoint of the Korva act: on the program's third word, hit twice; the first
# breakpoint's SWITCH break word (the lowest break code), and the stop text of a run that ends on
# a software break.
KORVA_BREAK_AT = KORVA_CODE + 8
KORVA_BREAK_HITS = 2
KORVA_BREAK_WORD = 0xAFFF0000
KORVA_BREAK_STOP_TEXT = "RUN-INTERRUPTED [SOFT-BREAK]"
# The Korva act's flow program, on a chain core that runs Korva instructions too (isa=parts):
# (offset from KORVA_CODE, word, listing text), the words as the test assembler makes them. A
# compare and a branch on the flags it leaves (taken, and later not), the call idiom (SWAP
# PC,D1RtP), a jump through A0.3, D1RtP set to the word after a CALLR, the CALLR, and the callee
# at 0x40, which adds 1 to D0Ar6 and returns through the return idiom (MOV PC,D1RtP).
KORVA_FLOW_IDENTIFIER = "XQ-ext korva-flow-%d" % os.getpid()
KORVA_FLOW_PROGRAM = [
    (0x00, 0x70004400, "CMP D0Ar6,D0Ar4"), (0x04, 0xA0000062, "BEQ 0x10000010"),
    (0x08, 0xA0FFFFFE, "NOP"), (0x0C, 0xA0FFFFFE, "NOP"), (0x10, 0xA3200AA0, "SWAPA PC,D1RtP"),
    (0x14, 0xAC180003, "JUMP A0.3,#0x0"), (0x20, 0x70004400, "CMP D0Ar6,D0Ar4"),
    (0x24, 0xA0000062, "BEQ 0x10000030"), (0x28, 0xA3011440, "MOVA D1RtP,PC"),
    (0x2C, 0x03200040, "ADD D1RtP,D1RtP,#0x8"), (0x30, 0xAB000094, "CALLR D1RtP,0x10000040"),
    (0x34, 0xA0FFFFFE, "NOP"), (0x40, 0x02080008, "ADD D0Ar6,D0Ar6,#0x1"),
    (0x44, 0xA32008A0, "MOVA PC,D1RtP")]
# D0Ar6, D0Ar4, D1RtP and A0.3 as the chain server's (unit, index) and the values they start with.
KORVA_FLOW_REGISTERS = [((1, 1), 5), ((1, 2), 5), ((2, 4), KORVA_CODE + 0x40),
                        ((3, 3), KORVA_CODE + 0x20)]
KORVA_FLOW_TAP = (["korva", "pnp=4", "corestatus=3", "cap=0:12", "isa=parts"] +
                  ["mem=0x%x:0x%x" % (KORVA_CODE + at, code) for at, code, _ in KORVA_FLOW_PROGRAM] +
                  ["reg=0:%d:%d:0x%x" % (unit, index, value)
                   for (unit, index), value in KORVA_FLOW_REGISTERS] +
                  ["reg=0:5:0:0x%x" % KORVA_CODE])
# The steps by the software method: (offset, whether a step over, the offset it stops at, D0Ar6
# then). The step over the call idiom runs the callee; the others stop where the instruction goes.
KORVA_FLOW_STEPS = [(0x00, False, 0x04, 5), (0x04, False, 0x10, 5), (0x10, True, 0x14, 6),
                    (0x14, False, 0x20, 6), (0x20, False, 0x24, 6), (0x24, False, 0x28, 6),
                    (0x28, False, 0x2C, 6), (0x2C, False, 0x30, 6), (0x30, False, 0x40, 6),
                    (0x40, False, 0x44, 7), (0x44, False, 0x34, 7)]
# The chain server's names of D0Ar6 and D1RtP.
KORVA_FLOW_WATCHED = "r1:1", "r2:4"
# Thread 0's control registers in the core's control area, CT.n at 8 n: name, address.
# The Pyrn 1.2 core of the Korva act (plug-and-play code 2), its thread of core kind 9 (a Pyrn
# that runs Vantle code): Vantle code from 0x00900000, its units packed two to a word from
# 0x00880000; three that do nothing, then the Vantle breakpoint unit 0xA400. A software
# breakpoint on the second unit stops the core on the break unit 0x9FFF planted there.
PYRN_IDENTIFIER = "XQ-ext pyrn-%d" % os.getpid()
PYRN_CODE = 0x00900000
PYRN_PACKED = 0x00880000
PYRN_UNITS = [0x1000, 0x1001, 0x1002, 0xA400]
PYRN_REGISTERS = {"D0Re0": (1, 0, 0x0000D0D0), "D1RtP": (2, 4, 0x0000D1D1),
                  "A0FrP": (3, 1, 0x0000A0A0), "PC": (5, 0, PYRN_CODE)}
PYRN_TAP = ["korva", "pnp=2", "corestatus=3", "cap=0:9"] + [
    "mem=0x%x:0x%x" % (PYRN_PACKED + 4 * k, PYRN_UNITS[2 * k] | PYRN_UNITS[2 * k + 1] << 16)
    for k in range(len(PYRN_UNITS) // 2)] + [
    "reg=0:%d:%d:0x%x" % registers for registers in PYRN_REGISTERS.values()]
PYRN_STOP_AT = PYRN_CODE + 4 * PYRN_UNITS.index(0xA400)
PYRN_STOP_TEXT = "RUN-ERROR [SOFT-BREAK]"
PYRN_BREAK_AT = PYRN_CODE + 4
PYRN_BREAK_UNIT = 0x9FFF
PYRN_BREAK_STOP_TEXT = "RUN-INTERRUPTED [SOFT-BREAK]"
KORVA_CONTROL_AREA = 0x04800000
KORVA_CONTROL = [("TXENABLE", 0), ("TXMODE", 1), ("TXSTATUS", 2), ("TXTIMER", 4)]
# A general thread stopped at reset: capability 12 in bits 12-15, stop state 1 in bits 1-2.
KORVA_TXENABLE_AT_RESET = 0xC002
KORVA_TXTIMER = 0x00ABCDEF
# The coherence manager's board: its XQ-sim's name, its trace control block (1 KiB of trace
# memory, TCBCONFIG SZ 2, 40 words recorded), the memory type of the block's registers (four
# bytes per TAP instruction) and TCBDATA's place there, the scan's text of the manager's thread
# type, and how many targets the walk follows at most.
CM_IDENTIFIER = "XQ-ext cm-%d" % os.getpid()
CM_TCB_CONFIG = 0x00040023
CM_RECORDED = 40
CM_TCB_REGISTERS = 31
CM_TCB_DATA = 0x12 * 4
CM_TYPE_TEXT = "has processor type 0x00002002(MIPS CM)"
CM_WALK_LIMIT = 8
# Free words of the board's RAM, far above the demo program.
SCRATCH = 0x80400000
BLOCK = [0x11111111 * i for i in range(1, 9)]
PATTERN = 0x12345678
# The program the walk loads at its end, and LoadProgramFileEx's options for it: stop first,
# symbols, .bss zeroed, verify.
LOADED_PROGRAM = "mips_board_download_be.elf"
LOAD_OPTIONS = 0x1 | 0x2 | 0x40 | 0x200
# The core's built-in board description, by the implementation byte of its PRId; the register
# the walk finds in it by name, and the block of CP0's registers that holds it.
BUILTIN_DESCRIPTION = "?internal?_MIPS core 0x%02x.xml"
BOARD_REGISTER = "Status"
CP0_BLOCK = "COP_REGISTERS"
# Where the built-in description places CP0 Status: coprocessor 0, register 12, select 0.
BOARD_REGISTER_LOCATION = "$cp0.12.0"
# FrameEvaluateSymbol's format flags for the description and value alone, its option that lets
# the evaluation read a running core, and the location's place in the description.
DESCRIPTION_ONLY = 0xFFFFFFFF
READ_WHILE_RUNNING = 0x2
DESCRIBED_LOCATION = 6
# The byte percentages the progress object shows (every quarter).
SHOWN_PERCENTAGES = 25
# What a step gives when it failed (None is the result of the operations that return nothing).
FAILED = object()
HITS = 2
STEPS = 3
# The data request that samples demo_counter while the demo runs: its ID, the host channel it
# writes into, the period of its timed event (microseconds) and how many times the event fires.
# Each sample arrives as three words: the request ID, the bytes of data that follow, the count.
SAMPLE_REQUEST = 1
SAMPLE_CHANNEL = 1
SAMPLE_PERIOD = 20000
SAMPLES = 8
SAMPLE_WORDS = 3
# How long the samples may take to arrive before the walk gives up on them (milliseconds).
SAMPLE_WAIT = int(TIMEOUT * 1000)
# The words of ProgramFileInfo, by name: processor kinds, ABIs and architecture levels.
PROCESSOR_KINDS = {0: "reserved", 1: "Hitachi", 2: "ARM", 3: "Korva", 4: "Quv", 5: "MIPS",
                   6: "x86", 7: "gdbserver", 8: "shader", 9: "MIPS64",
                   10: "MIPS coherence manager", 255: "register block"}
ABIS = {0: "the maker's own", 1: "o32", 2: "o64", 3: "n32", 4: "n64", 5: "eabi32",
        6: "eabi64", 7: "p32", 8: "p64", 9: "none"}
ARCHITECTURES = {0: "unknown", 1: "MIPS I", 2: "MIPS II", 3: "MIPS III", 4: "MIPS IV",
                 5: "MIPS V", 6: "MIPS32", 7: "MIPS64", 8: "MIPS32 release 2",
                 9: "MIPS64 release 2", 10: "MIPS32 release 6", 11: "MIPS64 release 6",
                 12: "nanoMIPS", 13: "nanoMIPS 64-bit"}


class Walk:
    """Runs the steps and remembers which failed."""

    def __init__(self):
        self.failed = []

    def step(self, name, action, describe=lambda result: "ok"):
        """Runs one step and prints what it gave, or what failed; returns the step's result, or
        FAILED."""
        try:
            result = action()
        except Exception as error:  # the walk goes on after any refusal, and says which
            text = str(error).split(" in parameter '")[0].replace("\n", " ")
            print("  %-24s FAILED: %s: %s" % (name, type(error).__name__, text))
            self.failed.append(name)
            return FAILED
        print("  %-24s %s" % (name, describe(result)))
        return result

    def check(self, name, good, text):
        """A step whose result is read back: shows it, and counts it failed when not good."""
        print("  %-24s %s%s" % (name, text, "" if good else "  (NOT AS EXPECTED)"))
        if not good:
            self.failed.append(name)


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


def elf_symbol_entries(path):
    """(name, value, size, st_other) of each named symbol of a 32-bit ELF file (either byte
    order)."""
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
    entries = []
    for section in sections:
        if section[1] != 2:  # SHT_SYMTAB
            continue
        offset, size, link = section[4], section[5], section[6]
        if link >= len(sections) or offset + size > len(data):
            raise RuntimeError("%s has a broken symbol table" % path)
        strings_at, strings_size = sections[link][4], sections[link][5]
        for at in range(offset, offset + size - 15, 16):
            name_at, value, extent, _, other = struct.unpack_from(order + "IIIBB", data, at)
            if name_at == 0 or name_at >= strings_size:
                continue
            start = strings_at + name_at
            end = data.find(b"\0", start, strings_at + strings_size)
            if end > start:
                entries.append((data[start:end].decode(errors="replace"), value, extent, other))
    return entries


def elf_symbols(path):
    """The named symbols of a 32-bit ELF file: name to value (either byte order)."""
    return {name: value for name, value, _, _ in elf_symbol_entries(path)}


def word(value):
    """A register or memory value as the 32-bit core holds it."""
    return value & 0xFFFFFFFF


def wait_for_halt(xq):
    """Whether the core came to a halt on its own within the time allowed."""
    end = time.monotonic() + TIMEOUT
    while xq.IsRunning():
        if time.monotonic() > end:
            return False
        time.sleep(0.001)
    return True


def stop_text(xq):
    return xq.GetThreadStatus()[4]


def describe_program(walk, path, symbols):
    """The board's program as the object-file reader describes it, before any target is there;
    its entry point is read back against the demo's _start."""
    print("Program %s" % os.path.basename(path))
    info = walk.step("ProgramFileInfo", lambda: [int(w) for w in XQ.ProgramFileInfo(path)],
                     lambda words: "%d %d %d 0x%08x %d %d" % tuple(words))
    if info is FAILED:
        return
    kind, architecture, abi, entry, big, _ = info
    family = PROCESSOR_KINDS.get(kind, "kind %d" % kind)
    width = {5: "32-bit", 9: "64-bit"}.get(kind, "width not named")
    walk.check("family", kind in (5, 9), "%s, %s" % (family, width))
    walk.check("byte order", big == 1, "big-endian" if big else "little-endian")
    walk.step("ABI", lambda: ABIS.get(abi, "ABI %d" % abi), str)
    walk.step("architecture", lambda: ARCHITECTURES.get(architecture, "level %d" % architecture),
              str)
    start = symbols.get("_start")
    walk.check("entry", entry == start, "0x%08x (_start %s)" % (
        entry, "unknown" if start is None else "0x%08x" % start))


# The instruction sets of program_info by the architecture name readelf -h gives in the flags;
# MIPS I to V and MIPS32 release 1 run the MIPS32 set.
READELF_ISAS = {"mips1": "mips32", "mips2": "mips32", "mips3": "mips32", "mips4": "mips32",
                "mips5": "mips32", "mips32": "mips32", "mips32r2": "mips32", "mips64": "mips64",
                "mips64r2": "mips64", "mips32r6": "mips32r6", "mips64r6": "mips64r6"}
# The extension suffixes of program_info by the ASE readelf -A lists.
READELF_ASES = {"DSP ASE": "+dsp", "MIPS-3D ASE": "+3d", "MT ASE": "+mt",
                "SmartMIPS ASE": "+smartmips", "MSA ASE": "+msa"}


def readelf_view(path):
    """What readelf -h -A says of the file, in program_info's terms."""
    listing = subprocess.run(["readelf", "-h", "-A", "-W", path], check=True, text=True,
                             stdout=subprocess.PIPE, env=tool_environment()).stdout
    fields = dict(re.findall(r"^\s+([A-Za-z ]+):\s+(.*)$", listing, re.M))
    width = 64 if fields["Class"] == "ELF64" else 32
    flags = [flag.strip() for flag in fields["Flags"].split(",")]
    isa = next((READELF_ISAS[flag] for flag in flags if flag in READELF_ISAS), "")
    if "micromips" in flags:
        isa = "micromips"
    if "mips16" in flags:
        isa = "mips16"
    isa += "".join(suffix for ase, suffix in READELF_ASES.items()
                   if re.search(r"^\t%s$" % re.escape(ase), listing, re.M))
    return {"address": "%dbit" % width,
            "endian": "big" if "big endian" in fields["Data"] else "little",
            "architecture_ase": isa,
            "entry_point": "0x%0*x" % (width // 4, int(fields["Entry point address"], 16))}


def program_information(walk, path):
    """The program's information record (program_info), each field that readelf shows read back
    against readelf -h -A."""
    print("Program information of %s" % os.path.basename(path))
    info = walk.step("program_info", lambda: XQscript.program_info(path), str)
    if info is FAILED:
        return
    expected = walk.step("readelf -h -A", lambda: readelf_view(path),
                         lambda view: " ".join("%s=%s" % item for item in sorted(view.items())))
    if expected is FAILED:
        return
    for field in ("address", "endian", "architecture_ase", "entry_point"):
        got = getattr(info, field)
        walk.check(field, got == expected[field], "%s (readelf %s)" % (got, expected[field]))
    walk.check("cpu", info.cpu == "mips", info.cpu)
    walk.check("abi", info.abi == "o32", info.abi)
    program = walk.step("load_program", lambda: XQscript.load_program(path, False))
    if program is not FAILED:
        walk.check("entry_point()", "0x%08x" % program.entry_point() == expected["entry_point"],
                   "0x%08x" % program.entry_point())
        walk.step("warnings", program.warnings, lambda lines: "%d" % len(lines))


def connect(walk, server, identifier=IDENTIFIER):
    """Enables all memory for the probe and adds its target. XQ-sim publishes its identifier
    just after it starts listening: the target is looked up until found."""
    print("Target")
    walk.step("EnableAllMemory", lambda: XQ.EnableAllMemory(identifier),
              lambda _: "every address of %s readable and writable" % identifier)
    end = time.monotonic() + TIMEOUT
    while True:
        try:
            targets = XQ.AddTarget(identifier)
            break
        except XQscript.Error as error:
            if time.monotonic() > end or server.poll() is not None:
                walk.step("AddTarget", lambda: (_ for _ in ()).throw(error))
                return None
    print("  %-24s %s" % ("AddTarget", ", ".join(targets)))
    return targets


# The instruction sets a MIPS core may carry, as its configuration entries name them.
ISA_ENTRIES = [("has_mips32", "MIPS32"), ("has_r6_instruction_set", "release 6"),
               ("has_mips_16e", "MIPS16e"), ("has_micro_mips", "microMIPS"), ("has_dsp1", "DSP"),
               ("has_msa", "MSA"), ("has_fpu", "FPU"), ("has_mt", "MT")]


def describe_core(walk):
    print("Core")
    info = walk.step("CpuInfo", lambda: dict((str(k), v) for k, v in XQ.CpuInfo()),
                     lambda pairs: "%d entries" % len(pairs))
    if info is not FAILED:
        walk.step("display name", lambda: info["display_name"], str)
        walk.step("core", lambda: "%s of %s, PRId 0x%08x, %s-endian, %d-bit addresses" % (
            info["cpu_name"], info["company_name"], info["prid"], info["endian"],
            info["address_width"]), str)
        walk.step("ISA of the core", lambda: ", ".join(
            text for key, text in ISA_ENTRIES if info.get(key)), str)
    walk.step("target", XQ.GetTargetInfo,
              lambda r: "probe %s, family %r, JTAG id 0x%08x" % (r[0], r[10], r[7]))
    walk.step("ISA in use", XQ.GetISA, lambda isa: " / ".join(isa))
    walk.step("ISAs offered", XQ.GetISAs, lambda isas: ", ".join(isas))
    walk.step("ABI", lambda: "%s (offered: %s)" % (XQ.GetABI(), ", ".join(XQ.GetABIs())), str)
    return info


def board_register_walk(walk, info):
    """Loads the core's built-in board description, the one its PRId chooses, and finds a
    register of it by name: its paths from the outermost register block down."""
    print("Board register")
    if info is FAILED:
        return
    name = BUILTIN_DESCRIPTION % ((info["prid"] >> 8) & 0xFF)
    if walk.step("ReloadZIZFiles", lambda: (XQ.SetZIZSettings(IDENTIFIER, True, [name]),
                                            XQ.ReloadZIZFiles(IDENTIFIER, None)),
                 lambda _: name) is FAILED:
        return
    walk.check("GetZIZFilename", XQ.GetZIZFilename() == name, XQ.GetZIZFilename())
    # The name matcher also offers names the text only resembles.
    paths = walk.step("GetMatchingHDItems",
                      lambda: [[str(n) for n in path]
                               for path in XQ.GetMatchingHDItems(BOARD_REGISTER)
                               if str(path[-1]) == BOARD_REGISTER],
                      lambda found: ", ".join(".".join(path) for path in found))
    if paths is not FAILED:
        walk.check("CP0 %s" % BOARD_REGISTER, [CP0_BLOCK, BOARD_REGISTER] in paths,
                   "%s.%s" % (CP0_BLOCK, BOARD_REGISTER))
    # Where the register lives, as the symbol evaluation describes it (the core runs: the
    # evaluation needs no frame), and the register read through that text.
    described = walk.step("%s's location" % BOARD_REGISTER,
                          lambda: str(XQ.FrameEvaluateSymbol(0, BOARD_REGISTER, DESCRIPTION_ONLY, 0,
                                                             READ_WHILE_RUNNING)[0][
                                                                 DESCRIBED_LOCATION]), str)
    if described is FAILED:
        return
    walk.check("  as the core has it", described == BOARD_REGISTER_LOCATION,
               BOARD_REGISTER_LOCATION)
    through = walk.step("  %s" % described,
                        lambda: word(XQ.FrameEvaluateSymbol(0, described, DESCRIPTION_ONLY, 0,
                                                            READ_WHILE_RUNNING)[1]), hex)
    if through is not FAILED:
        status = word(XQ.ReadRegister("status"))
        walk.check("  ReadRegister(status)", through == status, hex(status))


def halt(walk, symbols, compressed=()):
    """Stops the running demo; compressed: (name, address, size) of its MIPS16e functions."""
    print("Halt")
    walk.step("running", XQ.IsRunning, str)
    if walk.step("Stop", XQ.Stop, str) is FAILED:
        return
    walk.check("halted", not XQ.IsRunning(), stop_text(XQ))
    pc = walk.step("pc", lambda: XQ.ReadRegister("pc"), lambda pc: "0x%08x" % pc)
    if pc is not FAILED:
        inside = [name for name in ("main", "demo_tick", "_start")
                  if name in symbols and symbols[name] <= word(pc) < symbols[name] + 0x200]
        walk.check("pc in the demo", bool(inside), "near %s" % (inside or ["nothing known"])[0])
        # The listing act lists MIPS32 code: a halt in the demo's MIPS16e function steps on
        # until the function has returned.
        for name, start, extent in compressed:
            steps = 0
            while start <= word(XQ.ReadRegister("pc")) & ~1 < start + extent and steps < 64:
                XQ.Step()
                steps += 1
            if steps:
                walk.step("out of %s" % name, lambda: XQ.ReadRegister("pc"),
                          lambda pc: "0x%08x after %d step(s)" % (word(pc), steps))


def show_registers(walk):
    print("Registers")
    values = walk.step("GPRs, hi, lo, pc", lambda: XQ.ReadRegisters(GPRS + CONTROL),
                       lambda values: "%d registers in one read" % len(values))
    if values is not FAILED:
        for row in range(0, 32, 4):
            print("    " + "  ".join("%-3s %-4s %08x" % (GPRS[i], GPR_NAMES[i], word(values[i]))
                                     for i in range(row, row + 4)))
        print("    " + "  ".join("%-4s %08x" % (name, word(value))
                                 for name, value in zip(CONTROL, values[32:])))
        walk.check("r0", values[0] == 0, "0x%x" % values[0])
    print("  CP0 by name")
    for name in CP0:
        walk.step(name, lambda n=name: XQ.ReadRegister(n), lambda v: "0x%08x" % word(v))
    status = walk.step("status decoded", lambda: word(XQ.ReadRegister("status")),
                       lambda s: "CU 0x%x, BEV %d, IM 0x%02x, KSU %d, ERL %d, EXL %d, IE %d" % (
                           s >> 28, s >> 22 & 1, s >> 8 & 0xFF, s >> 3 & 3, s >> 2 & 1,
                           s >> 1 & 1, s & 1))
    # k1, the kernel's scratch register, which the demo leaves alone: written and read back.
    if walk.step("write k1 (r27)", lambda: XQ.WriteRegister("r27", 0x5A5A1234),
                 lambda _: "0x5a5a1234") is not FAILED:
        got = walk.step("read k1 back", lambda: word(XQ.ReadRegister("r27")), hex)
        if got is not FAILED:
            walk.check("k1 as written", got == 0x5A5A1234, "0x%08x" % got)
    return status


def memory_walk(walk, symbols):
    print("Memory")
    walk.step("demo_counter", lambda: XQ.ReadLong(symbols["demo_counter"]), str)
    walk.step("demo_buffer[0..3]",
              lambda: XQ.ReadMemoryBlock(symbols["demo_buffer"], 4),
              lambda words: " ".join("0x%08x" % w for w in words))
    if walk.step("write 0x%08x" % SCRATCH, lambda: XQ.WriteLong(SCRATCH, PATTERN),
                 lambda _: "0x%08x" % PATTERN) is not FAILED:
        got = walk.step("read it back", lambda: XQ.ReadLong(SCRATCH), lambda w: "0x%08x" % w)
        if got is not FAILED:
            walk.check("word as written", got == PATTERN, "0x%08x" % got)
    if walk.step("write a block", lambda: XQ.WriteMemoryBlock(SCRATCH + 16, len(BLOCK), 4,
                                                             BLOCK),
                 lambda _: "%d words at 0x%08x" % (len(BLOCK), SCRATCH + 16)) is not FAILED:
        got = walk.step("read it back", lambda: list(XQ.ReadMemoryBlock(SCRATCH + 16,
                                                                        len(BLOCK))),
                        lambda words: " ".join("%x" % w for w in words))
        if got is not FAILED:
            walk.check("block as written", got == BLOCK, "%d words" % len(got))


def run_to_breakpoint(walk, run_name, stop_name, at, text=None):
    """Runs the thread and waits until it stops on its own; the stop (the step stop_name) is
    checked at the address, and with the stop text when one is given. False when the run failed
    or the thread kept running."""
    if walk.step(run_name, XQ.Run, str) is FAILED:
        return False
    if not wait_for_halt(XQ):
        walk.check(stop_name, False, "still running after %d s" % TIMEOUT)
        XQ.Stop()
        return False
    status = XQ.GetThreadStatus()
    pc = word(status[6] or 0)
    walk.check(stop_name, pc == at and (text is None or status[4] == text),
               "%s, pc 0x%08x" % (status[4], pc))
    return True


def breakpoint_walk(walk, symbols):
    """A software breakpoint on demo_tick hit HITS times: the stop text, and a0, the round the
    demo passes, which the count equals on entry."""
    print("Software breakpoint on demo_tick (0x%08x)" % symbols["demo_tick"])
    tick, counter = symbols["demo_tick"], symbols["demo_counter"]
    made = walk.step("CreateBreakpoint", lambda: XQ.CreateBreakpoint(SOFTWARE, tick), str)
    if made is FAILED:
        return False
    previous = None
    for hit in range(1, HITS + 1):
        if not run_to_breakpoint(walk, "run %d" % hit, "stop %d" % hit, tick):
            break
        a0 = walk.step("a0 (round)", lambda: word(XQ.ReadRegister("a0")), str)
        count = walk.step("demo_counter", lambda: XQ.ReadLong(counter), str)
        if a0 is not FAILED and count is not FAILED:
            walk.check("a0 is the count", a0 == count and (previous is None or a0 == previous + 1),
                       "round %d, count %d" % (a0, count))
        previous = a0 if a0 is not FAILED else None
        walk.step("triggered breakpoint", XQ.GetTriggeredBreakpointID, str)
    walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made))
    return True


def elf_text_bytes(path):
    """The address of the program's .text and its bytes as mips-linux-gnu-objcopy -O binary
    writes them out of the ELF."""
    address = next(row[1] for row in readelf_section_rows(path) if row[0] == ".text")
    copy = subprocess.run(["mips-linux-gnu-objcopy", "-O", "binary", "-j", ".text", path,
                           "/dev/stdout"], check=True, stdout=subprocess.PIPE,
                          env=tool_environment())
    return address, copy.stdout


def planted_read_walk(walk, demo_elf, symbols):
    """With a software breakpoint on demo_tick, a read there gives the program's own
    instruction (the ELF's bytes), while the probe, asked directly, holds the break op-code."""
    print("Reading over a planted breakpoint")
    tick = symbols["demo_tick"]
    text = walk.step("ELF bytes (objcopy)", lambda: elf_text_bytes(demo_elf),
                     lambda found: "%d bytes of .text at 0x%08x" % (len(found[1]), found[0]))
    if text is FAILED:
        return
    address, contents = text
    own = contents[tick - address:tick - address + 8]
    if XQ.IsRunning():
        XQ.Stop()
    made = walk.step("CreateBreakpoint", lambda: XQ.CreateBreakpoint(SOFTWARE, tick), str)
    if made is FAILED:
        return
    try:
        tiny = XQscript.XQtiny(IDENTIFIER)
        planted = walk.step("probe reads 0x%08x" % tick, lambda: word(tiny.ReadMemory(tick, 4)),
                            lambda w: "0x%08x" % w)
        if planted is not FAILED:
            walk.check("op-code planted", planted & 0xFC00003F == 0x7000003F,
                       "SDBBP" if planted & 0xFC00003F == 0x7000003F else "not SDBBP")
        got = walk.step("ReadMemoryBlock", lambda: bytes(XQ.ReadMemoryBlock(tick, len(own), 0)),
                        lambda data: data.hex())
        if got is not FAILED:
            walk.check("the program's own", got == own, "ELF %s" % own.hex())
    finally:
        walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made))


DISASSEMBLED = 10
FLOW_CONTROL = 0x20000


def objdump_texts(words, address):
    """What mips-linux-gnu-objdump lists for big-endian words at the address: "mnemonic operands"
    with objdump's blanks dropped after commas and its <symbol> notes left out."""
    with tempfile.NamedTemporaryFile(suffix=".bin") as raw:
        raw.write(b"".join(w.to_bytes(4, "big") for w in words))
        raw.flush()
        listing = subprocess.run(["mips-linux-gnu-objdump", "-D", "-b", "binary", "-m",
                                  "mips:isa32r2", "-EB", "--adjust-vma=0x%x" % address, raw.name],
                                 check=True, stdout=subprocess.PIPE, text=True,
                                 env=tool_environment()).stdout
    texts = []
    for line in listing.splitlines():
        found = re.match(r"^ *[0-9a-f]+:\t[0-9a-f]+ \t(.*)$", line)
        if found:
            texts.append(listed_text(found.group(1)))
    return texts


def listed_text(text):
    """objdump's "mnemonic<tab>operands" as XQtiny's records read: one blank after the mnemonic,
    addresses (eight hexadecimal digits) with "0x", the <symbol> notes left out."""
    mnemonic, _, operands = text.partition("\t")
    operands = re.sub(r"\b([0-9a-f]{8})\b", r"0x\1", re.sub(r" <[^>]*>", "", operands))
    return (mnemonic + " " + operands).strip()


def disassembly_walk(walk, demo_elf, symbols):
    """Once XQ has let the target run: ten instructions from demo_tick through XQtiny, with their
    bytes (read back through the probe), their text (against objdump's of those words) and,
    traced from the core's registers, the targets of the flow instructions."""
    print("Disassembly of demo_tick through XQtiny")
    tick = symbols["demo_tick"]
    tiny = XQscript.XQtiny(IDENTIFIER)
    try:
        walk.step("Stop", tiny.Stop, lambda result: "stopped")
        records = walk.step("Disassemble", lambda: tiny.Disassemble(tick, DISASSEMBLED, "auto",
                                                                     "auto", None, "tracing"),
                            lambda found: "%d instructions at 0x%08x" % (len(found), tick))
        if records is FAILED:
            return
        for record in records:
            address, size, lines, data, target, slot, flags = record[:7]
            mnemonic, operands = lines[0]
            shown = "%s %s" % (mnemonic, ",".join(operands)) if operands else mnemonic
            if flags & FLOW_CONTROL:
                shown += "  -> 0x%08x%s" % (target, " (delay slot %d)" % slot if slot else "")
            print("  0x%08x  %-10s %s" % (address, bytes(data).hex(), shown))
        walk.check("ten in a row", [r[0] for r in records] ==
                   [tick + 4 * i for i in range(DISASSEMBLED)], "%d instructions" % len(records))
        probe = walk.step("ReadMemoryBlock", lambda: [word(w) for w in
                                                      tiny.ReadMemoryBlock(tick, DISASSEMBLED, 4)],
                          lambda found: "%d words" % len(found))
        if probe is FAILED:
            return
        walk.check("the probe's words", [int.from_bytes(bytes(r[3]), "big") for r in records]
                   == probe, " ".join("%08x" % w for w in probe))
        texts = [("%s %s" % (r[2][0][0], ",".join(r[2][0][1]))).strip() for r in records]
        oracle = objdump_texts(probe, tick)
        walk.check("objdump's texts", texts == oracle,
                   "as objdump lists them" if texts == oracle else "; ".join(oracle))
        base, contents = elf_text_bytes(demo_elf)
        own = contents[tick - base:tick - base + 4 * DISASSEMBLED]
        print("  %-24s %s" % ("code there", "the demo program's" if own == b"".join(
            w.to_bytes(4, "big") for w in probe) else "the program loaded last"))
        nanomips_walk(walk, tiny)
    finally:
        walk.step("Run", tiny.Run, lambda result: "running")
        tiny.Disconnect()


# A short nanoMIPS routine as its halfwords: SAVE, ADDIU[R2], LI[48], ADDU, LW, RESTORE.JRC.
NANOMIPS_ROUTINE = [[0x83c3, 0x3010], [0x9085], [0x6080, 0x5678, 0x1234], [0x2085, 0x3150],
                    [0x8483, 0x8004], [0x1d13]]


def nanomips_walk(walk, tiny):
    """A nanoMIPS routine handed in as bytes, listed in upper case: 2-, 4- and 6-byte
    instructions one after the other."""
    print("A nanoMIPS routine through XQtiny")
    code = [b for word in NANOMIPS_ROUTINE for h in word for b in h.to_bytes(2, "big")]
    base = 0x80100000
    records = walk.step("Disassemble nanomips", lambda: tiny.Disassemble(
        base, -1, "nanomips", "auto", code, "uppercase"),
        lambda found: "%d instructions in %d bytes" % (len(found), len(code)))
    if records is FAILED:
        return
    for address, size, lines, data in (r[:4] for r in records):
        mnemonic, operands = lines[0]
        print("  0x%08x  %-14s %s %s" % (address, bytes(data).hex(), mnemonic, ",".join(operands)))
    walk.check("sizes 2, 4 and 6", [r[1] for r in records] ==
               [2 * len(w) for w in NANOMIPS_ROUTINE], " ".join(str(r[1]) for r in records))
    walk.check("all decoded", all(r[2][0][0] != ".WORD" and r[2][0][0] == r[2][0][0].upper()
                                  for r in records), "upper case, no data words")


def entry_text(entry):
    """A DisassembleRaw entry's text: the mnemonic, then its operands joined by commas."""
    mnemonic, operands = entry[2][0]
    return mnemonic + (" " + ",".join(operands) if operands else "")


# The steps the listing act takes on from the halt: through demo_tick and back into main.
LISTING_STEPS = 24


def pc_listing_walk(walk, debug_elf, symbols):
    """At the halt, with the symbols of the demo built with debug information: the function
    around the PC (FindEnclosingFunction, its size, or up to the next symbol or the end of .text)
    listed with DisassembleRaw as objdump -d -l lists it: its label, then each instruction's
    address, encoding and text (branch targets by the target's symbols), and before each block
    the source line the instructions come from, wherever the line changes. Then it single-steps
    on from the halt, showing the PC after each step."""
    print("Listing around the pc")
    if XQ.IsRunning() and walk.step("Stop", XQ.Stop, str) is FAILED:
        return
    name = os.path.basename(debug_elf)
    if walk.step("LoadProgramFileEx", lambda: XQ.LoadProgramFileEx(debug_elf, True, 0x2),
                 lambda _: "symbols of %s" % name) is FAILED:
        return
    try:
        pc = walk.step("pc", lambda: XQ.ReadRegister("pc"), lambda pc: "0x%08x" % word(pc))
        function = FAILED if pc is FAILED else walk.step(
            "FindEnclosingFunction", lambda: XQ.FindEnclosingFunction(pc), str)
        if function is FAILED or function not in symbols:
            return
        start = symbols[function]
        text_end = sum(next(row[1:] for row in readelf_section_rows(debug_elf)
                            if row[0] == ".text"))
        end = min([address for address in symbols.values() if start < address] + [text_end])
        # A sized function ends where its size says, before the padding up to the next one.
        extent = next((size for named, value, size, _ in elf_symbol_entries(debug_elf)
                       if named == function and value == start and size), None)
        if extent is not None:
            end = min(end, start + extent)
        # The thread's form of the address: a thread of 64-bit addresses (the MIPS32 core's)
        # sees kseg0 sign-extended, as a 32-bit MIPS program's line table places its code.
        wide = any(info[11] for info in XQ.GetTargetInfo())
        first = start | 0xFFFFFFFF00000000 if wide and start & 0x80000000 else start
        entries = walk.step("DisassembleRaw", lambda: list(XQ.DisassembleRaw(
            first, (end - start) // 4, True, False)),
            lambda found: "%d instructions of %s from 0x%08x, with source" % (
                len(found), function, start))
        if entries is FAILED:
            return
        print("    %08x <%s>:" % (start, entries[0][4] if entries else ""))
        print("    %s():" % function)
        shown = None
        for entry in entries:
            if entry[5]:
                line = "%s:%d" % (entry[5][1], entry[5][4])
                if line != shown:
                    print("    %s" % line)
                    shown = line
            print("    %08x:\t%08x \t%s" % (word(entry[0]), entry[3], entry_text(entry)))
        walk.check("named at its start", bool(entries) and entries[0][4] == function,
                   entries[0][4] if entries else "no entries")
        walk.check("the pc among them", word(pc) in [word(e[0]) for e in entries],
                   "0x%08x" % word(pc))
        walk.check("source of every block", bool(entries) and bool(entries[0][5]),
                   "%d lines" % len([e for e in entries if e[5]]))
        # On from the halt, one instruction a step (a branch with its delay slot).
        for number in range(1, LISTING_STEPS + 1):
            if walk.step("Step %d" % number, XQ.Step, str) is FAILED:
                return
            walk.step("  pc", lambda: XQ.ReadRegister("pc"), lambda pc: "0x%08x" % word(pc))
    finally:
        walk.step("UnloadProgramFileSymbols", lambda: XQ.UnloadProgramFileSymbols(debug_elf),
                  lambda _: name)


MIPS16E = 0x5000000
# st_other of a MIPS16 function symbol.
STO_MIPS16 = 0xF0


def objdump_compressed_rows(path, name):
    """[(address, text)] of a compressed function of a linked program, as mips-linux-gnu-objdump
    -d lists it (rows of 16-bit units)."""
    listing = subprocess.run(["mips-linux-gnu-objdump", "-d", "-z", "--disassemble=" + name, path],
                             check=True, stdout=subprocess.PIPE, text=True,
                             env=tool_environment()).stdout
    return [(int(found.group(1), 16), found.group(2)) for found in
            (re.match(r"^ *([0-9a-f]+):\t(?:[0-9a-f]{4} )+\s*\t(.*)$", line)
             for line in listing.splitlines()) if found]


def mips16_functions(path):
    """(name, address, size) of each MIPS16 function symbol of the program."""
    return sorted((name, value, size) for name, value, size, other in elf_symbol_entries(path)
                  if other & STO_MIPS16 == STO_MIPS16)


def mips16e_walk(walk, demo_elf):
    """While the board holds the demo, stopped: the demo's own MIPS16e functions (by the ISA its
    symbols name), each listed from the board's memory through XQtiny with "auto" at its odd
    address (the core's compressed instruction set, MIPS16e on the 24Kf) as objdump -d lists it
    from the demo."""
    print("MIPS16e code of the demo through XQtiny")
    if XQ.IsRunning():
        XQ.Stop()
    tiny = XQscript.XQtiny(IDENTIFIER)
    try:
        mips16e_listings(walk, tiny, demo_elf)
    finally:
        tiny.Disconnect()


def mips16e_listings(walk, tiny, demo_elf):
    functions = walk.step("MIPS16 symbols", lambda: {
        name: value for name, value, _ in mips16_functions(demo_elf)},
        lambda found: " ".join(sorted(found)) or "none")
    if functions is FAILED:
        return
    walk.check("a MIPS16e function", bool(functions), "%d in the demo" % len(functions))
    for name, value in sorted(functions.items()):
        rows = walk.step("objdump -d %s" % name, lambda: objdump_compressed_rows(demo_elf, name),
                         lambda found: "%d instructions" % len(found))
        if rows is FAILED:
            return
        records = walk.step("Disassemble %s" % name,
                            lambda: tiny.Disassemble(value | 1, len(rows), "auto"),
                            lambda found: "%d instructions at 0x%08x" % (len(found), value | 1))
        if records is FAILED:
            return
        texts = []
        for address, size, lines, data in (r[:4] for r in records):
            mnemonic, operands = lines[0]
            texts.append(("%s %s" % (mnemonic, ",".join(operands))).strip())
            print("  0x%08x  %-10s %s" % (address, bytes(data).hex(), texts[-1]))
        walk.check("%s in MIPS16e" % name, all(r[7] == MIPS16E for r in records),
                   "ISA word 0x%x" % records[0][7])
        # The save macro's argument registers are followed by ", " where objdump writes ",".
        same = ([r[0] for r in records] == [row[0] for row in rows] and
                [t.replace(", ", ",") for t in texts] == [listed_text(row[1]) for row in rows])
        walk.check("%s as objdump lists it" % name, same,
                   "%d instructions" % len(rows) if same else "; ".join(r[1] for r in rows))


def step_walk(walk):
    print("Single steps")
    for number in range(1, STEPS + 1):
        before = walk.step("pc before step %d" % number, lambda: word(XQ.ReadRegister("pc")),
                           lambda pc: "0x%08x" % pc)
        if walk.step("Step", XQ.Step, str) is FAILED:
            return
        after = walk.step("pc after", lambda: word(XQ.ReadRegister("pc")),
                          lambda pc: "0x%08x" % pc)
        if before is not FAILED and after is not FAILED:
            walk.check("moved on", after != before, "%s" % stop_text(XQ))


def run_on(walk, symbols):
    print("Run on")
    counter = symbols["demo_counter"]
    before = walk.step("demo_counter", lambda: XQ.ReadLong(counter), str)
    if walk.step("Run", XQ.Run, str) is FAILED:
        return
    walk.check("running", XQ.IsRunning(), stop_text(XQ))
    time.sleep(0.2)
    walk.step("Stop", XQ.Stop, str)
    after = walk.step("demo_counter", lambda: XQ.ReadLong(counter), str)
    if before is not FAILED and after is not FAILED:
        walk.check("the demo counted on", after != before, "%d -> %d" % (before, after))


def sample_walk(walk, symbols):
    """A data request on the probe: while the demo runs, the probe copies demo_counter into a
    channel SAMPLES times, SAMPLE_PERIOD microseconds apart, by itself; the script reads the
    samples from the channel, and each must be larger than the one before."""
    counter = symbols["demo_counter"]
    print("Data request sampling demo_counter (0x%08x) into channel %d" % (counter,
                                                                         SAMPLE_CHANNEL))
    target = XQ.GetCurrentTarget()
    if walk.step("ChannelFlush", lambda: XQ.ChannelFlush(SAMPLE_CHANNEL),
                 lambda _: "channel %d empty" % SAMPLE_CHANNEL) is FAILED:
        return
    if walk.step("DTMRequestSetup", lambda: XQ.DTMRequestSetup(
            target, SAMPLE_REQUEST, SAMPLE_PERIOD, SAMPLES, SAMPLE_CHANNEL, 0, 0),
            lambda _: "request %d, every %d us, %d times" % (
                SAMPLE_REQUEST, SAMPLE_PERIOD, SAMPLES)) is FAILED:
        return
    try:
        if walk.step("DTMAddDataRequest", lambda: XQ.DTMAddDataRequest(
                target, SAMPLE_REQUEST, 0, 0, 0, counter, 0),
                lambda _: "the word at 0x%08x" % counter) is FAILED:
            return
        if walk.step("Run", XQ.Run, str) is FAILED:
            return
        if walk.step("DTMStartAllRequests", lambda: XQ.DTMStartAllRequests(target)) is FAILED:
            XQ.Stop()
            return
        words = walk.step("ChannelReadBlock", lambda: list(XQ.ChannelReadBlock(
            SAMPLE_CHANNEL, SAMPLES * SAMPLE_WORDS, 4, SAMPLE_WAIT)),
            lambda words: "%d words" % len(words))
        walk.step("DTMStopAllRequests", lambda: XQ.DTMStopAllRequests(target))
        walk.step("Stop", XQ.Stop, str)
        if words is FAILED:
            return
        samples = [words[at:at + SAMPLE_WORDS] for at in range(0, len(words), SAMPLE_WORDS)]
        for number, (request, size, value) in enumerate(samples, 1):
            print("    sample %d: request %d, %d bytes, demo_counter %d" % (
                number, request, size, value))
        counts = [value for _, _, value in samples]
        walk.check("samples", len(samples) == SAMPLES and
                   all(request == SAMPLE_REQUEST for request, _, _ in samples),
                   "%d of request %d" % (len(samples), SAMPLE_REQUEST))
        walk.check("samples grow", len(counts) > 1 and
                   all(later > earlier for earlier, later in zip(counts, counts[1:])),
                   " -> ".join(str(count) for count in counts))
    finally:
        XQ.DTMDeleteAllRequests(target)


def reset_walk(walk):
    print("Reset")
    if XQ.CanSetHaltAfterReset():
        walk.step("SetHaltAfterReset", lambda: XQ.SetHaltAfterReset(True))
    if walk.step("HardReset", XQ.HardReset) is FAILED:
        return
    halted = not XQ.IsRunning()
    print("  %-24s %s" % ("state", stop_text(XQ)))
    if halted:
        pc = walk.step("pc", lambda: word(XQ.ReadRegister("pc")), lambda pc: "0x%08x" % pc)
        if pc is not FAILED:
            walk.check("at the reset vector", pc == RESET_VECTOR, "0x%08x" % pc)
    walk.step("Run", XQ.Run, str)
    walk.step("running", XQ.IsRunning, str)


class LoadProgress:
    """A progress object that shows a program load as it goes: each message (the phases of the
    file's processing, the timing line), the phases switched on, and the byte percentage each
    time it passes a quarter."""

    def __init__(self):
        self.percentages = []
        self.shown = -1

    def should_continue(self):
        return True

    def add_message(self, message):
        print("    | %s" % message)

    def enable_progress(self, enable):
        print("    | symbols phase %s" % ("on" if enable else "off"))

    def enable_bin_progress(self, enable):
        print("    | binary phase %s" % ("on" if enable else "off"))

    def set_percentage(self, percentage):
        pass

    def set_bin_percentage(self, percentage):
        self.percentages.append(percentage)
        quarter = int(percentage) // SHOWN_PERCENTAGES
        if quarter > self.shown:
            self.shown = quarter
            print("    | %3.0f%%" % percentage)


def elf_entry(path):
    """The entry point of a 32-bit ELF file (either byte order)."""
    with open(path, "rb") as elf:
        header = elf.read(28)
    order = ">" if header[5] == 2 else "<"
    return struct.unpack_from(order + "I", header, 24)[0]


# Addresses of the demo program that LookUpSymbol names, by their nm names.
NAMED_SYMBOLS = ["_start", "main", "demo_tick", "demo_counter", "demo_buffer"]
NO_SYMBOL = "No symbol at address "


def symbol_walk(walk, demo_elf, symbols):
    """Loads the demo program with its symbols, halts at demo_tick and has LookUpSymbol name the
    PC and a few of nm's addresses; an address inside demo_tick has no symbol."""
    print("Symbols of %s" % os.path.basename(demo_elf))
    if walk.step("Stop", XQ.Stop, str) is FAILED:
        return
    if walk.step("LoadProgramFile", lambda: XQ.LoadProgramFile(demo_elf)) is FAILED:
        return
    tick = symbols["demo_tick"]
    made = walk.step("CreateBreakpoint", lambda: XQ.CreateBreakpoint(SOFTWARE, tick),
                     lambda made: "%s on demo_tick (0x%08x)" % (made, tick))
    if made is FAILED:
        return
    if walk.step("Run", XQ.Run, str) is not FAILED:
        if wait_for_halt(XQ):
            pc = walk.step("pc", lambda: XQ.ReadRegister("pc"), lambda pc: "0x%08x" % word(pc))
            if pc is not FAILED:
                name = walk.step("LookUpSymbol(pc)", lambda: XQ.LookUpSymbol(pc), str)
                if name is not FAILED:
                    walk.check("halted in", name == "demo_tick", name)
        else:
            walk.check("stop at demo_tick", False, "still running after %d s" % TIMEOUT)
            XQ.Stop()
    walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made))
    for expected in NAMED_SYMBOLS:
        address = symbols[expected]
        name = walk.step("LookUpSymbol(0x%08x)" % address, lambda: XQ.LookUpSymbol(address), str)
        if name is not FAILED:
            walk.check("nm's name", name == expected, "%s (nm: %s)" % (name, expected))
    inside = tick + 4
    try:
        text = "%s" % XQ.LookUpSymbol(inside)
        walk.check("inside demo_tick", False, "0x%08x named %s" % (inside, text))
    except XQscript.InvalidArgError as error:
        text = str(error).split(" in parameter ")[0]
        walk.check("inside demo_tick", text.startswith(NO_SYMBOL), text)


def load_walk(walk, program):
    """Stops the board's program, loads another one with a progress object, checks the PC is at
    its entry and runs to a breakpoint on its main."""
    print("Program load of %s" % os.path.basename(program))
    try:
        symbols = elf_symbols(program)
    except (OSError, RuntimeError) as error:
        walk.check("program symbols", False, str(error))
        return
    if walk.step("Stop", XQ.Stop, str) is FAILED:
        return
    progress = LoadProgress()
    if walk.step("LoadProgramFileEx", lambda: XQ.LoadProgramFileEx(program, True, LOAD_OPTIONS,
                                                                   progress)) is FAILED:
        return
    walk.check("percentages", progress.percentages == sorted(progress.percentages) and
               progress.percentages[-1:] == [100.0],
               "%d reports, up to %s%%" % (len(progress.percentages),
                                           progress.percentages[-1] if progress.percentages
                                           else "none"))
    entry = elf_entry(program)
    pc = walk.step("pc", lambda: word(XQ.ReadRegister("pc")), lambda pc: "0x%08x" % pc)
    if pc is not FAILED:
        walk.check("at the entry", pc == entry, "0x%08x (entry 0x%08x)" % (pc, entry))
    main_address = symbols["main"]
    made = walk.step("CreateBreakpoint", lambda: XQ.CreateBreakpoint(SOFTWARE, main_address),
                     lambda made: "%s on main (0x%08x)" % (made, main_address))
    if made is not FAILED and walk.step("Run", XQ.Run, str) is not FAILED:
        if wait_for_halt(XQ):
            status = XQ.GetThreadStatus()
            walk.check("stop at main", word(status[6] or 0) == main_address,
                       "%s, pc 0x%08x" % (status[4], word(status[6] or 0)))
        else:
            walk.check("stop at main", False, "still running after %d s" % TIMEOUT)
            XQ.Stop()
        walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made))
    name = walk.step("GetProgramFileName", XQ.GetProgramFileName, str)
    if name is not FAILED:
        walk.check("the loaded file", name == os.path.abspath(program), name)


def text_load_walk(walk, demo_elf, symbols):
    """The demo program's loadable bytes (objcopy's binary image) as srec_cat writes them in
    Intel HEX (no start address) and in S-records (S7 naming _start), each loaded with the core
    stopped over wiped memory where the demo is linked and read back word by word; after the
    S-records the PC must be at _start, and the program must run from there: its start clears
    demo_counter, written high before the run, which must then grow."""
    import tempfile  # this step's scratch files only

    start, counter = symbols["_start"], symbols["demo_counter"]
    print("Intel HEX and S-records of %s at 0x%08x" % (os.path.basename(demo_elf), start))
    with tempfile.TemporaryDirectory(prefix="xq-main-") as folder:
        image, zeros = os.path.join(folder, "demo.bin"), os.path.join(folder, "zeros.bin")
        files = [("LoadHex", XQ.LoadHex, os.path.join(folder, "demo.hex"), []),
                 ("LoadSREC", XQ.LoadSREC, os.path.join(folder, "demo.srec"),
                  ["-execution-start-address=0x%x" % start])]
        try:
            subprocess.run(["mips-linux-gnu-objcopy", "-O", "binary", demo_elf, image],
                           check=True)
            for _, _, path, start_address in files:
                output = ["-intel"] if path.endswith(".hex") else ["-motorola"]
                subprocess.run(["srec_cat", image, "-binary", "-offset", "0x%x" % start]
                               + start_address + ["-o", path] + output
                               + ["-address-length=4"], check=True)
            with open(image, "rb") as data:
                loaded = data.read()
            with open(zeros, "wb") as wiped:
                wiped.write(bytes(len(loaded)))
        except (OSError, subprocess.CalledProcessError) as error:
            walk.check("images", False, str(error))
            return
        words = list(struct.unpack(">%dI" % (len(loaded) // 4), loaded[:len(loaded) // 4 * 4]))
        for name, load, path, _ in files:
            if XQ.IsRunning() and walk.step("Stop", XQ.Stop, str) is FAILED:
                return
            if walk.step("wipe", lambda: XQ.LoadBinaryFile(zeros, start),
                         lambda _: "%d zero bytes at 0x%08x" % (len(loaded), start)) is FAILED:
                continue
            if walk.step(name, lambda: load(path), lambda _: "%s, %d bytes" % (
                    os.path.basename(path), os.path.getsize(path))) is FAILED:
                continue
            back = walk.step("ReadMemoryBlock", lambda: [word(value) for value in
                                                         XQ.ReadMemoryBlock(start, len(words))],
                             lambda read: "%d words" % len(read))
            if back is not FAILED:
                walk.check("the image", back == words, "%s the %d bytes of the binary image" % (
                    "equal to" if back == words else "differs from", len(words) * 4))
        pc = walk.step("pc", lambda: word(XQ.ReadRegister("pc")), lambda pc: "0x%08x" % pc)
        if pc is FAILED:
            return
        walk.check("at the S-record start", pc == start, "0x%08x (_start 0x%08x)" % (pc, start))
        high = 0xC0DE0000
        if walk.step("WriteLong", lambda: XQ.WriteLong(counter, high),
                     lambda _: "demo_counter = 0x%08x" % high) is FAILED:
            return
        if walk.step("Run", XQ.Run, str) is FAILED:
            return
        counts = []
        for _ in range(2):
            time.sleep(0.1)
            count = walk.step("demo_counter", lambda: word(XQ.ReadLong(counter)), str)
            if count is not FAILED:
                counts.append(count)
        walk.step("Stop", XQ.Stop, str)
        walk.check("cleared and growing", len(counts) == 2 and counts[0] < counts[1] < high,
                   " -> ".join(str(count) for count in counts))
def symbol_choices_walk(walk, demo_elf, symbols):
    """Loads the demo program's symbols (no download) and asks for the symbols a breakpoint on
    demo_tick may name: the one ELF symbol, at nm's address, and the names completion offers
    for a prefix of it with the low-level names."""
    print("Symbol choices of demo_tick")
    if walk.step("LoadProgramFileEx", lambda: XQ.LoadProgramFileEx(demo_elf, True, 0x2),
                 lambda _: "symbols of %s" % os.path.basename(demo_elf)) is FAILED:
        return
    choices = walk.step("StaticGlobalChoices", lambda: [list(c) for c in
                                                        XQ.StaticGlobalChoices("demo_tick")],
                        lambda found: "; ".join(" ".join(c) for c in found) or "none")
    if choices is not FAILED:
        walk.check("the one demo_tick", choices == [["demo_tick", "{ label }"]],
                   "0x%08x in the ELF symbols" % symbols["demo_tick"])
    groups = walk.step("SymbolComplete", lambda: XQ.SymbolComplete("demo_t", False, True),
                       lambda found: ", ".join(found[0]) or "none")
    if groups is not FAILED:
        wanted = sorted(name for name in symbols if "demo_t" in name)
        walk.check("completions", sorted(groups[0]) == wanted, "%d name(s)" % len(wanted))


# The demo built with debug information, whose source the walk's last part debugs; the file of
# its source, a line with code to break on (in demo_tick), a blank line and the line of the code
# after it (main's opening line 13 starts where the loop's line 14 does; the last statement row
# there is 14, gdb's info line answer, though the last row there is 13, addr2line's, and gdb's
# break at line 12 goes to line 13's address), and the global variables the program defines.
DEBUG_PROGRAM = "mips_board_demo_debug_be.elf"
DEMO_SOURCE = "demo.c"
DEMO_LINE = 10
BLANK_LINE = 12
AFTER_BLANK_LINE = 14
DEMO_GLOBALS = ["demo_counter", "demo_buffer", "demo_checksum"]
SOURCE_STEPS = 2


def source_text(source):
    """A source-file information list as file:line (the file by its abbreviated name)."""
    return "%s:%d" % (source[5] or os.path.basename(source[1]) or "?", source[3])


def show_stop(walk, symbols, line=None):
    """At a stop: the PC, the file and line of its source and the function around it; the
    function must be the one of the demo's functions whose code holds the PC, and, when a line
    is given, the source must be that line of demo.c. Returns the PC (or FAILED)."""
    pc = walk.step("pc", lambda: XQ.ReadRegister("pc"), lambda pc: "0x%08x" % word(pc))
    if pc is FAILED:
        return pc
    source = walk.step("SourceFileInfoAt(pc)", lambda: list(XQ.SourceFileInfoAt(pc)),
                       source_text)
    function = walk.step("FindEnclosingFunction", lambda: XQ.FindEnclosingFunction(pc), str)
    starts = sorted((address, name) for name, address in symbols.items()
                    if name in ("_start", "demo_tick", "main"))
    holder = [name for address, name in starts if address <= word(pc)][-1:]
    if function is not FAILED:
        walk.check("function of the pc", [function] == holder,
                   "%s (the symbols: %s)" % (function, holder[0] if holder else "none"))
    if source is not FAILED:
        good = os.path.basename(source[1]) == DEMO_SOURCE and (
            source[3] > 0 if line is None else source[3] == line)
        walk.check("source of the pc", good, "%s (%s:%s)" % (
            source_text(source), DEMO_SOURCE, "a line" if line is None else line))
    return pc


def run_to(walk, address):
    """Runs to a software breakpoint at the address; whether the core stopped there."""
    address = word(address)
    made = walk.step("CreateBreakpoint", lambda: XQ.CreateBreakpoint(SOFTWARE, address),
                     lambda made: "%s at 0x%08x" % (made, address))
    if made is FAILED:
        return False
    stopped = False
    if walk.step("Run", XQ.Run, str) is not FAILED:
        if wait_for_halt(XQ):
            pc = word(XQ.GetThreadStatus()[6] or 0)
            stopped = pc == address
            walk.check("stop", stopped, "%s, pc 0x%08x" % (stop_text(XQ), pc))
        else:
            walk.check("stop", False, "still running after %d s" % TIMEOUT)
            XQ.Stop()
    walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made))
    return stopped


def demo_file_handle(walk):
    """The handle and the full path of demo.c among the program's source files."""
    files = walk.step("GetAllSourceFiles", lambda: [list(f) for f in XQ.GetAllSourceFiles()],
                      lambda files: ", ".join(f[5] or f[1] for f in files) or "none")
    if files is FAILED:
        return None, DEMO_SOURCE
    found = [f for f in files if os.path.basename(f[1]) == DEMO_SOURCE]
    walk.check(DEMO_SOURCE, len(found) == 1, found[0][0] if found else "not among them")
    return (found[0][0], found[0][1]) if found else (None, DEMO_SOURCE)


def source_walk(walk, debug_elf, symbols):
    """The demo's source: its lines with code, the nearest line with code, its globals, and at
    each stop the file, line and function of the PC; a breakpoint set by file and line stops at
    the address the line table gives, on that line."""
    print("Source of %s" % os.path.basename(debug_elf))
    if XQ.IsRunning() and walk.step("Stop", XQ.Stop, str) is FAILED:
        return
    if walk.step("LoadProgramFileEx", lambda: XQ.LoadProgramFileEx(debug_elf, True, 0x2),
                 lambda _: "symbols of %s" % os.path.basename(debug_elf)) is FAILED:
        return
    handle, path = demo_file_handle(walk)
    lines = FAILED
    if handle is not None:
        lines = walk.step("GetSourceLineInformation", lambda: [
            [int(n) for n in entry] for entry in XQ.GetSourceLineInformation(handle)],
            lambda entries: "lines %s" % (" ".join(str(e[0]) for e in entries) or "none"))
    # The file by the name the program records for it.
    nearest = walk.step("FindNearestValidSourceLine",
                        lambda: XQ.FindNearestValidSourceLine(path, BLANK_LINE),
                        lambda line: "%s:%d -> %d" % (DEMO_SOURCE, BLANK_LINE, line))
    if nearest is not FAILED:
        walk.check("the next line with code", nearest == AFTER_BLANK_LINE, "%d" % nearest)
    names = walk.step("AllGlobals", lambda: [str(d[1]) for d in XQ.AllGlobals()],
                      lambda names: ", ".join(names) or "none")
    if names is not FAILED:
        walk.check("demo.c's globals", all(name in names for name in DEMO_GLOBALS),
                   ", ".join(DEMO_GLOBALS))
    print("  Breakpoint on demo_tick")
    if run_to(walk, symbols["demo_tick"]):
        show_stop(walk, symbols)
        for number in range(1, SOURCE_STEPS + 1):
            print("  Step %d" % number)
            if walk.step("Step", XQ.Step, str) is not FAILED:
                show_stop(walk, symbols)
    print("  Breakpoint at %s:%d" % (DEMO_SOURCE, DEMO_LINE))
    entry = [e for e in lines if e[0] == DEMO_LINE] if lines is not FAILED else []
    walk.check("address of the line", len(entry) == 1 and len(entry[0]) > 2,
               "0x%08x" % word(entry[0][2]) if entry and len(entry[0]) > 2 else "none")
    if entry and len(entry[0]) > 2 and run_to(walk, entry[0][2]):
        show_stop(walk, symbols, DEMO_LINE)


def debug_scope_walk(walk, symbols):
    """With the debug information's symbols loaded: demo_tick found by its name there (one
    choice, named so, at the address the debug information's label names), a breakpoint on it,
    and at the stop the function around the PC, the names of its scope and of the scopes around
    it, and the types and sizes of the program's globals."""
    print("  Breakpoint on demo_tick found by name in the debug information")
    choices = walk.step("StaticGlobalChoices", lambda: [list(c) for c in
                                                        XQ.StaticGlobalChoices("demo_tick")],
                        lambda choices: "; ".join(" ".join(c) for c in choices) or "none")
    if choices is FAILED:
        return
    walk.check("demo_tick by name", [c[0] for c in choices] == ["demo_tick"],
               "%d choice(s)" % len(choices))
    tick = symbols["demo_tick"]
    name = walk.step("LookUpSymbol(0x%08x)" % tick, lambda: XQ.LookUpSymbol(tick), str)
    if name is FAILED or not run_to(walk, tick):
        return
    pc = walk.step("pc", lambda: word(XQ.ReadRegister("pc")), lambda pc: "0x%08x" % pc)
    if pc is not FAILED:
        walk.check("pc at demo_tick", pc == word(tick) and name == "demo_tick",
                   "0x%08x (%s)" % (pc, name))
    function = walk.step("FindEnclosingFunction", lambda: XQ.FindEnclosingFunction(tick), str)
    if function is not FAILED:
        walk.check("function of the pc", function == "demo_tick", function)
    names = walk.step("names in scope", lambda: list(XQ.SymbolComplete("", True)[2]),
                      lambda names: ", ".join(names) or "none")
    if names is not FAILED:
        wanted = ["round", "demo_tick"] + DEMO_GLOBALS
        walk.check("demo_tick's scope", all(n in names for n in wanted), ", ".join(wanted))
    walk.step("types of the globals", lambda: [list(d) for d in XQ.AllGlobals()],
              lambda found: "; ".join("%s %s (%d bytes)" % (d[0], d[1], d[9]) for d in found))


def readelf_section_rows(path):
    """readelf -S's sections after the null one: (name, address, size)."""
    listing = subprocess.run(["readelf", "-S", "-W", path], check=True, text=True,
                             stdout=subprocess.PIPE, env=tool_environment()).stdout
    rows = []
    for found in re.finditer(r"^\s*\[\s*(\d+)\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+"
                             r"([0-9a-f]+)", listing, re.M):
        if found.group(1) != "0":
            rows.append((found.group(2), int(found.group(3), 16), int(found.group(4), 16)))
    return rows


def program_file_walk(walk, debug_elf, symbols):
    """At the stop on demo_tick, the target's program file through its views (GetProgramFile):
    its sections read back against readelf -S, the source at the PC, the symbols of the function
    scope there with their C declarations, and a global found by its name."""
    print("  Program file of the target")
    program = walk.step("GetProgramFile", XQ.GetProgramFile,
                        lambda p: "debug information: %s" % p.has_debug_info())
    if program is FAILED:
        return
    sections = walk.step("sections", lambda: list(program.sections()),
                         lambda found: "%d" % len(found))
    if sections is not FAILED:
        for section in sections:
            print("    %s" % section)
        rows = walk.step("readelf -S", lambda: readelf_section_rows(debug_elf),
                         lambda found: "%d sections" % len(found))
        if rows is not FAILED:
            # A 32-bit program's own addresses, though the core widens them to 64 bits.
            got = [(s.name(), s.virtual_address(), s.size()) for s in sections]
            walk.check("sections as readelf -S", got == rows,
                       "names, addresses and sizes of %d sections" % len(rows))
    pc = word(symbols["demo_tick"])
    source = walk.step("source_at_address", lambda: program.source_at_address(pc),
                       lambda s: "0x%08x: %s:%d" % (pc, os.path.basename(s.filename()), s.line()))
    if source is not FAILED:
        walk.check("line of the pc", os.path.basename(source.filename()) == DEMO_SOURCE and
                   word(source.start_address()) <= pc < word(source.end_address()),
                   "%s [0x%08x, 0x%08x)" % (DEMO_SOURCE, word(source.start_address()),
                                            word(source.end_address())))
    scope = walk.step("scope_at_address", lambda: program.scope_at_address(pc), str)
    if scope is not FAILED:
        walk.check("function scope", scope.symbol().name() == "demo_tick", scope.symbol().name())
        declarations = walk.step("its symbols", lambda: [s.c_declaration()
                                                          for s in scope.symbols()],
                                 lambda found: "; ".join(found))
        if declarations is not FAILED:
            walk.check("demo_tick's parameter", any(d.endswith(" round") for d in declarations),
                       "round")
    pairs = walk.step("lookup_name_in_all_scopes",
                      lambda: list(program.lookup_name_in_all_scopes("demo_counter")),
                      lambda found: "%d" % len(found))
    if pairs is not FAILED:
        # The debug information's symbol in the scope it was found in, then the ELF symbol,
        # which has none.
        for pair in pairs:
            print("    %s in %s" % (pair.symbol(), scope_text(pair)))
        found = [pair.symbol() for pair in pairs]
        walk.check("demo_counter by name", found != [] and all(
            s.value() == word(symbols["demo_counter"]) for s in found),
            "0x%08x" % word(symbols["demo_counter"]))
        walk.step("its declaration", found[0].c_declaration, str)


def scope_text(pair):
    try:
        return str(pair.scope())
    except XQscript.ProgramFileError as error:
        return "no scope (%s)" % error


# The statement of demo_tick that the source-level session breaks on, found in demo.c by its
# text: demo_tick's first line, where the debug information places its parameter in $a0.
TICK_STATEMENT = "demo_buffer[round % 64] = round * 3u + 1u;"


def statement_line(path, statement):
    """The line of the source file that holds the statement; None when it has none."""
    try:
        with open(path) as source:
            for number, line in enumerate(source, 1):
                if statement in line:
                    return number
    except OSError:
        pass
    return None


# The variables of a sanitized run (the module under the sanitizers' runtime) that the Debian
# tools the walk starts must not inherit.
SANITIZER_VARIABLES = ("LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS",
                       "PYTHONMALLOC")


def tool_environment():
    """The environment of the Debian tools: this one without the sanitizers', in the C locale."""
    environment = {name: value for name, value in os.environ.items()
                   if name not in SANITIZER_VARIABLES}
    environment["LC_ALL"] = "C"
    return environment


def readelf_sizes(path):
    """The sizes of the ELF's named symbols, as readelf -s gives them."""
    listing = subprocess.run(["readelf", "-s", "-W", path], check=True, text=True,
                             stdout=subprocess.PIPE, env=tool_environment()).stdout
    sizes = {}
    for found in re.finditer(r"^\s*\d+:\s+[0-9a-f]+\s+(\d+)\s+\S+\s+\S+\s+\S+\s+\S+\s+(\S+)$",
                             listing, re.M):
        sizes[found.group(2)] = int(found.group(1))
    return sizes


def gdb_line_address(path, location):
    """The address gdb-multiarch's break on the location gives, reading the ELF."""
    output = subprocess.run(["gdb-multiarch", "-nx", "-batch", "-ex", "break %s" % location,
                             path], check=True, text=True, stdout=subprocess.PIPE,
                            env=tool_environment(), timeout=TIMEOUT).stdout
    found = re.search(r"Breakpoint \d+ at (0x[0-9a-f]+)", output)
    if not found:
        raise RuntimeError("gdb sets no breakpoint at %s" % location)
    return int(found.group(1), 16)


def run_until_halted(walk):
    """Runs the core and waits for it to halt; whether it did (one still running is stopped)."""
    if walk.step("Run", XQ.Run, str) is FAILED:
        return False
    if not wait_for_halt(XQ):
        walk.check("stop", False, "still running after %d s" % TIMEOUT)
        XQ.Stop()
        return False
    return True


def run_to_location(walk, location, expected):
    """Runs to the breakpoint set at the location; whether the core halted, the stop checked
    against the address gdb's break gave (expected, FAILED when gdb gave none)."""
    if not run_until_halted(walk):
        return False
    pc = word(XQ.GetThreadStatus()[6] or 0)
    walk.check("stop at %s" % location, expected is not FAILED and pc == expected,
               "%s, pc 0x%08x" % (stop_text(XQ), pc))
    return True


def expression_walk(walk, debug_elf, symbols):
    """A stop at a breakpoint set by demo.c:<line> (the line of demo_tick's first statement, found
    in the source the program records), where globals and the stopped function's parameter are
    printed by C expression through XQ, each read back through a second path: memory at nm's
    addresses (XQ.ReadLong), the registers, readelf's sizes and gdb's address of the line."""
    print("  C expressions at a breakpoint set by file and line")
    _, path = demo_file_handle(walk)
    if not os.path.isabs(path):
        path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing",
                            "mips_board", "programs", DEMO_SOURCE)
    line = statement_line(path, TICK_STATEMENT)
    walk.check("line of demo_tick's statement", line is not None,
               "%s:%s" % (DEMO_SOURCE, line))
    if line is None:
        return
    location = "%s:%d" % (DEMO_SOURCE, line)
    expected = walk.step("gdb: break %s" % location, lambda: gdb_line_address(debug_elf, location),
                         lambda address: "0x%08x" % address)
    if XQ.IsRunning() and walk.step("Stop", XQ.Stop, str) is FAILED:
        return
    made = walk.step("CreateBreakpoint", lambda: XQ.CreateBreakpoint(SOFTWARE, location),
                     lambda made: "%s at %s" % (made, location))
    if made is FAILED:
        return
    try:
        if not run_to_location(walk, location, expected):
            return
        sizes = walk.step("readelf -s", lambda: readelf_sizes(debug_elf),
                          lambda found: "%d sizes" % len(found))
        a0 = word(XQ.ReadRegister("a0"))
        sp = XQ.ReadRegister("sp")
        counter = word(XQ.ReadLong(symbols["demo_counter"]))
        buffer = symbols["demo_buffer"]
        slot = word(XQ.ReadLong(buffer + (a0 % 64) * 4))
        rows = [
            # text, the value by the second path, how that path reads it
            ("round", a0, "$a0"),
            ("round * 3u + 1u", word(a0 * 3 + 1), "3 * $a0 + 1"),
            ("demo_counter", counter, "ReadLong(0x%08x)" % symbols["demo_counter"]),
            ("demo_counter * 2 + round", word(counter * 2 + a0), "from ReadLong and $a0"),
            ("(unsigned char)demo_counter", counter & 0xFF, "low byte of ReadLong"),
            ("(short)(demo_counter - 70000)", ((counter - 70000) & 0xFFFF ^ 0x8000) - 0x8000,
             "ReadLong as a short"),
            ("*(demo_buffer + round % 64)", slot,
             "ReadLong(0x%08x)" % (buffer + (a0 % 64) * 4)),
            ("&demo_checksum", symbols["demo_checksum"], "nm"),
            ("demo_tick", symbols["demo_tick"], "nm"),
            ("demo_buffer + 1", buffer + 4, "nm + 4"),
            ("$sp", sp, "ReadRegister(sp)"),
            ("$sp + 8", sp + 8, "ReadRegister(sp) + 8"),
        ]
        if sizes is not FAILED:
            rows.append(("sizeof(demo_buffer)", sizes.get("demo_buffer"), "readelf -s"))
            rows.append(("sizeof demo_counter", sizes.get("demo_counter"), "readelf -s"))
        for text, wanted, second in rows:
            got = walk.step(text, lambda t=text: XQ.EvaluateSymbol(t),
                            lambda value: "%d (0x%x)" % (value, value & 0xFFFFFFFFFFFFFFFF))
            if got is FAILED:
                continue
            # The thread's addresses are 64-bit: nm's 32-bit addresses in that form. Registers
            # compare as ReadRegister reads them.
            address = second.startswith("nm")
            if address:
                wanted = core_address_of(wanted)
            walk.check("  %s" % second, got == wanted,
                       "0x%x" % wanted if address else "%s" % wanted)
        # The board description's register by its name, and by its coprocessor location.
        status = word(XQ.ReadRegister("status"))
        for text in (BOARD_REGISTER, "$cp0.12.0", "%s & 0xff" % BOARD_REGISTER):
            got = walk.step(text, lambda t=text: word(XQ.EvaluateSymbol(t)), hex)
            if got is not FAILED:
                wanted = status & 0xFF if "&" in text else status
                walk.check("  ReadRegister(status)", got == wanted, hex(wanted))
        total = "demo_counter * 2 + round"
        walk.step("as text", lambda: XQ.EvaluateExpression(total), str)
        walk.step("in hexadecimal", lambda: XQ.EvaluateExpressionInternal(total, 16), str)
        text = walk.step("FormatExpression",
                         lambda: XQ.FormatExpression(made, '"round %u, counter %x", round, '
                                                     'demo_counter', location),
                         lambda text: text.strip())
        if text is not FAILED:
            walk.check("  its text", text == "round %d, counter %x\n" % (a0, counter),
                       "round %d, counter %x" % (a0, counter))
    finally:
        walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made))


def conditional_breakpoint_walk(walk, debug_elf, symbols):
    """A breakpoint at demo.c:<line of demo_tick's first statement> with a C condition on the
    round, set while the demo runs on: the core must stop at the first round after the start for
    which the condition holds and at no round before it, with the round there read back through
    $a0 and the count of rounds in demo_counter."""
    print("  A conditional breakpoint")
    line = statement_line(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                       "testing", "mips_board", "programs", DEMO_SOURCE),
                          TICK_STATEMENT)
    if XQ.IsRunning() and walk.step("Stop", XQ.Stop, str) is FAILED:
        return
    start = word(XQ.ReadLong(symbols["demo_counter"])) + 1
    # The first round from the one after the next for which it holds.
    wanted = next(r for r in range(start + 1, start + 6) if r % 4 == 3)
    condition = "round > %du && round %% 4 == 3" % start
    location = "%s:%s" % (DEMO_SOURCE, line)
    made = walk.step("CreateBreakpoint", lambda: XQ.CreateBreakpoint(SOFTWARE, location),
                     lambda made: "%s at %s" % (made, location))
    if made is FAILED:
        return
    try:
        if walk.step("SetBreakpointConditionEx",
                     lambda: XQ.SetBreakpointConditionEx(made, 1, condition, 1, 0),
                     lambda _: condition) is FAILED:
            return
        walk.step("GetBreakpointConditionEx", lambda: list(XQ.GetBreakpointConditionEx(made)),
                  str)
        if not run_until_halted(walk):
            return
        walk.check("stopped by it", XQ.GetTriggeredBreakpointID()[0] == made, stop_text(XQ))
        got = walk.step("round", lambda: XQ.EvaluateSymbol("round"), str)
        walk.check("  round %% 4 == 3, first after %d" % start, got == wanted, str(wanted))
        walk.check("  $a0", word(XQ.ReadRegister("a0")) == wanted, str(wanted))
        counter = word(XQ.ReadLong(symbols["demo_counter"]))
        walk.check("  demo_counter", counter == wanted, "%d (no round stopped before)" % counter)
    finally:
        walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made))


# The expression fixture the aggregate step loads in place of the demo (its big-endian build for
# the board, DWARF 4, -O0), its source, and the marker of the line it stops at.
AGGREGATE_FIXTURE = os.path.join("expr_fixtures", "programs", "expr_fixture_be_dwarf4_O0.elf")
AGGREGATE_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing",
                                "expr_fixtures", "expr_fixture.c")
AGGREGATE_STOP = "line:stop "
# The count argument at which the aggregate step's conditional breakpoint stops.
AGGREGATE_COUNT = 5


def load_demo_again(walk, debug_elf):
    """Loads the demo program again, so that the board runs it from its entry as before."""
    if XQ.IsRunning():
        walk.step("Stop", XQ.Stop, str)
    if walk.step("LoadProgramFileEx", lambda: XQ.LoadProgramFileEx(debug_elf, True, LOAD_OPTIONS),
                 lambda _: os.path.basename(debug_elf)) is not FAILED:
        entry = elf_entry(debug_elf)
        pc = word(XQ.ReadRegister("pc"))
        walk.check("at the demo's entry", pc == entry, "0x%08x (entry 0x%08x)" % (pc, entry))


def conditional_break(walk, fixture, location):
    """Loads the expression fixture on the halted core and sets a breakpoint at the location
    that holds when expr_stop's count is AGGREGATE_COUNT; answers the breakpoint (FAILED when
    none was made) and whether its condition was set."""
    if XQ.IsRunning() and walk.step("Stop", XQ.Stop, str) is FAILED:
        return FAILED, False
    if walk.step("LoadProgramFileEx", lambda: XQ.LoadProgramFileEx(fixture, True, LOAD_OPTIONS),
                 lambda _: os.path.basename(fixture)) is FAILED:
        return FAILED, False
    made = walk.step("CreateBreakpoint", lambda: XQ.CreateBreakpoint(SOFTWARE, location),
                     lambda made: "%s at %s" % (made, location))
    if made is FAILED:
        return FAILED, False
    # main calls expr_stop with count = round & 7 from round 0: the condition first holds at the
    # sixth call, so five calls have counted g_calls when the core stops.
    condition = "count == %d" % AGGREGATE_COUNT
    conditioned = walk.step("SetBreakpointConditionEx",
                            lambda: XQ.SetBreakpointConditionEx(made, 1, condition, 1, 0),
                            lambda _: condition) is not FAILED
    return made, conditioned


def fixture_stop_line(walk, fixture):
    """The expression fixture's symbols, the location of its marked stop line and gdb's address
    of it; None, the failure checked, when the symbols or the line cannot be had."""
    line = statement_line(AGGREGATE_SOURCE, AGGREGATE_STOP)
    try:
        symbols = elf_symbols(fixture)
    except (OSError, RuntimeError) as error:
        walk.check("fixture symbols", False, str(error))
        return None
    if line is None:
        walk.check("stop line", False, "no line of %s is marked" % AGGREGATE_SOURCE)
        return None
    location = "expr_fixture.c:%d" % line
    expected = walk.step("gdb: break %s" % location, lambda: gdb_line_address(fixture, location),
                         lambda address: "0x%08x" % address)
    return symbols, location, expected


def aggregate_walk(walk, testing_dir, debug_elf):
    """Loads the expression fixture (its arrays, structures, union and pointers to them), stops
    at gdb's address of its stop line by a breakpoint with a C condition on expr_stop's count
    (checked to have stopped at the first call where it holds) and prints array elements and structure members with
    EvaluateExpression; each value (EvaluateSymbol) is read back against the fixture's
    initialisers, memory at nm's addresses (XQ.ReadLong) and readelf's sizes. Then the demo
    program is loaded again, so that the board runs it as before."""
    fixture = os.path.join(testing_dir, AGGREGATE_FIXTURE)
    print("  Arrays and structures of %s" % os.path.basename(fixture))
    stop = fixture_stop_line(walk, fixture)
    if stop is None:
        return
    symbols, location, expected = stop
    sizes = walk.step("readelf -s", lambda: readelf_sizes(fixture),
                      lambda found: "%d sizes" % len(found))
    made, conditioned = conditional_break(walk, fixture, location)
    try:
        if not conditioned or not run_to_location(walk, location, expected):
            return
        got = walk.step("count", lambda: XQ.EvaluateSymbol("count"), str)
        walk.check("  the condition holds", got == AGGREGATE_COUNT, str(AGGREGATE_COUNT))
        calls = word(XQ.ReadLong(symbols["g_calls"]))
        walk.check("  g_calls (ReadLong)", calls == AGGREGATE_COUNT,
                   "%d (no call stopped before)" % AGGREGATE_COUNT)
        grid, pairs, array = symbols["g_grid"], symbols["g_pairs"], symbols["g_array"]
        rows = [
            # text, the value by the second path, how that path reads it
            ("g_grid[1][2]", 7, "initialiser"),
            ("g_grid[2][1]", word(XQ.ReadLong(grid + (2 * 4 + 1) * 4)),
             "ReadLong(0x%08x)" % (grid + 36)),
            ("g_cube[1][1][2]", -12, "initialiser"),
            ("g_array[3]", word(XQ.ReadLong(array + 12)), "ReadLong(0x%08x)" % (array + 12)),
            ("g_array_end[-1]", 40, "initialiser"),
            ("g_pairs[2].second", -6, "initialiser"),
            ("g_pairs[1].first", word(XQ.ReadLong(pairs + 8)), "ReadLong(0x%08x)" % (pairs + 8)),
            ("g_segment.to.x", -3, "initialiser"),
            ("g_segment_pointer->weight", -24, "initialiser"),
            ("g_segment_pointer[-1].from.y", 11, "initialiser"),
            ("g_number.bytes[0]", 0x11, "initialiser, big-endian"),
            ("g_record.tag[1]", ord("r"), "initialiser"),
            ("g_record.values[2]", 300, "initialiser"),
            ("g_record.link->to.y", 4, "initialiser"),
            ("g_names[1][0]", ord("g"), "initialiser"),
            ("&g_grid[2][1]", grid + 36, "nm + 36"),
            ("&g_pairs[2]", pairs + 16, "nm + 16"),
            ("g_segment_pointer", symbols["g_segments"] + 12, "nm of g_segments + 12"),
            ("g_record.link", symbols["g_segment"], "nm"),
        ]
        if sizes is not FAILED:
            rows.append(("sizeof(g_grid)", sizes.get("g_grid"), "readelf -s"))
            rows.append(("sizeof(g_pairs) / sizeof(g_pairs[0])",
                         (sizes.get("g_pairs") or 0) // 8, "readelf -s / 8"))
        for text, wanted, second in rows:
            shown = walk.step(text, lambda t=text: XQ.EvaluateExpression(t), str)
            got = walk.step("  EvaluateSymbol", lambda t=text: XQ.EvaluateSymbol(t),
                            lambda value: "%d (0x%x)" % (value, value & 0xFFFFFFFFFFFFFFFF))
            if shown is FAILED or got is FAILED:
                continue
            # The thread's addresses are 64-bit: nm's 32-bit addresses in that form.
            # Values of the 32-bit core's int width compare in that width.
            address = second.startswith("nm")
            if address:
                wanted = core_address_of(wanted)
            same = got == wanted if address else word(got) == word(wanted)
            walk.check("  %s" % second, same, "0x%x" % wanted if address else "%s" % wanted)
    finally:
        if made is not FAILED:
            walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made))
        # The demo again, from its entry.
        load_demo_again(walk, debug_elf)


# FrameEvaluateSymbol's format flags that list a structure member by member (prefix style and
# the alternate radix), and the fixture's structure it lists with its initialisers' values.
LISTED = 0x22
LISTED_STRUCTURE = "g_segment"
LISTED_MEMBERS = [("from", None), ("x", 1), ("y", 2), ("to", None), ("x", -3), ("y", 4),
                  ("weight", 99)]
LISTING_LINE = re.compile(r"^\s*(\w+)\s+: (?:(-?\d+) \((?:0x[0-9a-f]+|0)\))?\s*$")


def fixture_symbols_stopped(walk, fixture):
    """The fixture's symbols, once the core is stopped for its load; None, the failure checked,
    when either cannot be had."""
    try:
        symbols = elf_symbols(fixture)
    except (OSError, RuntimeError) as error:
        walk.check("fixture symbols", False, str(error))
        return None
    if XQ.IsRunning() and walk.step("Stop", XQ.Stop, str) is FAILED:
        return None
    return symbols


def structure_listing_walk(walk, testing_dir, debug_elf):
    """Loads the expression fixture and, while it runs (the evaluation reads the running core),
    lists its g_segment member by member with FrameEvaluateSymbol (flags 0x22): each
    line's name and value against the fixture's initialisers, the weight also against memory at
    nm's address of the member (XQ.ReadLong), and the listing's address against nm's. Then the
    demo program is loaded again."""
    fixture = os.path.join(testing_dir, AGGREGATE_FIXTURE)
    print("  Structure listing of %s" % os.path.basename(fixture))
    symbols = fixture_symbols_stopped(walk, fixture)
    if symbols is None:
        return
    try:
        if walk.step("LoadProgramFileEx", lambda: XQ.LoadProgramFileEx(fixture, True, LOAD_OPTIONS),
                     lambda _: os.path.basename(fixture)) is FAILED:
            return
        if walk.step("Run", XQ.Run, str) is FAILED:
            return
        listing = walk.step("FrameEvaluateSymbol(%s, 0x%x)" % (LISTED_STRUCTURE, LISTED),
                            lambda: XQ.FrameEvaluateSymbol(0, LISTED_STRUCTURE, LISTED, 0,
                                                           READ_WHILE_RUNNING)[2],
                            lambda text: "%d lines" % len(text.split("\n")))
        weight = word(XQ.ReadLong(symbols[LISTED_STRUCTURE] + 8))
        if listing is FAILED:
            return
        for line in listing.split("\n"):
            print("    | " + line)
        members = []
        for line in listing.split("\n"):
            found = LISTING_LINE.match(line)
            if found:
                members.append((found.group(1),
                                int(found.group(2)) if found.group(2) is not None else None))
        walk.check("  members", members == LISTED_MEMBERS,
                   ", ".join("%s = %s" % member for member in LISTED_MEMBERS))
        walk.check("  weight (ReadLong)", dict(members).get("weight") == weight, str(weight))
        walk.check("  at nm's address", listing.endswith("} @ 0x%x" % core_address_of(
            symbols[LISTED_STRUCTURE])), "0x%08x" % symbols[LISTED_STRUCTURE])
    finally:
        load_demo_again(walk, debug_elf)


# The locals of the fixture's expr_stop, in the order it declares them.
FRAME_LOCALS = ["doubled", "masked", "total"]


def frame_locals_walk(walk, testing_dir, debug_elf):
    """Loads the expression fixture, stops at gdb's address of its stop line inside expr_stop (a
    breakpoint with the condition count == 5) and shows the halted core's innermost frame:
    FrameCount (expr_stop, main and _start), FrameDetails(0) (the PC, in expr_stop at nm's
    address plus the offset) and FrameLocals(0), expr_stop's locals by name and type in the fixture's order; each
    local's value by FrameEvaluateSymbol at frame 0 is read back through memory at its address
    (XQ.ReadMemoryBlock), and doubled against the fixture's arithmetic (2 * count); then the local
    doubled is assigned by C expression (FrameAssignSymbol, its "Last write" text) and read back
    from memory. Then the demo program is loaded again."""
    fixture = os.path.join(testing_dir, AGGREGATE_FIXTURE)
    print("  The innermost frame of the halted core in %s" % os.path.basename(fixture))
    stop = fixture_stop_line(walk, fixture)
    if stop is None:
        return
    symbols, location, expected = stop
    made, conditioned = conditional_break(walk, fixture, location)
    try:
        if not conditioned or not run_to_location(walk, location, expected):
            return
        count = walk.step("FrameCount", XQ.FrameCount, str)
        walk.check("  three frames", count == 3,
                   "3 (expr_stop, its caller and the start-up code that called main)")
        caller = walk.step("FrameDetails(1)", lambda: XQ.FrameDetails(1),
                           lambda found: "%s+%d" % (found[1], found[2]))
        if caller is not FAILED:
            walk.check("  called from main", caller[1] == "main", "main")
        start = walk.step("FrameDetails(2)", lambda: XQ.FrameDetails(2),
                          lambda found: "%s+%d" % (found[1], found[2]))
        if start is not FAILED:
            walk.check("  main called from _start", start[1] == "_start", "_start")
        details = walk.step("FrameDetails(0)", lambda: XQ.FrameDetails(0),
                            lambda found: "%s+%d at 0x%08x" % (found[1], found[2],
                                                               word(found[0])))
        if details is not FAILED:
            pc = word(XQ.ReadRegister("pc"))
            walk.check("  in expr_stop (nm)", list(details[:3]) == [
                core_address_of(pc), "expr_stop", pc - symbols["expr_stop"]],
                       "0x%08x + %d" % (symbols["expr_stop"], pc - symbols["expr_stop"]))
        listed = walk.step("FrameLocals(0)", lambda: XQ.FrameLocals(0),
                           lambda found: ", ".join("%s %s" % (entry[0], entry[1])
                                                   for entry in found))
        if listed is FAILED:
            return
        walk.check("  the fixture's locals", [entry[1] for entry in listed] == FRAME_LOCALS,
                   ", ".join(FRAME_LOCALS))
        values = {}
        for entry in listed:
            name, size = entry[1], entry[9]
            got = walk.step("  FrameEvaluateSymbol(0, %s)" % name,
                            lambda n=name: XQ.FrameEvaluateSymbol(0, n)[1], str)
            at = walk.step("    &%s" % name, lambda n=name: word(XQ.EvaluateSymbol("&" + n)),
                           lambda address: "0x%08x" % address)
            if got is FAILED or at is FAILED:
                continue
            mask = (1 << (8 * size)) - 1
            stored = int.from_bytes(bytes(XQ.ReadMemoryBlock(at, size, 0)), "big")
            walk.check("    ReadMemoryBlock", got & mask == stored, "0x%x" % stored)
            values[name] = got
        walk.check("  doubled = 2 * count", values.get("doubled") == 2 * AGGREGATE_COUNT,
                   str(2 * AGGREGATE_COUNT))
        # A local assigned by C expression in the halted frame, read back from memory.
        assigned = walk.step("FrameAssignSymbol(0, doubled, count * 100 + 7)",
                             lambda: XQ.FrameAssignSymbol(0, "doubled", "count * 100 + 7"),
                             lambda answer: "%s %s" % (answer[0], answer[1] or "(no message)"))
        if assigned is not FAILED:
            walk.check("  a \"Last write\" text", assigned[0].startswith("Last write: '") and
                       assigned[1] == "", "Last write: '...'")
            at = word(XQ.EvaluateSymbol("&doubled"))
            stored = int.from_bytes(bytes(XQ.ReadMemoryBlock(at, 4, 0)), "big", signed=True)
            walk.check("    ReadMemoryBlock(&doubled)", stored == AGGREGATE_COUNT * 100 + 7,
                       str(AGGREGATE_COUNT * 100 + 7))
    finally:
        if made is not FAILED:
            walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made))
        load_demo_again(walk, debug_elf)


def backtrace_walk(walk, symbols):
    """At a breakpoint on demo_tick set by its name, the call stack one frame a line
    (FrameCount, FrameDetails, FrameArguments with the values in radix 10): demo_tick with its
    round, which equals $a0, called from main; then StepReturn ends in main at the call's return
    address (past the call and its delay slot), where the innermost frame is main's."""
    print("  Backtrace at a breakpoint on demo_tick set by its name")
    if XQ.IsRunning() and walk.step("Stop", XQ.Stop, str) is FAILED:
        return
    made = walk.step("CreateBreakpoint(demo_tick)",
                     lambda: XQ.CreateBreakpoint(SOFTWARE, "demo_tick"), str)
    if made is FAILED:
        return
    try:
        if not run_until_halted(walk):
            return
        round_value = word(XQ.ReadRegister("a0"))
        count = walk.step("FrameCount", XQ.FrameCount, str)
        if count is FAILED:
            return
        walk.check("  at least two frames", count >= 2, "demo_tick and main")
        functions = []
        caller = None
        for level in range(count):
            details = walk.step("  FrameDetails(%d)" % level, lambda l=level: XQ.FrameDetails(l),
                                lambda d: "0x%08x %s+%d" % (word(d[0]), d[1], d[2]))
            if details is FAILED:
                functions.append(None)
                continue
            functions.append(details[1])
            if level == 1:
                caller = details
            arguments = walk.step(
                "  FrameArguments(%d)" % level,
                lambda l=level: XQ.FrameArguments(l, 0x02, 10, False),
                lambda found: "#%d %s(%s)" % (level, details[1], ", ".join(
                    "%s=%s" % (entry[1], text) for entry, text in zip(found[0], found[1]))))
            if level == 0 and arguments is not FAILED:
                texts = dict((entry[1], text) for entry, text in zip(arguments[0], arguments[1]))
                walk.check("    round = $a0", texts.get("round") == str(round_value),
                           str(round_value))
        walk.check("  demo_tick called from main", functions[:2] == ["demo_tick", "main"],
                   "demo_tick, main")
        if caller is None or walk.step("StepReturn", XQ.StepReturn, str) is FAILED:
            return
        if not wait_for_halt(XQ):
            walk.check("StepReturn ends", False, "still running after %d s" % TIMEOUT)
            XQ.Stop()
            return
        pc = word(XQ.ReadRegister("pc"))
        back = walk.step("  FrameDetails(0)", lambda: XQ.FrameDetails(0),
                         lambda d: "0x%08x %s+%d" % (word(d[0]), d[1], d[2]))
        if back is not FAILED:
            # The call's return address: past the call and its delay slot.
            walk.check("  back in main past the call", back[1] == "main" and
                       pc == word(caller[0]) + 8, "main, pc 0x%08x" % (word(caller[0]) + 8))
    finally:
        walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made))


# The kind of a data breakpoint (a watchpoint on writes and reads of a word).
WATCH = 1


def watch_walk(walk, symbols):
    """A data breakpoint on demo_counter on the board core's EJTAG data comparator: the core
    runs and stops at a store to it, and one step more carries out the store; until the store
    changes the counter (the demo stores it a few times a round), the counter at the stop and
    after the store by C expression, each read back through ReadLong."""
    print("  Watchpoint on demo_counter")
    counter = symbols["demo_counter"]
    if XQ.IsRunning() and walk.step("Stop", XQ.Stop, str) is FAILED:
        return
    for stop in range(WATCH_STOPS):
        made = walk.step("CreateBreakpoint(watch demo_counter)",
                         lambda: XQ.CreateBreakpoint(WATCH, counter),
                         lambda made: "%s at 0x%08x" % (made, counter))
        if made is FAILED:
            return
        try:
            if not run_until_halted(walk):
                return
            before = walk.step("demo_counter at the stop",
                               lambda: XQ.EvaluateSymbol("demo_counter"), str)
            pc = word(XQ.ReadRegister("pc"))
            print("    stopped at 0x%08x, %s" % (pc, stop_text(XQ)))
        finally:
            walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made))
        if before is FAILED or walk.step("Step", XQ.Step, str) is FAILED:
            return
        after = walk.step("demo_counter after the store",
                          lambda: XQ.EvaluateSymbol("demo_counter"), str)
        if after is FAILED:
            return
        walk.check("  ReadLong(demo_counter)", after == word(XQ.ReadLong(counter)),
                   "0x%08x" % word(XQ.ReadLong(counter)))
        if after != before:
            print("    demo_counter %d -> %d" % (before, after))
            return
    walk.check("  a store that changes demo_counter", False,
               "none in %d stops" % WATCH_STOPS)


# The stops at stores to demo_counter the watch step waits for one that changes it.
WATCH_STOPS = 4


# A code breakpoint on the core's EJTAG instruction comparator, and the condition that lets a
# number of its hits pass (the comparator's pass counter counts them).
HARDWARE = 6
COUNTED = 2
PASSES = 3


def pass_count_walk(walk, symbols):
    """A hardware breakpoint on demo_tick that stops at every third call: the demo counts its
    calls in demo_counter, so between two stops the counter, read through ReadLong, grows by
    three."""
    print("  Hardware breakpoint on demo_tick, stopping every %d calls" % PASSES)
    counter = symbols["demo_counter"]
    if XQ.IsRunning() and walk.step("Stop", XQ.Stop, str) is FAILED:
        return
    made = walk.step("CreateBreakpoint(hardware demo_tick)",
                     lambda: XQ.CreateBreakpoint(HARDWARE, "demo_tick"), str)
    if made is FAILED:
        return
    try:
        if walk.step("SetBreakpointConditionEx(pass count %d)" % PASSES,
                     lambda: XQ.SetBreakpointConditionEx(made, COUNTED, "", PASSES, 0),
                     lambda _: "condition %s" % XQ.GetBreakpointConditionEx(made)) is FAILED:
            return
        counts = []
        for stop in range(3):
            if not run_until_halted(walk):
                return
            pc = word(XQ.ReadRegister("pc"))
            counts.append(word(XQ.ReadLong(counter)))
            print("    stopped at 0x%08x, demo_counter %d, %s" % (pc, counts[-1], stop_text(XQ)))
            at_tick = pc == symbols["demo_tick"]
            walk.check("  at demo_tick", at_tick, "0x%08x" % pc)
            if not at_tick:
                return
        walk.check("  demo_counter grows by %d a stop" % PASSES,
                   all(b - a == PASSES for a, b in zip(counts, counts[1:])),
                   " -> ".join(str(c) for c in counts))
    finally:
        walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made))


def core_address_of(address):
    """An address of the 32-bit core as the thread writes it: sign-extended to 64 bits."""
    return address | 0xFFFFFFFF00000000 if address & 0x80000000 else address


# The fixture whose globals the assignment step writes (the aggregate step's, see above).
ASSIGNMENT_FIXTURE = AGGREGATE_FIXTURE


def assignment_walk(walk, testing_dir, debug_elf):
    """Loads the expression fixture and, while its loop runs (the local is assigned at the halted
    core's frame by frame_locals_walk), assigns
    a global, a structure member and an element of a structure's array by C expression through
    XQ.FrameAssignSymbol, which answers the "Last write" text; each value is read back through
    a second path, the big-endian bytes of memory at nm's addresses (XQ.ReadMemoryBlock), and
    through EvaluateSymbol. Then the demo program is loaded again."""
    fixture = os.path.join(testing_dir, ASSIGNMENT_FIXTURE)
    print("  Assignments in %s" % os.path.basename(fixture))
    symbols = fixture_symbols_stopped(walk, fixture)
    if symbols is None:
        return
    if walk.step("LoadProgramFileEx", lambda: XQ.LoadProgramFileEx(fixture, True, LOAD_OPTIONS),
                 lambda _: os.path.basename(fixture)) is FAILED:
        return
    try:
        if walk.step("Run", XQ.Run, str) is FAILED:
            return
        rows = [
            # destination, source, the value then held, its size, the byte offset from nm's
            # address of the variable
            ("g_int", "-123", -123, 4, "g_int", 0),
            ("g_pair.second", "0x7ffe", 0x7ffe, 2, "g_pair", 4),
            ("g_record.values[1]", "-2 * 1000", -2000, 4, "g_record", 16),
        ]
        for destination, source, held, size, variable, offset in rows:
            answer = walk.step("%s = %s" % (destination, source),
                               lambda d=destination, v=source: XQ.FrameAssignSymbol(0, d, v),
                               lambda got: got[0] or got[1] or "(no text)")
            if answer is FAILED:
                continue
            walk.check("  no failure", answer[1] == "", answer[1] or "none")
            walk.check("  Last write", answer[0].startswith("Last write: '"), answer[0])
            address = symbols[variable] + offset
            stored = walk.step("  ReadMemoryBlock(0x%08x)" % address,
                               lambda a=address, n=size: bytes(XQ.ReadMemoryBlock(a, n, 0)),
                               lambda got: got.hex())
            if stored is not FAILED:
                wanted = (held & ((1 << (8 * size)) - 1)).to_bytes(size, "big")
                walk.check("  the bytes", stored == wanted, wanted.hex())
            got = walk.step("  EvaluateSymbol", lambda d=destination: XQ.EvaluateSymbol(d), str)
            if got is not FAILED:
                mask = (1 << (8 * size)) - 1
                walk.check("  the value", got & mask == held & mask, str(held))
    finally:
        if XQ.IsRunning():
            walk.step("Stop", XQ.Stop, str)
        walk.step("LoadProgramFileEx", lambda: XQ.LoadProgramFileEx(debug_elf, True,
                                                                     LOAD_OPTIONS),
                  lambda _: os.path.basename(debug_elf))


# The ThreadX-shaped program (testing/threadx_fixture) for the board's big-endian MIPS32 core.
THREADX_PROGRAM = os.path.join("threadx_fixture", "programs", "threadx_o32_be.elf")
THREADX_KIND = 5
THREAD_APPEARED = 15
THREADX_STOP = "threadx_stop"


def thread_names(status):
    """{thread identifier: the name its announcement gave} from a thread status record's child
    records."""
    names = {}
    for identifier, record in zip(status[5], status[11]):
        for event in record[10]:
            if event[0] == THREAD_APPEARED:
                names[identifier] = event[2]
    return names


def task_threads_walk(walk, core, core_pc, status, symbols, noun, registers):
    """The core's child threads, the kernel's threads or tasks, by the names their announcements
    gave, each running (the core's PC) or waiting; a waiting one's registers and backtrace come
    from the frame its switch saved. The core is the current target again at the end."""
    names = thread_names(status)
    walk.check("  every %s named" % noun, len(names) == len(status[5]) and len(names) > 0,
               ", ".join(sorted(names.get(child, "?") for child in status[5])))
    waiting = []
    try:
        for child in sorted(status[5], key=lambda c: names.get(c, "")):
            XQ.SelectTarget(child)
            pc = word(XQ.ReadRegister("pc"))
            running = pc == core_pc
            print("    %-32s %s, pc 0x%08x" % (names.get(child, "?"),
                                                "running" if running else "waiting", pc))
            if not running:
                waiting.append(child)
        walk.check("  %ss waiting" % noun, len(waiting) > 0, "%d" % len(waiting))
        if not waiting:
            return
        XQ.SelectTarget(waiting[0])
        print("    %s's registers and backtrace:" % names.get(waiting[0], "?"))
        for register in registers:
            value = walk.step("  ReadRegister(%s)" % register,
                              lambda r=register: XQ.ReadRegister(r),
                              lambda v: "0x%08x" % word(v))
            if value is FAILED:
                return
        frames = walk.step("  FrameAllDetails", XQ.FrameAllDetails,
                           lambda found: "%d frame(s)" % len(found))
        if frames is FAILED:
            return
        for level, frame in enumerate(frames):
            print("      #%d %s" % (level, frame[1]))
        known = all(frame[1].split("+")[0].strip() in symbols for frame in frames)
        walk.check("  frames name the program's functions", len(frames) > 0 and known,
                   " <- ".join(frame[1].split("+")[0].strip() for frame in frames))
    finally:
        XQ.SelectTarget(core)


def run_from_entry_to(walk, path, stop, symbols):
    """Runs the loaded program from its entry to the stop function; the core's PC there, or
    None when a step failed."""
    entry = elf_entry(path)
    if walk.step("WriteRegister(pc, entry)",
                 lambda: XQ.WriteRegister("pc", core_address_of(entry)),
                 lambda _: "0x%08x" % entry) is FAILED:
        return None
    made = walk.step("CreateBreakpoint(%s)" % stop, lambda: XQ.CreateBreakpoint(SOFTWARE, stop),
                     str)
    if made is FAILED:
        return None
    try:
        if not run_until_halted(walk):
            return None
    finally:
        walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made))
    core_pc = word(XQ.ReadRegister("pc"))
    walk.check("  stop at %s" % stop, core_pc == symbols.get(stop), "pc 0x%08x" % core_pc)
    return core_pc


def threadx_walk(walk, testing_dir):
    """Loads the ThreadX-shaped program with its symbols (its _tx_initialize_low_level, which nm
    lists, makes the core's OS ThreadX), runs it from its entry to threadx_stop and lists the
    core's child threads by the names the kernel gave them; a waiting thread's registers and
    backtrace come from the frame its switch saved, the running one's are the core's."""
    print("ThreadX kernel awareness")
    path = os.path.join(testing_dir, THREADX_PROGRAM)
    symbols = walk.step("nm the ThreadX program", lambda: elf_symbols(path),
                        lambda found: "%d symbols" % len(found))
    if symbols is FAILED:
        return
    walk.check("  detection symbol", "_tx_initialize_low_level" in symbols,
               "_tx_initialize_low_level at 0x%08x" % symbols.get("_tx_initialize_low_level", 0))
    if XQ.IsRunning() and walk.step("Stop", XQ.Stop, str) is FAILED:
        return
    if walk.step("LoadProgramFileEx(ThreadX)",
                 lambda: XQ.LoadProgramFileEx(path, True, LOAD_OPTIONS), str) is FAILED:
        return
    kind = XQ.GetOSInfo()[0]
    walk.check("  OS kind", kind == THREADX_KIND, "%d (ThreadX is %d)" % (kind, THREADX_KIND))
    core = XQ.GetCurrentTarget()
    core_pc = run_from_entry_to(walk, path, THREADX_STOP, symbols)
    if core_pc is None:
        return
    status = walk.step("GetThreadStatus", XQ.GetThreadStatus,
                       lambda record: "%d child thread(s)" % len(record[5]))
    if status is FAILED:
        return
    task_threads_walk(walk, core, core_pc, status, symbols, "thread", ("pc", "sp", "ra", "s0"))


# The FreeRTOS-shaped program (testing/freertos_fixture): its PIC32MZ port, for the board's
# big-endian MIPS32 core.
FREERTOS_PROGRAM = os.path.join("freertos_fixture", "programs", "freertos_pic32mz_be.elf")
FREERTOS_KIND = 6
FREERTOS_STOP = "freertos_stop"
DOWNLOAD_AND_SYMBOLS = 0x3


def kernel_tasks_walk(walk, path, kernel, kind, stop, registers, noted=None):
    """Loads the kernel-shaped program, runs it from its entry to the stop function, turns the
    core's awareness of the kernel on and lists the core's child threads, the tasks, by the names
    the kernel keeps for them (task_threads_walk); noted(symbols) adds the checks of the program's
    symbols a kernel's walk makes first."""
    symbols = walk.step("nm the %s program" % kernel, lambda: elf_symbols(path),
                        lambda found: "%d symbols" % len(found))
    if symbols is FAILED:
        return
    if noted is not None:
        noted(symbols)
    if XQ.IsRunning() and walk.step("Stop", XQ.Stop, str) is FAILED:
        return
    if walk.step("LoadProgramFileEx(%s)" % kernel,
                 lambda: XQ.LoadProgramFileEx(path, False, DOWNLOAD_AND_SYMBOLS), str) is FAILED:
        return
    core = XQ.GetCurrentTarget()
    core_pc = run_from_entry_to(walk, path, stop, symbols)
    if core_pc is None:
        return
    # Switched on at the stop: the lists the kernel keeps now are the run's.
    if walk.step("SetOSFeature(%s on)" % kernel,
                 lambda: XQ.SetOSFeature(core, kind, 0, 1), str) is FAILED:
        return
    found = XQ.GetOSInfo()[0]
    walk.check("  OS kind", found == kind, "%d (%s is %d)" % (found, kernel, kind))
    status = walk.step("GetThreadStatus", XQ.GetThreadStatus,
                       lambda record: "%d task(s)" % len(record[5]))
    if status is FAILED:
        return
    try:
        task_threads_walk(walk, core, core_pc, status, symbols, "task", registers)
    finally:
        walk.step("SetOSFeature(%s off)" % kernel,
                  lambda: XQ.SetOSFeature(core, kind, 0, 0), str)


def freertos_walk(walk, testing_dir):
    """Loads the FreeRTOS-shaped program, runs it from its entry to freertos_stop, turns the
    core's FreeRTOS awareness on and lists the core's child threads, the tasks, by the names the
    kernel keeps in their control blocks; a waiting task's registers and backtrace come from the
    frame its port saved on its stack."""
    print("FreeRTOS kernel awareness")
    kernel_tasks_walk(walk, os.path.join(testing_dir, FREERTOS_PROGRAM), "FreeRTOS", FREERTOS_KIND,
                      FREERTOS_STOP, ("pc", "sp", "ra", "s0", "s1"))


# The Ulvix-2-shaped program (testing/ulvix_fixture): its second context generation, for the
# board's big-endian MIPS32 core.
ULVIX_PROGRAM = os.path.join("ulvix_fixture", "programs", "ulvix_g1_o32_be.elf")
ULVIX2_KIND = 4
ULVIX_STOP = "ulvix_stop"
ULVIX_VERSION_PREFIX = "ULVIX_VERSION_SYMBOL"


def ulvix_version(symbols):
    """The kernel version the program's version symbol names ("ULVIX_VERSION_SYMBOL_<major>_
    <minor>" and an optional release kind with its number) as "major.minor.revision.build kind",
    with the symbol; None without one."""
    for name in sorted(symbols):
        found = re.fullmatch(ULVIX_VERSION_PREFIX + r"_(\d+)_(\d+)(?:(p|x|a|b|rc)(\d+))?", name)
        if found:
            return "%s.%s.%s.0 %s (%s)" % (found.group(1), found.group(2), found.group(4) or "0",
                                          found.group(3) or "", name)
    return None


def ulvix_walk(walk, testing_dir):
    """Loads the Ulvix-2-shaped program, runs it from its entry to ulvix_stop, turns the core's
    Ulvix 2 awareness on and lists the core's child threads, the tasks of the kernel's live list,
    by the names their control blocks give, with the kernel version its version symbol names (the
    symbol the awareness parses; no script call reports the awareness's own); a waiting task's
    registers come from the context the kernel saved for it."""
    print("Ulvix 2 kernel awareness")

    def noted(symbols):
        version = ulvix_version(symbols)
        walk.check("  OS version", version is not None, version or "no version symbol")

    kernel_tasks_walk(walk, os.path.join(testing_dir, ULVIX_PROGRAM), "Ulvix 2", ULVIX2_KIND,
                      ULVIX_STOP, ("pc", "sp", "ra", "s0", "s1"), noted)


# The Zephyr-shaped program (testing/rtos_kernels_fixture), for the board's big-endian MIPS32
# core.
ZEPHYR_PROGRAM = os.path.join("rtos_kernels_fixture", "programs", "zephyr_o32_be.elf")
ZEPHYR_KIND = 9
ZEPHYR_STOP = "zephyr_stop"


def zephyr_walk(walk, testing_dir):
    """Loads the Zephyr-shaped program, runs it from its entry to zephyr_stop, turns the core's
    Zephyr awareness on and lists the core's child threads, the threads of the kernel object's
    list numbered from its end, the kernel's own main and idle threads named; a waiting thread's
    registers come from the context its switch saved on its stack."""
    print("Zephyr kernel awareness")
    kernel_tasks_walk(walk, os.path.join(testing_dir, ZEPHYR_PROGRAM), "Zephyr", ZEPHYR_KIND,
                      ZEPHYR_STOP, ("pc", "sp", "ra", "s0", "s1"))


# A second board whose core has a trace control block that records each executed instruction,
# behind XQ-sim as a BusBlaster.
TRACE_IDENTIFIER = "BusBlaster trace-%d" % os.getpid()
TRACE_IDCODE = 0x8A5C124F
TRACE_STEPS = 8


def symbol_of(symbols, address):
    """The symbol at or below the address, and the offset into it."""
    best = None
    for name, value in symbols.items():
        if value <= address and (best is None or value > symbols[best]):
            best = name
    return "?" if best is None else "%s+0x%x" % (best, address - symbols[best])


def pdtrace_walk(walk, xq_sim, board_program, demo_elf, symbols):
    """On a board whose core has a trace control block, through an XQ-sim of its own as a
    BusBlaster: PDtrace configured through the core's revision interface, a traced run of single
    steps, the entry count, the first traced PCs with their symbols (each the PC stepped), and
    the capture text a decoder reads."""
    print("MIPS PDtrace")
    XQ.Disconnect()
    board = SecondBoard(walk, "The trace board's")
    try:
        board.start(xq_sim, TRACE_IDENTIFIER,
                    [board_program, "--port", "0", "--bitbang-port", "0", "--tap",
                     "mips32,endian=big,idcode=0x%08x,elf=%s,tcb" % (TRACE_IDCODE, demo_elf)])
        if connect(walk, board.server, TRACE_IDENTIFIER) is None:
            return
        if XQ.IsRunning() and walk.step("Stop", XQ.Stop, str) is FAILED:
            return
        support = walk.step("GetTraceSupport", XQ.GetTraceSupport,
                            lambda found: "revision 1: %s" % found.isRev1())
        if support is FAILED:
            return
        configuration = support.getTcbRev1()
        configuration.setEnableTrace(True)
        if walk.step("SetTraceConfig", lambda: XQ.SetTraceConfig(configuration),
                     lambda _: " ".join("0x%x" % w for w in XQ.GetTraceConfig())) is FAILED:
            return
        if walk.step("StartTrace", XQ.StartTrace, str) is FAILED:
            return
        stepped = []
        for _ in range(TRACE_STEPS):
            # The raw register keeps the ISA bit, as the trace records the PC in MIPS16e code
            # ("pc" reads the instruction's address).
            stepped.append(word(XQ.ReadRegister("$pc")))
            if walk.step("  Step", XQ.Step, lambda _: "0x%08x" % stepped[-1]) is FAILED:
                return
        if walk.step("StopTrace", XQ.StopTrace, str) is FAILED:
            return
        count = walk.step("NumTraceEntries", XQ.NumTraceEntries, str)
        if count is FAILED:
            return
        walk.check("  an entry per step", count == TRACE_STEPS, "%d entries" % count)
        data = walk.step("ReadTrace", lambda: bytes(XQ.ReadTrace(count)),
                         lambda found: "%d bytes" % len(found))
        if data is FAILED:
            return
        # A big-endian core's words keep their halves in its order: the sequence number, then
        # the PC.
        pcs = [struct.unpack_from("<II", data, 8 * k)[1] for k in range(len(data) // 8)]
        for pc in pcs[:TRACE_STEPS]:
            print("    0x%08x %s" % (pc, symbol_of(symbols, pc)))
        walk.check("  the PCs stepped", pcs == stepped, "%d of %d" % (
            sum(1 for a, b in zip(pcs, stepped) if a == b), len(stepped)))
        text = walk.step("GetTraceConfiguration", XQ.GetTraceConfiguration,
                         lambda found: "%d line(s)" % len(found.splitlines()))
        if text is FAILED:
            return
        for line in text.splitlines():
            print("    " + line)
        walk.check("  the capture text's sections", text.startswith("[section 1]\n")
                   and "[section 2]" in text, "sections 1 and 2")
    except (OSError, RuntimeError) as error:
        walk.check("PDtrace", False, str(error))
    finally:
        board.end()


# A board whose core samples its PC, running the profile program built with debug information;
# the core runs the program only as the probe samples it, 32 instructions a sample. The program's
# profiled code takes some 40000 instructions: this many samples take it to its end loop.
PROFILE_IDENTIFIER = "BusBlaster profile-%d" % os.getpid()
PROFILE_PROGRAM = "mips_board_profile_debug_be.elf"
PROFILE_SAMPLES = 1500
PROFILE_TOP = 4
PROFILE_LINES = 5


class CollectorOutput:
    """While it is entered, what the process writes to its standard output (the profiler's
    collector writes its own lines there) goes to a file; lines() answers it afterwards."""

    def __enter__(self):
        sys.stdout.flush()
        self.file = tempfile.TemporaryFile()
        self.saved = os.dup(1)
        os.dup2(self.file.fileno(), 1)
        return self

    def __exit__(self, *exception):
        sys.stdout.flush()
        os.dup2(self.saved, 1)
        os.close(self.saved)
        self.file.seek(0)
        self.text = self.file.read().decode(errors="replace")
        self.file.close()

    def lines(self):
        return [line for line in self.text.splitlines() if line]


class KeptMessages(LoadProgress):
    """A load's progress object that keeps its messages instead of showing them."""

    def __init__(self):
        super().__init__()
        self.messages = []

    def add_message(self, message):
        self.messages.append(message)


def collect_profile(profiler, progress):
    """Starts the profiler, runs the core until PROFILE_SAMPLES samples came (or the time is up)
    and stops it: the outcome of each call by name, a result or the error it raised."""
    outcomes = {}

    def call(name, action):
        try:
            outcomes[name] = action()
        except Exception as error:  # each refusal is reported as its step's
            outcomes[name] = error
        return not isinstance(outcomes[name], Exception)

    if call("Start", lambda: profiler.Start(1, 20, progress)) and call("Run", XQ.Run):
        end = time.monotonic() + TIMEOUT
        while profiler.NumberOfSamplesCollected() < PROFILE_SAMPLES and time.monotonic() < end:
            time.sleep(0.05)
    call("Stop", lambda: profiler.Stop(progress))
    call("Stop core", XQ.Stop)
    return outcomes


def replay(outcome):
    if isinstance(outcome, Exception):
        raise outcome
    return outcome


def profile_walk(walk, xq_sim, board_program, programs_dir):
    """On a board whose core samples its PC, through an XQ-sim of its own as a BusBlaster: the
    profile program loaded and profiled with coverage on while it runs; the functions with the
    most samples by share (each named as nm names the symbol at its start), the hottest source
    lines (file:line of each line's address) and the functions' coverage. No sample fails it."""
    print("Statistical profile")
    XQ.Disconnect()
    elf = os.path.join(programs_dir, PROFILE_PROGRAM)
    board = SecondBoard(walk, "The profile board's")
    try:
        board.start(xq_sim, PROFILE_IDENTIFIER,
                    [board_program, "--port", "0", "--bitbang-port", "0", "--tap",
                     "mips32,endian=big,elf=%s,halted,pcsample" % elf])
        targets = connect(walk, board.server, PROFILE_IDENTIFIER)
        if targets is None or walk.step("Stop", XQ.Stop, str) is FAILED:
            return
        if walk.step("LoadProgramFile", lambda: XQ.LoadProgramFile(elf),
                     lambda _: os.path.basename(elf)) is FAILED:
            return
        profiler = walk.step("CreateStatisticalProfiler", XQ.CreateStatisticalProfiler,
                             lambda made: "collecting %s" % made.Collecting())
        if profiler is FAILED:
            return
        try:
            profile_results(walk, profiler, elf_symbols(elf))
        finally:
            walk.step("DestroyStatisticalProfiler",
                      lambda: XQ.DestroyStatisticalProfiler(targets[0]), lambda _: targets[0])
    except (OSError, RuntimeError) as error:
        walk.check("statistical profile", False, str(error))
    finally:
        board.end()


def profile_results(walk, profiler, symbols):
    walk.step("SetSetting", lambda: profiler.SetSetting("CreateCoverageData", 1),
              lambda _: "%s" % profiler.GetSettings())
    progress = KeptMessages()
    with CollectorOutput() as collector:
        outcomes = collect_profile(profiler, progress)
    for name in ("Start", "Run", "Stop", "Stop core"):
        if name in outcomes:
            walk.step(name, lambda: replay(outcomes[name]), lambda _: "ok")
    for line in progress.messages + collector.lines():
        print("    %s" % line.strip())
    samples = walk.step("NumberOfSamplesCollected", profiler.NumberOfSamplesCollected, str)
    walk.check("  samples came", samples is not FAILED and samples > 0,
               "%s sample(s)" % samples)
    if samples is FAILED or samples == 0:
        return
    functions = walk.step("ReadFunctionSamples",
                          lambda: profiler.ReadFunctionSamples(
                              0, profiler.NumberOfFunctionSamples()),
                          lambda found: "%d function(s)" % len(found))
    if functions is not FAILED:
        names = {word(value): name for name, value in symbols.items()}
        top = sorted(functions, key=lambda record: -record[1])[:PROFILE_TOP]
        for name, count, start, end, frame in top:
            print("    %5.1f%% %5d  %-28s 0x%08x-0x%08x  nm: %s"
                  % (100.0 * count / samples, count, name, word(start), word(end),
                     names.get(word(start), "none")))
        named = [record for record in top
                 if record[0].split("(")[0] == names.get(word(record[2]))]
        walk.check("  each named as nm names its start", len(named) == len(top),
                   "%d of %d" % (len(named), len(top)))
    lines = walk.step("ReadLineSamples",
                      lambda: profiler.ReadLineSamples(0, profiler.NumberOfLineSamples()),
                      lambda found: "%d line(s)" % len(found))
    if lines is not FAILED:
        for address, count, frame in sorted(lines, key=lambda record: -record[1])[:PROFILE_LINES]:
            walk.step("  SourceFileInfoAt", lambda: list(XQ.SourceFileInfoAt(address)),
                      lambda found: "%5.1f%% %5d  0x%08x  %s" % (
                          100.0 * count / samples, count, word(address), source_text(found)))
    coverage = walk.step("ReadFunctionCoverage", profiler.ReadFunctionCoverage,
                         lambda found: "%d record(s)" % len(found))
    if coverage is not FAILED and functions is not FAILED:
        for address, frame, sampled, instructions in coverage:
            holder = [name for name, _, start, end, _ in functions if start <= address < end]
            print("    0x%08x %-28s %d of %d instruction(s) sampled"
                  % (word(address), holder[0] if holder else "?", sampled, instructions))


def board_block(board):
    """The board's report of its coherence manager's trace control block, as numbers by name."""
    board.stdin.write(b"tcb\n")
    board.stdin.flush()
    found = read_until(board, rb"tcb 0 (.*)\ndone tcb\n")[0]
    return {key: int(value, 0) for key, value in
            (item.split("=") for item in found.group(1).decode().split())}


def coherence_manager_walk(walk, xq_sim, board_program):
    """A second board with the coherence manager's TAP alone, through an XQ-sim of its own: the
    target walk reaches the manager, the list of targets leaves it out, and its trace control
    block's configuration word reads through the block's register window as the board reports
    it."""
    print("Coherence manager")
    XQ.Disconnect()
    board = SecondBoard(walk, "The coherence manager's")
    try:
        board.start(xq_sim, CM_IDENTIFIER, [board_program, "--port", "0", "--bitbang-port", "0",
                                            "--tap", "cm,tcbconfig=0x%x,fill=%d"
                                            % (CM_TCB_CONFIG, CM_RECORDED)])
        if connect(walk, board.server, CM_IDENTIFIER) is None:
            return
        manager = CM_IDENTIFIER + " s0c0t0"
        listed = walk.step("GetAllTargets", XQ.GetAllTargets, lambda found: repr(list(found)))
        walk.check("  the manager left out", listed is not FAILED and list(listed) == [],
                   "no target listed")
        walked = []
        target = walk.step("GetFirstTarget", XQ.GetFirstTarget, repr)
        while target not in (FAILED, "") and len(walked) < CM_WALK_LIMIT:
            walked.append(target)
            target = walk.step("GetNextTarget", lambda: XQ.GetNextTarget(walked[-1]), repr)
        walk.check("  the walk reaches it", walked == [manager], ", ".join(walked))
        if manager not in walked:
            return
        walk.step("SelectTarget", lambda: XQ.SelectTarget(manager), lambda _: manager)
        log = XQ.GetScanTargetLog(CM_IDENTIFIER)
        walk.check("  its thread type", CM_TYPE_TEXT in log, CM_TYPE_TEXT)
        # TCBDATA reaches TCBCONFIG after a reset.
        seen = walk.step("TCBCONFIG", lambda: word(XQ.ReadLong(CM_TCB_DATA, CM_TCB_REGISTERS)),
                         hex)
        reported = board_block(board.process)["config"]
        walk.check("  as the board reports it", seen == reported, hex(reported))
    except (OSError, RuntimeError) as error:
        walk.check("coherence manager", False, str(error))
    finally:
        board.end()


class SecondBoard:
    """An act's board program of its own and the XQ-sim that drives it: the processes, the port
    the board serves its chain on and the path of XQ-sim's log; whose names the act's log."""

    def __init__(self, walk, whose):
        self.walk = walk
        self.whose = whose
        self.failed = len(walk.failed)
        self.process = None
        self.server = None
        self.log_path = None
        self.port = None

    def start(self, xq_sim, identifier, command):
        """Starts the board program of the command (it says "ready <port>" once it serves its
        chain) and an XQ-sim of the identifier driving it, until XQ-sim listens."""
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.port = int(read_until(self.process, rb"ready (\d+)\n")[0].group(1))
        print("  board on port %d: %s" % (self.port, " ".join(command[1:])))
        self.server, self.log_path = start_xq_sim(xq_sim, identifier, self.port)
        return wait_for_log(self.server, self.log_path, rb"Listening on port (\d+)\n")

    def start_chain(self, xq_sim, identifier, chain_server, tap):
        """Starts the chain server serving the tap's description and an XQ-sim of the identifier
        driving it, and connects the XQ to the target: the chain server's process, or None when
        no target came."""
        self.start(xq_sim, identifier, [chain_server, "--port", "0", "--tap", ",".join(tap)])
        if connect(self.walk, self.server, identifier) is None:
            return None
        return self.process

    def end(self):
        """The XQ disconnects and both processes end; XQ-sim's log is named on stderr, and shown
        there when a step of the act failed."""
        XQ.Disconnect()
        for process in (self.server, self.process):
            if process is not None and process.poll() is None:
                process.kill()
                process.communicate()
        if self.log_path is not None:
            if len(self.walk.failed) > self.failed:
                with open(self.log_path, "rb") as log:
                    sys.stderr.write(log.read().decode(errors="replace"))
            sys.stderr.write("%s XQ-sim log: %s\n" % (self.whose, self.log_path))


def start_xq_sim(xq_sim, identifier, chain_port):
    """XQ-sim with its built-in configuration, driving the chain on the port, its log in a file
    of its own; (the process, the log's path)."""
    env = dict(os.environ, USER=getpass.getuser())
    # XQ-sim ends on its own a moment after its last client leaves.
    descriptor, log_path = tempfile.mkstemp(prefix="XQ-sim-", suffix=".log")
    with os.fdopen(descriptor, "wb") as log:
        server = subprocess.Popen(
            [xq_sim, "-name=" + identifier, "-sim=sockettap:127.0.0.1:%d" % chain_port,
             "-disconnect-latency=2s"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env)
    return server, log_path


def korva_core(chain, address, asked=""):
    """The chain server's view of its Korva core: thread 0's PC, whether the core runs, the
    memory word at the address and what else is asked (the words thread 0 took, its registers),
    by name."""
    request = ("korva 0x%x %s" % (address, asked)).strip().encode()
    chain.stdin.write(request + b"\n")
    chain.stdin.flush()
    found = read_until(chain, rb"korva 0 (.*)\ndone " + re.escape(request) + rb"\n")[0]
    return {key: int(value, 0) for key, value in
            (item.split("=") for item in found.group(1).decode().split())}


def korva_registers_walk(walk, chain):
    """The thread's registers by their Korva names: the core registers against the chain
    server's description and its PC, the control registers against memory at their addresses."""
    print("  Korva registers by name")
    names = list(KORVA_REGISTERS)
    values = walk.step("core registers", lambda: XQ.ReadRegisters(names),
                       lambda values: "%d registers in one read" % len(values))
    if values is not FAILED:
        for name, value in zip(names, values):
            expected = KORVA_REGISTERS[name][2]
            walk.check("  " + name, word(value) == expected,
                       "0x%08x (set 0x%08x)" % (word(value), expected))
    core = walk.step("chain server's core", lambda: korva_core(chain, KORVA_CODE),
                     lambda core: "pc 0x%08x, running %d" % (core["pc"], core["running"]))
    if core is not FAILED and values is not FAILED:
        pc = word(values[names.index("PC")])
        walk.check("  PC as the core has it", core["pc"] == pc and not core["running"],
                   "0x%08x" % core["pc"])
    program = walk.step("program words", lambda: [
        word(XQ.ReadLong(KORVA_CODE + 4 * n)) for n in range(len(KORVA_PROGRAM))],
        lambda words: " ".join("%08x" % w for w in words))
    if program is not FAILED:
        held = [korva_core(chain, KORVA_CODE + 4 * n)["word"] for n in range(len(KORVA_PROGRAM))]
        walk.check("  as the chain holds them", program == held == KORVA_PROGRAM,
                   " ".join("%08x" % w for w in held))
    for name, number in KORVA_CONTROL:
        address = KORVA_CONTROL_AREA + 8 * number
        value = walk.step(name, lambda n=name: word(XQ.ReadRegister(n)),
                          lambda v: "0x%08x" % v)
        stored = walk.step("  at 0x%08x" % address, lambda a=address: word(XQ.ReadLong(a)),
                           lambda v: "0x%08x" % v)
        if value is not FAILED and stored is not FAILED:
            walk.check("  %s as in memory" % name, value == stored, "0x%08x" % stored)
    enable = walk.step("TXENABLE decoded", lambda: word(XQ.ReadRegister("TXENABLE")),
                       lambda v: "capability %d, stop state %d" % (v >> 12 & 0xF, v >> 1 & 3))
    if enable is not FAILED:
        walk.check("  stopped at reset", enable == KORVA_TXENABLE_AT_RESET, "0x%04x" % enable)
    address = KORVA_CONTROL_AREA + 8 * dict(KORVA_CONTROL)["TXTIMER"]
    if walk.step("write TXTIMER", lambda: XQ.WriteRegister("TXTIMER", KORVA_TXTIMER),
                 lambda _: "0x%08x" % KORVA_TXTIMER) is not FAILED:
        stored = walk.step("  TXTIMER in memory", lambda: word(XQ.ReadLong(address)),
                           lambda v: "0x%08x" % v)
        if stored is not FAILED:
            walk.check("  as written", stored == KORVA_TXTIMER, "0x%08x" % stored)


def korva_listing_walk(walk, chain):
    """The code around the halted PC with DisassembleRaw: the Korva instructions before and after
    the program list as their texts, each word as the chain server holds it; the program's own
    words, the chain model's counter increments and its branch, are no Korva instructions and
    list as "DWORD" lines with what the disassembler made of them."""
    print("  Korva code around the PC")
    pc = walk.step("PC", lambda: word(XQ.ReadRegister("PC")), lambda pc: "0x%08x" % pc)
    if pc is FAILED:
        return
    start = pc - 4 * len(KORVA_AROUND_BEFORE)
    expected = ([text for _, text in KORVA_AROUND_BEFORE] + [None] * len(KORVA_PROGRAM) +
                [text for _, text in KORVA_AROUND_AFTER])
    entries = walk.step("DisassembleRaw", lambda: list(XQ.DisassembleRaw(start, len(expected))),
                        lambda found: "%d instructions from 0x%08x" % (len(found), start))
    if entries is FAILED:
        return
    for entry in entries:
        mnemonic, operands = entry[2][0]
        print("    %08x:  %08x  %-10s %s" % (word(entry[0]), entry[3], mnemonic.strip(),
                                             ",".join(operands)))
    held = [korva_core(chain, start + 4 * n)["word"] for n in range(len(expected))]
    walk.check("  the chain server's words", [e[3] for e in entries] == held,
               " ".join("%08x" % w for w in held))
    texts = [[" " * KORVA_PREFIX_COLUMNS + text.split(" ", 1)[0], text.split(" ", 1)[1:]]
             if text else None for text in expected]
    walk.check("  Korva mnemonics and operands",
               [e[2][0] if t else e[2][0][0] for e, t in zip(entries, texts)] ==
               [t if t else "DWORD" for t in texts],
               "%d instructions, %d data words" % (len(texts) - texts.count(None),
                                                   texts.count(None)))


def korva_start(walk, name):
    """The thread's PC (the step of that name) and D0.0 before a step or a run: (PC, D0.0), or
    None when either read failed."""
    before = walk.step(name, lambda: word(XQ.ReadRegister("PC")), lambda pc: "0x%08x" % pc)
    count = walk.step("  D0Re0", lambda: word(XQ.ReadRegister("D0Re0")), hex)
    return None if before is FAILED or count is FAILED else (before, count)


def korva_check_counter(walk, name, count, increment):
    """D0.0 read after a step or a run, checked as grown from count by the increment."""
    added = walk.step("  D0Re0 after", lambda: word(XQ.ReadRegister("D0Re0")), hex)
    if added is not FAILED:
        walk.check(name, added == count + increment, "+%d" % (added - count))


def korva_step_walk(walk, chain):
    """Single steps through the program: each runs one word, moving the PC to the next word (the
    branch back after the last) by name and in the chain server's core, and adding the word's
    increment to D0.0."""
    print("  Korva single steps")
    for number in range(1, KORVA_STEPS + 1):
        start = korva_start(walk, "PC before step %d" % number)
        if start is None:
            return
        before, count = start
        at = (before - KORVA_CODE) // 4
        expected = KORVA_CODE if at == len(KORVA_PROGRAM) - 1 else before + 4
        if walk.step("Step", XQ.Step, str) is FAILED:
            return
        after = walk.step("  PC", lambda: word(XQ.ReadRegister("PC")), lambda pc: "0x%08x" % pc)
        core = walk.step("  chain server's core", lambda: korva_core(chain, KORVA_CODE),
                         lambda c: "pc 0x%08x, running %d" % (c["pc"], c["running"]))
        if after is not FAILED and core is not FAILED:
            walk.check("  at the next word", after == core["pc"] == expected
                       and not core["running"], "0x%08x" % expected)
        walk.check("  stop text", stop_text(XQ) == KORVA_STEP_STOP_TEXT % expected,
                   stop_text(XQ))
        korva_check_counter(walk, "  the word's increment", count, KORVA_INCREMENTS[at])


def korva_run_increment(start):
    """What a run from the word at start adds to D0.0 until it comes to the breakpoint's word:
    the increments of the words it runs, the branch back taking it round the loop."""
    at = (start - KORVA_CODE) // 4
    stop_at = (KORVA_BREAK_AT - KORVA_CODE) // 4
    total = 0
    while True:
        total += KORVA_INCREMENTS[at]
        at = (at + 1) % len(KORVA_PROGRAM)
        if at == stop_at:
            return total


def korva_breakpoint_walk(walk, chain):
    """A software breakpoint on the program's third word hit KORVA_BREAK_HITS times, each run
    seen to stop by the script alone: the stop text and PC, the chain server's core on the break
    word, the breakpoint hit, and D0.0 grown by the words run; cleared, the program's word is
    back."""
    print("  Korva software breakpoint on 0x%08x" % KORVA_BREAK_AT)
    made = walk.step("CreateBreakpoint", lambda: XQ.CreateBreakpoint(SOFTWARE, KORVA_BREAK_AT),
                     str)
    if made is FAILED:
        return
    for hit in range(1, KORVA_BREAK_HITS + 1):
        start = korva_start(walk, "PC before run %d" % hit)
        if start is None:
            break
        before, count = start
        if not run_to_breakpoint(walk, "Run", "  stop %d" % hit, KORVA_BREAK_AT,
                                 KORVA_BREAK_STOP_TEXT):
            break
        after = walk.step("  PC", lambda: word(XQ.ReadRegister("PC")), lambda pc: "0x%08x" % pc)
        core = walk.step("  chain server's core", lambda: korva_core(chain, KORVA_BREAK_AT),
                         lambda c: "pc 0x%08x, running %d, word 0x%08x"
                         % (c["pc"], c["running"], c["word"]))
        if after is not FAILED and core is not FAILED:
            walk.check("  on the break word", after == core["pc"] == KORVA_BREAK_AT
                       and not core["running"] and core["word"] == KORVA_BREAK_WORD,
                       "0x%08x" % core["word"])
        triggered = walk.step("  triggered breakpoint", XQ.GetTriggeredBreakpointID, str)
        if triggered is not FAILED:
            walk.check("  the one set", triggered[0] == made, str(triggered[0]))
        korva_check_counter(walk, "  the words' increments", count, korva_run_increment(before))
    if walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made)) is FAILED:
        return
    held = walk.step("  chain server's word", lambda: korva_core(chain, KORVA_BREAK_AT)["word"],
                     lambda w: "0x%08x" % w)
    seen = walk.step("  script's word", lambda: word(XQ.ReadLong(KORVA_BREAK_AT)),
                     lambda w: "0x%08x" % w)
    if held is not FAILED and seen is not FAILED:
        expected = KORVA_PROGRAM[(KORVA_BREAK_AT - KORVA_CODE) // 4]
        walk.check("  program's word back", held == seen == expected, "0x%08x" % expected)


def korva_flow_walk(walk, xq_sim, chain_server):
    """The Korva act's flow program on a core that runs Korva instructions: its listing, then
    steps by the software method, each to a breakpoint where the traced disassembly says the
    instruction goes on the live registers (the branch taken and not, the jump, the CALLR, the
    return idiom), and a step over the call idiom, which runs the callee and stops at the call's
    return address; each against the chain server's core and its registers."""
    print("Korva flow targets on the JTAG chain")
    board = SecondBoard(walk, "The Korva flow walk's")
    try:
        chain = board.start_chain(xq_sim, KORVA_FLOW_IDENTIFIER, chain_server, KORVA_FLOW_TAP)
        if chain is None:
            return
        if XQ.IsRunning():
            walk.step("Stop", XQ.Stop, str)
        print("  Korva flow program")
        listed = []
        for at, code, text in KORVA_FLOW_PROGRAM:
            entry = walk.step("DisassembleRaw", lambda: XQ.DisassembleRaw(KORVA_CODE + at, 1)[0],
                              lambda e: "%08x:  %08x  %-10s %s" % (
                                  word(e[0]), e[3], e[2][0][0].strip(), ",".join(e[2][0][1])))
            if entry is FAILED:
                return
            held = korva_core(chain, KORVA_CODE + at)["word"]
            listed.append(entry[3] == held == code and
                          entry[2][0] == [" " * KORVA_PREFIX_COLUMNS + text.split(" ", 1)[0],
                                          text.split(" ", 1)[1:]])
        walk.check("  the program's texts", all(listed),
                   "%d of %d words as the chain server holds them" % (sum(listed), len(listed)))
        if walk.step("SetUserSteppingMethod", lambda: XQ.SetUserSteppingMethod(True),
                     lambda _: "software") is FAILED:
            return
        methods = walk.step("GetSteppingMethods", XQ.GetSteppingMethods, str)
        if methods is not FAILED:
            walk.check("  chosen and served", list(methods[3:]) == [True, True],
                       "software %s, steps by software %s" % tuple(methods[3:]))
        asked = "executed " + " ".join(name[1:] for name in KORVA_FLOW_WATCHED)
        for at, over, to, counter in KORVA_FLOW_STEPS:
            name = "%s at 0x%08x" % ("StepOver" if over else "Step", KORVA_CODE + at)
            if walk.step(name, XQ.StepOver if over else XQ.Step, str) is FAILED:
                return
            walk.check("  stopped", wait_for_halt(XQ), stop_text(XQ))
            core = korva_core(chain, KORVA_CODE + to, asked)
            pc = word(XQ.ReadRegister("PC"))
            d0ar6, d1rtp = (core[watched] for watched in KORVA_FLOW_WATCHED)
            expected = KORVA_CODE + to
            good = (pc == core["pc"] == expected and not core["running"] and d0ar6 == counter and
                    core["word"] == dict((a, c) for a, c, _ in KORVA_FLOW_PROGRAM)[to])
            walk.check("  goes to", good, "0x%08x, chain server pc 0x%08x, D0Ar6 %d"
                       % (pc, core["pc"], d0ar6))
            if over:
                walk.check("  at the return address", d1rtp == expected,
                           "D1RtP 0x%08x after the callee" % d1rtp)
    finally:
        board.end()


def korva_trace_walk(walk, chain_server):
    """The Korva core's real-time trace: the trace encoder's Ulvix scenario (the scenario program
    beside the chain server) written once as a raw file of this build's main-job folder, loaded
    twice through the core's trace object. The first load of a fresh folder builds the event
    history into the cache directory beside the raw file, every later one reuses it: the cache
    index keeps its inode and modification time. The task list and the context switches are
    shown and checked against the scenario program's own model of the trace."""
    print("  Korva real-time trace")
    program = os.path.join(os.path.dirname(os.path.dirname(chain_server)), "korva_trace",
                           "korva_trace_scenario")
    folder = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(XQscript.__file__))),
                          "main_job", "korva_trace")
    raw = os.path.join(folder, "ulvix.raw")
    model_file = raw + ".json"
    if not (os.path.exists(raw) and os.path.exists(model_file)):
        os.makedirs(folder, exist_ok=True)
        made = subprocess.run([program, "ulvix", raw], capture_output=True, text=True)
        if made.returncode != 0:
            walk.check("  scenario program", False, made.stderr.strip())
            return
        with open(model_file, "w") as out:
            out.write(made.stdout)
        print("    raw trace written    %s (%d bytes)" % (raw, os.path.getsize(raw)))
    else:
        print("    raw trace kept       %s (%d bytes)" % (raw, os.path.getsize(raw)))
    with open(model_file) as text:
        model = json.load(text)
    index = os.path.join(os.path.splitext(raw)[0], "file_info.txt")

    def index_mark():
        try:
            st = os.stat(index)
        except FileNotFoundError:
            return None
        return st.st_ino, st.st_mtime_ns

    trace = walk.step("CreateRealTimeTrace", XQ.CreateRealTimeTrace, lambda t: "made")
    if trace is FAILED:
        return
    for load in (1, 2):
        before = index_mark()
        message = walk.step("  load %d" % load, lambda: trace.LoadAndProcessEventData(raw),
                            lambda m: m or "loaded")
        if message is FAILED:
            return
        reused = before is not None and index_mark() == before
        walk.check("  event history", message == "" and index_mark() is not None
                   and (reused or load == 1),
                   "cache reused" if reused else "built into " + os.path.dirname(index))
    trace.SetTraceSettings(PACKET_INDEX_METRIC, 16)
    packets = trace.GetTraceSettings()[1]
    walk.check("  event packets", packets == model["packet_count"], str(packets))
    names = {}
    expected_tasks = []
    for thread in model["threads"]:
        for i, entry in enumerate(thread["entries"]):
            name = entry["name"] or ("Idle Task" if entry["handle"] == 0
                                     else "Task 0x%08x" % entry["handle"])
            expected_tasks.append([thread["number"], i, name])
            names[(thread["number"], i)] = name
        if not thread["entries"]:
            expected_tasks.append([thread["number"], 0, "Thread %d" % thread["number"]])
    tasks = trace.TaskList()
    print("    task list")
    for number, task, name in tasks:
        print("      thread %d task %d  %s" % (number, task, name))
    walk.check("  task list", tasks == expected_tasks, "%d task(s)" % len(tasks))
    expected_switches = []
    for thread in model["threads"]:
        for k, context in enumerate(thread["contexts"]):
            word = context["event_word"]
            if word >> 28 == 2 and (word >> 19) & 0x1FF in (1, 6):
                packet = thread["packets"][context["first_packet"]]["index"]
                expected_switches.append([thread["number"], context["thread_entry"], k, packet])
    switches = trace.TaskActivity(0, packets)
    print("    context switches")
    for number, task, record, packet in switches:
        print("      thread %d at packet %-4d to task %d  %s"
              % (number, packet, task, names.get((number, task), "?")))
    walk.check("  context switches", switches == expected_switches,
               "%d switch(es)" % len(switches))
    XQ.DestroyRealTimeTrace(XQ.GetCurrentTarget())


# The searches of the Korva event search step: start, a few steps forward, and the first packet
# at or above a packet index.
SEARCH_INITIALISE, SEARCH_FORWARD, SEARCH_NEAREST_TO_METRIC = 0, 1, 5
SEARCH_STEPS = 5


def korva_event_search_walk(walk, chain_server):
    """The Korva core's trace events searched: the trace encoder's counter scenario (performance
    counters in its tag records) written as a raw file of this build's main-job folder and
    loaded through the core's trace object; the search starts at thread 0's first packet, steps
    forward and then finds the first packet at or above the middle packet index, printing each
    packet's line with the counters at it (none before the first tag record's). Each found
    sample and its packet index are checked against the scenario program's model, and the
    counters the lines show against the model's samples of those packets."""
    print("  Korva event search")
    program = os.path.join(os.path.dirname(os.path.dirname(chain_server)), "korva_trace",
                           "korva_trace_scenario")
    folder = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(XQscript.__file__))),
                          "main_job", "korva_trace")
    os.makedirs(folder, exist_ok=True)
    raw = os.path.join(folder, "counters.raw")
    made = subprocess.run([program, "counters", raw], capture_output=True, text=True)
    if made.returncode != 0:
        walk.check("  scenario program", False, made.stderr.strip())
        return
    model = json.loads(made.stdout)
    trace = walk.step("CreateRealTimeTrace", XQ.CreateRealTimeTrace, lambda t: "made")
    if trace is FAILED:
        return
    message = walk.step("  load", lambda: trace.LoadAndProcessEventData(raw),
                        lambda m: m or "loaded")
    if message is FAILED:
        return
    trace.SetTraceSettings(PACKET_INDEX_METRIC, 16)
    thread = model["threads"][0]
    packets = thread["packets"]
    middle = packets[len(packets) // 2]["index"]
    searches = ([(SEARCH_INITIALISE, 0, 0)] + [(SEARCH_FORWARD, None, 0)] * SEARCH_STEPS
                + [(SEARCH_NEAREST_TO_METRIC, 0, middle)])
    names = ["Timer", "Performance Counter 0", "Performance Counter 1", "Issues",
             "Issues Thread 0", "Issues Thread 1", "Issues Thread 2", "Issues Thread 3"]
    sample = 0
    for operation, start, value in searches:
        found = walk.step("  SampleSearch %d" % operation,
                          lambda: trace.SampleSearch(operation, 0, -1,
                                                     sample if start is None else start, value),
                          lambda r: "sample %d, packet %d" % (r[2], r[3]))
        if found is FAILED:
            return
        if operation == SEARCH_INITIALISE:
            expected = 0
        elif operation == SEARCH_FORWARD:
            expected = sample + 1
        else:
            expected = next(s for s, p in enumerate(packets) if p["index"] >= value)
        sample = found[2]
        counts = model["samples"][packets[sample]["sample"]]
        shown = "".join(", %s=%d" % (name, count) for name, count in zip(names, counts) if count)
        print("    %6d  %s" % (found[3], found[4]))
        walk.check("  line of sample %d" % sample,
                   sample == expected and found[3] == packets[sample]["index"]
                   and found[4].endswith(shown) and (", Timer=" in found[4]) == bool(shown),
                   "counters as the model's" if shown else "no counters, as the model's")
    XQ.DestroyRealTimeTrace(XQ.GetCurrentTarget())


def pyrn_walk(walk, xq_sim, chain_server):
    """The Pyrn 1.2 core of the Korva act: its registers, then a run that stops at the Vantle
    breakpoint unit in its Vantle code, each against the chain server's view."""
    print("Pyrn 1.2 core on the JTAG chain")
    board = SecondBoard(walk, "The Pyrn walk's")
    try:
        chain = board.start_chain(xq_sim, PYRN_IDENTIFIER, chain_server, PYRN_TAP)
        if chain is None:
            return
        for name, (_, _, expected) in PYRN_REGISTERS.items():
            value = walk.step("ReadRegister(%r)" % name, lambda: XQ.ReadRegister(name),
                              lambda v: "0x%08x" % v)
            if value is not FAILED:
                walk.check("  as the core holds it", value == expected, "0x%08x" % expected)
        units = walk.step("Vantle code", lambda: [
            word(XQ.ReadLong(PYRN_CODE + 4 * k)) & 0xFFFF for k in range(len(PYRN_UNITS))],
            lambda u: " ".join("%04x" % unit for unit in u))
        if units is not FAILED:
            walk.check("  the core's units", units == PYRN_UNITS,
                       " ".join("%04x" % unit for unit in PYRN_UNITS))
        made = walk.step("CreateBreakpoint(software, 0x%08x)" % PYRN_BREAK_AT,
                         lambda: XQ.CreateBreakpoint(SOFTWARE, "0x%x" % PYRN_BREAK_AT), str)
        if made is FAILED or walk.step("Run", XQ.Run, str) is FAILED:
            return
        walk.step("  wait for the stop", lambda: wait_for_halt(XQ))
        core = korva_core(chain, PYRN_PACKED)
        planted = PYRN_UNITS[0] | PYRN_BREAK_UNIT << 16
        walk.check("  chain server: stopped on the planted break unit",
                   core == {"pc": PYRN_BREAK_AT, "running": 0, "word": planted},
                   "pc=0x%08x word=0x%08x" % (core["pc"], core["word"]))
        walk.check("  stop text", stop_text(XQ) == PYRN_BREAK_STOP_TEXT, stop_text(XQ))
        if walk.step("ClearBreakpoint", lambda: XQ.ClearBreakpoint(made)) is FAILED:
            return
        back = korva_core(chain, PYRN_PACKED)["word"]
        walk.check("  the code's unit back", back == PYRN_UNITS[0] | PYRN_UNITS[1] << 16,
                   "0x%08x" % back)
        if walk.step("Run", XQ.Run, str) is FAILED:
            return
        walk.step("  wait for the stop", lambda: wait_for_halt(XQ))
        core = korva_core(chain, PYRN_PACKED)
        walk.check("  chain server: stopped at the Vantle breakpoint",
                   core["pc"] == PYRN_STOP_AT and core["running"] == 0, "pc=0x%08x" % core["pc"])
        walk.check("  stop text", stop_text(XQ) == PYRN_STOP_TEXT, stop_text(XQ))
        walk.check("  PC", XQ.ReadRegister("PC") == PYRN_STOP_AT, "0x%08x" % PYRN_STOP_AT)
    finally:
        board.end()


def korva_walk(walk, xq_sim, chain_server):
    """The Korva act: XQ-sim over the chain server's Korva 2.1 core."""
    print("Korva 2.1 core on the JTAG chain")
    description = ",".join(KORVA_TAP + ["reg=0:%d:%d:0x%x" % registers
                                        for registers in KORVA_REGISTERS.values()])
    board = SecondBoard(walk, "The Korva act's")
    try:
        found = board.start(xq_sim, KORVA_IDENTIFIER,
                            [chain_server, "--port", "0", "--tap", description])
        print("  XQ-sim listening on port %d as %r" % (int(found.group(1)), KORVA_IDENTIFIER))
        chain = board.process
        if connect(walk, board.server, KORVA_IDENTIFIER) is None:
            return
        walk.step("target", XQ.GetTargetInfo,
                  lambda r: "probe %s, family %r, JTAG id 0x%08x" % (r[0], r[10], r[7]))
        walk.step("ABI", XQ.GetABI, str)
        if XQ.IsRunning():
            walk.step("Stop", XQ.Stop, str)
        walk.check("halted", not XQ.IsRunning(), stop_text(XQ))
        korva_registers_walk(walk, chain)
        korva_listing_walk(walk, chain)
        korva_step_walk(walk, chain)
        korva_breakpoint_walk(walk, chain)
        korva_trace_walk(walk, chain_server)
        korva_event_search_walk(walk, chain_server)
        XQ.Disconnect()
        korva_flow_walk(walk, xq_sim, chain_server)
        pyrn_walk(walk, xq_sim, chain_server)
    except (OSError, RuntimeError) as error:
        walk.check("Korva act", False, str(error))
    finally:
        board.end()


# The gdbserver act: qemu-mips's gdb stub on the demo's Linux build, a target of the gdbserver
# kind with the option that names its processor.
GDBSERVER_PROGRAM = "mips_board_demo_be_linux"
GDBSERVER_OPTIONS = {"default-target-type": "mips32"}
GDBSERVER_HITS = 3
# A load of the program's symbols only, into a program container of the thread's own.
SYMBOLS_IN_OWN_CONTAINER = 0x12


def free_port():
    """A loopback port nothing listens on now."""
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_qemu_gdb_stub(program):
    """qemu-mips with its gdb stub on a free port, waiting at the program's entry; the process and
    the port, once the stub listens."""
    qemu = shutil.which("qemu-mips")
    if qemu is None:
        raise RuntimeError("no qemu-mips")
    for _ in range(5):
        port = free_port()
        process = subprocess.Popen([qemu, "-g", str(port), program], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + TIMEOUT
        while process.poll() is None and time.monotonic() < end:
            with open("/proc/net/tcp") as table:
                if any(line.split()[1].endswith(":%04X" % port) and line.split()[3] == "0A"
                       for line in table.readlines()[1:]):
                    return process, port
            time.sleep(0.01)
        process.kill()
        process.wait()
    raise RuntimeError("qemu-mips's gdb stub does not listen")


def gdbserver_walk(walk, demo_elf):
    """qemu-mips runs the demo's Linux build under its gdb stub, added as a gdbserver target: the
    server's thread is listed as a child thread of the target's, a breakpoint on demo_tick by name
    is hit with the round in a0, registers and the backtrace are shown, a single step goes to the
    next instruction, and the server's process is killed."""
    print("gdbserver target on qemu-mips")
    program = os.path.join(os.path.dirname(demo_elf), GDBSERVER_PROGRAM)
    symbols = walk.step("nm the Linux demo", lambda: elf_symbols(program),
                        lambda found: "%d symbols" % len(found))
    if symbols is FAILED:
        return
    started = walk.step("qemu-mips -g", lambda: start_qemu_gdb_stub(program),
                        lambda served: "port %d" % served[1])
    if started is FAILED:
        return
    process, port = started
    try:
        targets = walk.step("AddTarget(gdbserver)",
                            lambda: XQ.AddTarget("gdbserver 127.0.0.1:%d" % port,
                                                 GDBSERVER_OPTIONS), lambda found: str(found))
        if targets is FAILED:
            return
        children = walk.step("GetChildThreads", XQ.GetChildThreads, lambda found: str(found))
        if children is FAILED:
            return
        walk.check("  server threads", len(children) == 1, "%d thread(s)" % len(children))
        if len(children) != 1:
            return
        XQ.SelectTarget(children[0])
        if walk.step("LoadProgramFileEx(Linux demo)",
                     lambda: XQ.LoadProgramFileEx(program, False, SYMBOLS_IN_OWN_CONTAINER),
                     str) is FAILED:
            return
        made = walk.step("CreateBreakpoint(demo_tick)",
                         lambda: XQ.CreateBreakpoint(0, "demo_tick"), str)
        if made is FAILED:
            return
        for hit in range(GDBSERVER_HITS):
            if walk.step("Run", XQ.Run, str) is FAILED:
                return
            walk.check("  halted", wait_for_halt(XQ), stop_text(XQ))
            pc = word(XQ.ReadRegister("pc"))
            round_number = word(XQ.ReadRegister("a0"))
            walk.check("  at demo_tick", pc == symbols["demo_tick"],
                       "pc 0x%08x, round %d" % (pc, round_number))
            walk.check("  round", round_number == hit, "a0 %d (hit %d)" % (round_number, hit))
        for name in ("pc", "sp", "ra", "a0", "gp"):
            value = walk.step("ReadRegister(%s)" % name, lambda n=name: word(XQ.ReadRegister(n)),
                              lambda v: "0x%08x" % v)
            if value is FAILED:
                return
        frames = walk.step("FrameAllDetails", XQ.FrameAllDetails,
                           lambda found: " <- ".join(frame[1] for frame in found))
        if frames is not FAILED:
            walk.check("  backtrace", [frame[1] for frame in frames][:2] == ["demo_tick", "main"],
                       "%d frame(s)" % len(frames))
        XQ.ClearBreakpoint(made)
        if walk.step("Step", XQ.Step, str) is not FAILED:
            walk.check("  halted", wait_for_halt(XQ), stop_text(XQ))
            pc = word(XQ.ReadRegister("pc"))
            walk.check("  next instruction", pc == symbols["demo_tick"] + 4, "pc 0x%08x" % pc)
        XQ.Disconnect()
    finally:
        # The demo never ends by itself: its server is killed, and ends so.
        process.kill()
        status = process.wait()
        walk.check("  server killed", status == -9, "qemu-mips ended with status %d" % status)


def uhi_walk(walk, programs):
    """The board's UHI program (every service through SDBBP 1) with the file server's root in a
    scratch folder: it writes a host file (shown, and compared with the bytes it was meant to
    hold), prints on standard output and through plog, reads its arguments, stops at an assert
    the script answers (HandleAssert) and exits with its code."""
    print("UHI program")
    program = os.path.join(programs, "mips_board_uhi_be.elf")
    root = tempfile.mkdtemp(prefix="xq_main_uhi_")
    texts = []

    class Channel:
        def __init__(self, name):
            self.name = name

        def write(self, text):
            texts.append((self.name, text))

    class Listener:
        def __init__(self):
            self.heard = []

        def on_assert(self, target_id, address, message, source, line):
            self.heard.append((message, source, line))
            return False

    def channel(*names):
        return "".join(text for name, text in texts if name in names)

    listener = Listener()
    previous_root = XQ.GetFileServerRoot()
    try:
        XQ.Stop()
        XQ.SetStandardOutput(Channel("stdout"))
        XQ.SetStandardError(Channel("stderr"))
        XQ.SetThreadExitHandler(Channel("exit"))
        XQ.SetFileServerOutput(Channel("errors"))
        XQ.ForceAssertionFailure(listener)
        XQ.SetFileServerRoot(root)
        commands = "files args plog assert"
        if walk.step("LoadProgramFile", lambda: XQ.LoadProgramFile(program, False, commands),
                     lambda _: "%s '%s'" % (os.path.basename(program), commands)) is FAILED:
            return
        if walk.step("Run", XQ.Run, str) is FAILED:
            return
        walk.check("stops at the assert", wait_for_halt(XQ) and len(listener.heard) == 1,
                   "%s" % (listener.heard[:1] or "no assert heard"))
        walk.check("  assert text", listener.heard[:1] == [("count > 99", "uhi.c", 77)],
                   "pc 0x%08x" % word(XQ.ReadRegister("pc")))
        walk.step("HandleAssert", lambda: XQ.HandleAssert(1), lambda _: "1 (go on)")
        walk.check("  exits", wait_for_halt(XQ), channel("exit").strip() or "no exit")
        arguments = [os.path.basename(program)] + commands.split()
        walk.check("  exit code", channel("exit") == "Thread has exited - return code = %d\n"
                   % (40 + len(arguments)), "%d arguments" % len(arguments))
        written = os.path.join(root, "uhi_out.txt")
        expected = bytes((ord("a") if (i // 26) % 2 else ord("A")) + i % 26
                         for i in range(299)) + b"\n"
        data = b""
        if os.path.exists(written):
            with open(written, "rb") as f:
                data = f.read()
        walk.check("  host file", data == expected,
                   "%s: %d bytes, %r..." % (os.path.basename(written), len(data), data[:30]))
        for line in channel("stdout").splitlines():
            print("    stdout: %s" % line)
        walk.check("  arguments", all("arg %d %s" % item in channel("stdout")
                                      for item in enumerate(arguments)), " ".join(arguments))
        walk.check("  plog", "plog decimal 42\n" in channel("stdout"), "plog decimal 42")
        walk.check("  went on after the assert", channel("stdout").endswith("after assert\n"),
                   "after assert")
        walk.check("  no errors", channel("errors") == "", channel("errors") or "none")
    finally:
        XQ.ForceAssertionFailure(False)
        XQ.SetStandardOutput()
        XQ.SetStandardError()
        XQ.SetThreadExitHandler()
        XQ.SetFileServerOutput()
        XQ.SetFileServerRoot(previous_root)
        shutil.rmtree(root, ignore_errors=True)


def debug(server, demo_elf, xq_sim, chain_server):
    walk = Walk()
    try:
        symbols = elf_symbols(demo_elf)
    except (OSError, RuntimeError) as error:
        print("  no symbols of the demo program: %s" % error)
        return 1
    describe_program(walk, demo_elf, symbols)
    program_information(walk, demo_elf)
    try:
        if connect(walk, server) is None:
            return 1
        info = describe_core(walk)
        board_register_walk(walk, info)
        halt(walk, symbols, mips16_functions(demo_elf))
        pc_listing_walk(walk, os.path.join(os.path.dirname(demo_elf), DEBUG_PROGRAM), symbols)
        show_registers(walk)
        memory_walk(walk, symbols)
        breakpoint_walk(walk, symbols)
        planted_read_walk(walk, demo_elf, symbols)
        mips16e_walk(walk, demo_elf)
        step_walk(walk)
        run_on(walk, symbols)
        sample_walk(walk, symbols)
        reset_walk(walk)
        symbol_walk(walk, demo_elf, symbols)
        symbol_choices_walk(walk, demo_elf, symbols)
        load_walk(walk, os.path.join(os.path.dirname(demo_elf), LOADED_PROGRAM))
        text_load_walk(walk, demo_elf, symbols)
        source_walk(walk, os.path.join(os.path.dirname(demo_elf), DEBUG_PROGRAM), symbols)
        debug_scope_walk(walk, symbols)
        program_file_walk(walk, os.path.join(os.path.dirname(demo_elf), DEBUG_PROGRAM), symbols)
        expression_walk(walk, os.path.join(os.path.dirname(demo_elf), DEBUG_PROGRAM), symbols)
        conditional_breakpoint_walk(walk, os.path.join(os.path.dirname(demo_elf), DEBUG_PROGRAM),
                                    symbols)
        aggregate_walk(walk, os.path.dirname(os.path.dirname(os.path.dirname(demo_elf))),
                       os.path.join(os.path.dirname(demo_elf), DEBUG_PROGRAM))
        structure_listing_walk(walk, os.path.dirname(os.path.dirname(os.path.dirname(demo_elf))),
                               os.path.join(os.path.dirname(demo_elf), DEBUG_PROGRAM))
        assignment_walk(walk, os.path.dirname(os.path.dirname(os.path.dirname(demo_elf))),
                        os.path.join(os.path.dirname(demo_elf), DEBUG_PROGRAM))
        frame_locals_walk(walk, os.path.dirname(os.path.dirname(os.path.dirname(demo_elf))),
                          os.path.join(os.path.dirname(demo_elf), DEBUG_PROGRAM))
        backtrace_walk(walk, symbols)
        watch_walk(walk, symbols)
        pass_count_walk(walk, symbols)
        uhi_walk(walk, os.path.dirname(demo_elf))
        threadx_walk(walk, os.path.dirname(os.path.dirname(os.path.dirname(demo_elf))))
        freertos_walk(walk, os.path.dirname(os.path.dirname(os.path.dirname(demo_elf))))
        ulvix_walk(walk, os.path.dirname(os.path.dirname(os.path.dirname(demo_elf))))
        zephyr_walk(walk, os.path.dirname(os.path.dirname(os.path.dirname(demo_elf))))
        # The last act on the demo board, while XQ still holds its connection: the next act
        # leaves it, and XQ-sim ends a moment after its last client has gone.
        disassembly_walk(walk, demo_elf, symbols)
        pdtrace_walk(walk, xq_sim, os.path.join(os.path.dirname(os.path.dirname(demo_elf)),
                                                "mips_board"), demo_elf, symbols)
        profile_walk(walk, xq_sim, os.path.join(os.path.dirname(os.path.dirname(demo_elf)),
                                                "mips_board"), os.path.dirname(demo_elf))
        # The board program lies beside the directory of its programs.
        coherence_manager_walk(walk, xq_sim, os.path.join(
            os.path.dirname(os.path.dirname(demo_elf)), "mips_board"))
        XQ.Disconnect()
        gdbserver_walk(walk, demo_elf)
        XQ.Disconnect()
        korva_walk(walk, xq_sim, chain_server)
        XQ.Disconnect()
    finally:
        XQ.Disconnect()
    print("%d step(s) failed%s" % (len(walk.failed), ": " + ", ".join(walk.failed)
                                   if walk.failed else ""))
    return 1 if walk.failed else 0


def wait_for_log(process, path, pattern):
    """Reads the log file a child writes until the pattern shows; answers the match."""
    end = time.monotonic() + TIMEOUT
    while True:
        with open(path, "rb") as log:
            found = re.search(pattern, log.read())
        if found:
            return found
        if time.monotonic() > end or process.poll() is not None:
            raise RuntimeError("no %r in XQ-sim's log %s" % (pattern, path))
        time.sleep(0.05)


def main(xq_sim, board, chain_server):
    """The walk's output alone on stdout, its summary last; XQ-sim's log goes to a file of its
    own, named on stderr at the end and shown there when the job fails."""
    print("_XQscript version", XQscript.ModuleVersion())
    chain = subprocess.Popen([board, "--port", "0", "--bitbang-port", "0"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    server = None
    log_path = None
    status = 1
    try:
        chain_port = int(read_until(chain, rb"ready (\d+)\n")[0].group(1))
        print("MIPS board on port %d: one MIPS32 release 2 core running the demo program"
              % chain_port)
        server, log_path = start_xq_sim(xq_sim, IDENTIFIER, chain_port)
        found = wait_for_log(server, log_path, rb"Listening on port (\d+)\n")
        print("XQ-sim listening on port %d as %r" % (int(found.group(1)), IDENTIFIER))
        sys.stdout.flush()
        status = debug(server, os.path.join(os.path.dirname(board), "programs",
                                            "mips_board_demo_be.elf"), xq_sim, chain_server)
        sys.stdout.flush()
        status = status or server.wait(timeout=TIMEOUT)
        return status
    finally:
        for process in (server, chain):
            if process is not None and process.poll() is None:
                process.kill()
                process.communicate()
        if log_path is not None:
            if status != 0:
                with open(log_path, "rb") as log:
                    sys.stderr.write(log.read().decode(errors="replace"))
            sys.stderr.write("XQ-sim's log: %s\n" % log_path)


XQ = XQscript.CreateXQ()

if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3]))

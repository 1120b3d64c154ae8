"""Call stacks of a Korva core on the chain model behind XQ-sim, from python3 with the deliverable
module. The chain server's presets put the code words, the stack words and the saved context into
the core's memory and the registers into its thread 0, which stopped at reset; the functions'
names and extents are the ELF symbols of a program that binutils link at their addresses (nm
confirms them), whose symbols the script loads. FrameCount and FrameAllDetails give the frames,
and ReadRegister of a register in each selected frame gives the caller's registers, which are the
ones the instruction-pattern table and the saved-context layout make of the laid-out stack:
- the pc in a prologue after its pair push of D0.4/D1.4: the caller's stack pointer lies below
  the push, and its D0.4 and return address are the pushed words;
- the pc past a prologue that parked the frame pointer in D0.4 after pushing pair 4: the pushed
  D0.4 is the caller's A0.1;
- the pc in an epilogue after its pair pop of D0.4/D1.4: the caller's stack pointer is the
  function's entry one, and D0.4 and the return address are the frame's own registers, not the
  words the prologue pushed;
- a function called from the run-time interface's trigger entry point: the trigger's frame takes
  the interrupted registers from the context saved at its A0.1, and the interrupted function's
  caller is found from the stack that context points at; so also with A0.2 and A1.2 in the
  context's extension area, which its save mask announces, and with the extended layout that
  a thread whose CT.28 has bit 15 set saves 48 bytes below its A0.1, which the script writes
  and reads back at its address;
- the pc in the root interrupt handler on such a thread: its own frame, with no callee, takes
  the interrupted registers from the extended context;
- a recursion whose every frame pushed the same return address stops at the call stack's bound
  of 129 frames.
FrameDetails of each level is its FrameAllDetails entry; the level after the last is refused.
Both Korva 2 cores of the chain model: a Korva 2.1 and a Zib."""
import os
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from quv_chain_board import KorvaChainBoard, on_stopped_thread
from xq_sim_fixture import message_of

# Instruction words of the pattern table.
PUSH_PAIR_4 = 0xB72001E3  # pair push D0.4/D1.4 (register 4 in bits 19-23)
ALLOCATE_8 = 0x82000040  # stack allocate, low: 8 bytes in bits 3-18
ALLOCATE_16 = 0x82000080
POP_PAIR_4 = 0xC7203FE2  # pair pop D0.4/D1.4
RELEASE_8 = 0x8A000040  # stack release: 8 bytes
RELEASE_16 = 0x8A000080
RETURN = 0xA32008A0
CALL = 0xAB000000
PARK_FRAME_POINTER = 0xA3090C20  # the caller's frame pointer copied into D0.4
BODY = 0x12345678  # no pattern

# The functions, at their addresses in memory that the core reaches through its system bus:
# their code in the core's memory, their symbols in the program.
LEAF = 0x10001000  # pushes pair 4, allocates 16; pops pair 4, releases 16, returns
LEAF_CODE = [PUSH_PAIR_4, ALLOCATE_16] + [BODY] * 6 + [POP_PAIR_4, RELEASE_16, RETURN]
MAIN = 0x10002000  # pushes pair 4, allocates 8, calls at +0x18
MAIN_CODE = [PUSH_PAIR_4, ALLOCATE_8] + [BODY] * 4 + [CALL, BODY, POP_PAIR_4, RELEASE_8, RETURN]
MAIN_CALL = MAIN + 0x18
MAIN_RETURN = MAIN + 0x1C
HANDLER = 0x10003000  # what the trigger calls
HANDLER_CODE = [PUSH_PAIR_4, ALLOCATE_8] + [BODY] * 4 + [POP_PAIR_4, RELEASE_8, RETURN]
TRIGGER = 0x10004000  # the trigger entry point: pushes pair 4, allocates 8, calls at +0xC
TRIGGER_CODE = [PUSH_PAIR_4, ALLOCATE_8, BODY, CALL, BODY, POP_PAIR_4, RELEASE_8, RETURN]
TRIGGER_CALL = TRIGGER + 0xC
INTERRUPTED = 0x10005000  # what the trigger interrupted: pushes pair 4, allocates 8
INTERRUPTED_CODE = [PUSH_PAIR_4, ALLOCATE_8] + [BODY] * 4 + [POP_PAIR_4, RELEASE_8, RETURN]
RECURSIVE = 0x10006000  # pushes pair 4, calls itself at +8
RECURSIVE_CODE = [PUSH_PAIR_4, BODY, CALL, BODY, POP_PAIR_4, RETURN]
RECURSIVE_CALL = RECURSIVE + 8
RECURSIVE_RETURN = RECURSIVE + 0xC
ROOT = 0x10008000  # the root interrupt handler: pushes pair 4, allocates 8
ROOT_CODE = [PUSH_PAIR_4, ALLOCATE_8] + [BODY] * 4 + [POP_PAIR_4, RELEASE_8, RETURN]
PARKING = 0x10009000  # pushes pair 4, parks the frame pointer in D0.4, allocates 16
PARKING_CODE = ([PUSH_PAIR_4, PARK_FRAME_POINTER, ALLOCATE_16] + [BODY] * 5
                + [POP_PAIR_4, RELEASE_16, RETURN])
TRIGGER_NAME = "___RUVASyncTrigger"
ROOT_NAME = "___RUVStdRootIntHandler"
FUNCTIONS = [("leaf_fn", LEAF, LEAF_CODE), ("main_fn", MAIN, MAIN_CODE),
             ("handler_fn", HANDLER, HANDLER_CODE), (TRIGGER_NAME, TRIGGER, TRIGGER_CODE),
             ("interrupted_fn", INTERRUPTED, INTERRUPTED_CODE),
             ("recursive_fn", RECURSIVE, RECURSIVE_CODE), (ROOT_NAME, ROOT, ROOT_CODE),
             ("parking_fn", PARKING, PARKING_CODE)]
# A return address whose preceding word is no call: a chain that reaches it ends there.
NOWHERE = 0x10007000
NOWHERE_CODE = {NOWHERE - 4: BODY}

# Thread 0's live registers: D0.0 to D0.7, D1.0 to D1.7, A0.0 to A0.3 and A1.0 to A1.3, those the
# chain's cores read back by name (name: (unit, index, value)); the stack pointer A0.0, the frame
# pointer A0.1, D1.4 and the PC are the case's.
UNITS = {"D0": 1, "D1": 2, "A0": 3, "A1": 4}
NAMES = {("D0", 0): "D0Re0", ("D0", 1): "D0Ar6", ("D0", 2): "D0Ar4", ("D0", 3): "D0Ar2",
         ("D0", 4): "D0FrT", ("D1", 0): "D1Re0", ("D1", 1): "D1Ar5", ("D1", 2): "D1Ar3",
         ("D1", 3): "D1Ar1", ("D1", 4): "D1RtP", ("A0", 0): "A0StP", ("A0", 1): "A0FrP",
         ("A1", 0): "A1GbP", ("A1", 1): "A1LbP"}
COUNTS = {"D0": 8, "D1": 8, "A0": 4, "A1": 4}
LIVE = {}
for _unit, _count in COUNTS.items():
    for _index in range(_count):
        LIVE[NAMES.get((_unit, _index), "%s.%d" % (_unit, _index))] = (
            UNITS[_unit], _index, int(_unit, 16) << 24 | 0x5500 | _index)
SP = 0x20001000
FP = 0x20000E00
LIVE_D0_4 = LIVE["D0FrT"][2]
# The call stack's bound: frames 0 to 128.
FRAME_LIMIT = 129
CORES = {"korva_2_1": 4, "zib": 5}
# Read the program's symbols only: the code is the chain server's.
SYMBOLS_ONLY = 0x2


def register_values(registers):
    return {name: value for name, (_, _, value) in registers.items()}


def link_program(directory):
    """Links the functions' symbols at their addresses; nm lists each where it was placed."""
    source = os.path.join(directory, "program.s")
    objects = os.path.join(directory, "program.o")
    program = os.path.join(directory, "program.elf")
    link = ["ld", "-m", "elf_i386", "-e", "0", "-o", program]
    with open(source, "w") as text:
        for i, (name, address, code) in enumerate(FUNCTIONS):
            text.write('.section .t%d,"ax",@progbits\n.globl %s\n.type %s,@function\n%s:\n'
                       ".skip %d\n.size %s, %d\n" % (i, name, name, name, 4 * len(code), name,
                                                     4 * len(code)))
            link.append("--section-start=.t%d=0x%x" % (i, address))
    # The binutils are built without the sanitizers: they run without the module's variables.
    environment = program_environment()
    subprocess.run(["as", "--32", "-o", objects, source], check=True, env=environment)
    subprocess.run(link + [objects], check=True, env=environment)
    listed = {}
    for line in subprocess.run(["nm", program], check=True, capture_output=True, text=True,
                               env=environment).stdout.splitlines():
        address, _, name = line.split()
        listed[name] = int(address, 16)
    return program, listed


class Case:
    """One stack: the PC, the live registers that differ from LIVE, memory words (address:
    word) beyond the code, and the frames expected: (call site, function, offset from the
    function's start, registers as the frame sees them); control: ((name, address), value) of
    the control registers the script writes."""

    def __init__(self, pc, registers, memory, frames, control=()):
        self.pc = pc
        self.control = control
        self.registers = dict(LIVE)
        for name, value in registers.items():
            unit, index, _ = LIVE[name]
            self.registers[name] = (unit, index, value)
        self.code = dict(NOWHERE_CODE)
        for _, address, code in FUNCTIONS:
            for i, word in enumerate(code):
                self.code[address + 4 * i] = word
        self.memory = dict(memory)
        self.memory.update(self.code)
        self.frames = frames

    def live(self):
        values = register_values(self.registers)
        values["PC"] = self.pc
        return values


def with_values(base, **changes):
    values = dict(base)
    values.update(changes)
    return values


def prologue_case():
    """The pc after the leaf's pair push, before its allocation: 8 bytes are on the stack, D0.4
    at the entry stack pointer and D1.4 above it. main's push lies below that, its return into
    nowhere callable."""
    entry_sp = SP - 8
    memory = {entry_sp: 0x5AFE0D04, entry_sp + 4: MAIN_RETURN,
              entry_sp - 16: 0x0D040D04, entry_sp - 12: NOWHERE}
    live = with_values(register_values(LIVE), A0StP=SP, A0FrP=FP, D1RtP=0xD1000004,
                       PC=LEAF + 4)
    caller = with_values(live, A0StP=entry_sp, D0FrT=0x5AFE0D04, D1RtP=MAIN_RETURN,
                         PC=MAIN_RETURN)
    return Case(LEAF + 4, {"A0StP": SP, "A0FrP": FP, "D1RtP": 0xD1000004}, memory,
                [(LEAF + 4, "leaf_fn", 4, live), (MAIN_CALL, "main_fn", 0x18, caller)])


def parked_frame_pointer_case():
    """The pc past a prologue that pushed pair 4, then parked the frame pointer in D0.4 and
    allocated 16: the caller's stack pointer is SP - 24, and the word pushed as D0.4 is also the
    caller's A0.1."""
    entry_sp = SP - 24
    memory = {entry_sp: 0x0FAB0001, entry_sp + 4: MAIN_RETURN,
              entry_sp - 16: 0x0D040D04, entry_sp - 12: NOWHERE}
    live = with_values(register_values(LIVE), A0StP=SP, A0FrP=FP, D1RtP=0xD1000004,
                       PC=PARKING + 0x14)
    caller = with_values(live, A0StP=entry_sp, D0FrT=0x0FAB0001, A0FrP=0x0FAB0001,
                         D1RtP=MAIN_RETURN, PC=MAIN_RETURN)
    return Case(PARKING + 0x14, {"A0StP": SP, "A0FrP": FP, "D1RtP": 0xD1000004}, memory,
                [(PARKING + 0x14, "parking_fn", 0x14, live),
                 (MAIN_CALL, "main_fn", 0x18, caller)])


def epilogue_case():
    """The pc after the leaf's pair pop, at its stack release: of the 24 bytes the prologue put on
    the stack 8 are released, so the caller's stack pointer is SP - 16, and D0.4 and D1.4 are
    already the caller's: the words the prologue pushed (here made different) are not read."""
    entry_sp = SP - 16
    memory = {entry_sp: 0xBAD0D004, entry_sp + 4: NOWHERE,
              entry_sp - 16: 0x0D040D04, entry_sp - 12: NOWHERE}
    live = with_values(register_values(LIVE), A0StP=SP, A0FrP=FP, D1RtP=MAIN_RETURN,
                       PC=LEAF + 0x24)
    caller = with_values(live, A0StP=entry_sp, PC=MAIN_RETURN)
    return Case(LEAF + 0x24, {"A0StP": SP, "A0FrP": FP, "D1RtP": MAIN_RETURN}, memory,
                [(LEAF + 0x24, "leaf_fn", 0x24, live), (MAIN_CALL, "main_fn", 0x18, caller)])


# The context the trigger saved at the handler's A0.1 (the Ruv layout of a Korva 2 core: a
# 120-byte header; flags and save mask 0, so only the header's registers): the interrupted pc,
# D pairs 0 to 7, TXRPT, TXBPOBITS, TXMODE, TXDIVTIME, A pairs 0 to 3.
CONTEXT = FP
INTERRUPTED_PC = INTERRUPTED + 0x10
INTERRUPTED_SP = 0x20000C00
INTERRUPTED_FP = 0x20000B00
SAVED_D = [(0xC0D00000 | i, 0xC1D10000 | i) for i in range(8)]
SAVED_A = [(INTERRUPTED_SP, 0xC1A10000), (INTERRUPTED_FP, 0xC1A10001),
           (0xC0A00002, 0xC1A10002), (0xC0A00003, 0xC1A10003)]


# With bit 12 of its save mask (the upper half of the first word) the context keeps A0.2 and A1.2
# in its extension area, whose address the header holds in the A1.2 slot.
EXTENSION = 0x20000D00
EXTENSION_A2 = (0xE0A00002, 0xE1A10002)


def context_words(extension=None):
    words = [0 if extension is None else 0x1000 << 16, INTERRUPTED_PC]
    for d0, d1 in SAVED_D:
        words += [d0, d1]
    words += [0x7E570001, 0x7E570002, 0x7E570003, 0x7E570004]
    for i, (a0, a1) in enumerate(SAVED_A):
        words += [a0, extension if i == 2 and extension is not None else a1]
    assert len(words) * 4 == 120
    memory = {CONTEXT + 4 * i: word for i, word in enumerate(words)}
    if extension == EXTENSION:
        memory.update({EXTENSION: EXTENSION_A2[0], EXTENSION + 4: EXTENSION_A2[1]})
    return memory


# A thread whose CT.28 has bit 15 set saves the extended layout, 48 bytes below its A0.1: A0.0,
# A1.0, A0.1, A1.1, D0.0, D1.0, D0.4, D1.4, TXMODE, TXRPT, TXSTATUS, the pc; here TXSTATUS
# announces no catch registers (bit 22 clear) and 2 words of 8 bytes to skip (bits 25 to 27);
# then 8 bytes not used, D pairs 1, 2, 3, 5, 6, 7, and A0.2, A1.2, A0.3, A1.3.
CT28 = ("TXDIVTIME", 0x04800000 + 8 * 28)
EXTENDED_LAYOUT = 0x8000
EXTENDED_TXSTATUS = 2 << 25


def extended_context_words():
    block = CONTEXT - 48
    words = [SAVED_A[0][0], SAVED_A[0][1], SAVED_A[1][0], SAVED_A[1][1], SAVED_D[0][0],
             SAVED_D[0][1], SAVED_D[4][0], SAVED_D[4][1], 0x7E570003, 0x7E570001,
             EXTENDED_TXSTATUS, INTERRUPTED_PC]
    # The skipped words: a reader that did not skip them would take them as registers.
    words += [0x5C1B0000 | i for i in range(4)]
    words += [0x0E5E0000, 0x0E5E0001]
    for i in (1, 2, 3, 5, 6, 7):
        words += list(SAVED_D[i])
    words += [SAVED_A[2][0], SAVED_A[2][1], SAVED_A[3][0], SAVED_A[3][1]]
    assert len(words) * 4 == 48 + 16 + 72
    return {block + 4 * i: word for i, word in enumerate(words)}


def trigger_case(extended=False, extension=None):
    """The pc on the handler's first word, called by the trigger entry point; the trigger's frame
    takes the interrupted registers from the context (the extended layout, or the Ruv layout
    with A pair 2 in the extension area at extension); the interrupted function, past its
    prologue, pushed pair 4 (its return into main) and allocated 8 below the saved stack pointer;
    main's return leads nowhere callable."""
    interrupted_entry = INTERRUPTED_SP - 16
    main_entry = interrupted_entry - 16
    memory = extended_context_words() if extended else context_words(extension)
    memory.update({interrupted_entry: 0x1D0D0004, interrupted_entry + 4: MAIN_RETURN,
                   main_entry: 0x3D0D0004, main_entry + 4: NOWHERE})
    live = with_values(register_values(LIVE), A0StP=SP, A0FrP=CONTEXT, D1RtP=TRIGGER_CALL + 4,
                       PC=HANDLER)
    # On the first word nothing was executed: the caller has the live registers and the return
    # address.
    trigger = with_values(live, PC=TRIGGER_CALL + 4)
    interrupted = {"PC": INTERRUPTED_PC}
    for i, (d0, d1) in enumerate(SAVED_D):
        interrupted[NAMES.get(("D0", i), "D0.%d" % i)] = d0
        interrupted[NAMES.get(("D1", i), "D1.%d" % i)] = d1
    for i, (a0, a1) in enumerate(SAVED_A):
        if i == 2 and extension is not None:
            a0, a1 = EXTENSION_A2
        interrupted[NAMES.get(("A0", i), "A0.%d" % i)] = a0
        interrupted[NAMES.get(("A1", i), "A1.%d" % i)] = a1
    # main: the pushed pair, the stack below the interrupted function's 16 bytes, and the
    # registers a callee preserves, carried from the context.
    main = {"PC": MAIN_RETURN, "A0StP": interrupted_entry, "D0FrT": 0x1D0D0004,
            "D1RtP": MAIN_RETURN, "A0FrP": INTERRUPTED_FP, "A1GbP": SAVED_A[0][1],
            "A1LbP": SAVED_A[1][1]}
    for i in (1, 2, 3, 5, 6, 7):
        main[NAMES.get(("D0", i), "D0.%d" % i)] = SAVED_D[i][0]
        main[NAMES.get(("D1", i), "D1.%d" % i)] = SAVED_D[i][1]
    control = [(CT28, EXTENDED_LAYOUT)] if extended else []
    return Case(HANDLER, {"A0StP": SP, "A0FrP": CONTEXT, "D1RtP": TRIGGER_CALL + 4}, memory,
                [(HANDLER, "handler_fn", 0, live),
                 (TRIGGER_CALL, TRIGGER_NAME, TRIGGER_CALL - TRIGGER, trigger),
                 (INTERRUPTED_PC, "interrupted_fn", INTERRUPTED_PC - INTERRUPTED, interrupted),
                 (MAIN_CALL, "main_fn", MAIN_CALL - MAIN, main)], control)


def root_handler_case():
    """The pc in the root interrupt handler, past its prologue, on a thread that saves the
    extended layout: the handler's own frame is the one whose context holds the interrupted
    registers, with no callee; the interrupted function and main follow as from the trigger."""
    trigger = trigger_case(True)
    live = with_values(trigger.frames[0][3], PC=ROOT + 0x10)
    return Case(ROOT + 0x10, {"A0StP": SP, "A0FrP": CONTEXT, "D1RtP": TRIGGER_CALL + 4},
                {a: w for a, w in trigger.memory.items() if a not in trigger.code},
                [(ROOT + 0x10, ROOT_NAME, 0x10, live)] + trigger.frames[2:], trigger.control)


def recursion_case():
    """The pc after the recursive function's call of itself; every frame below pushed pair 4 with
    the same return address, 8 bytes each, D0.4 numbered by the frame that pushed it; the stack
    goes on past the bound."""
    memory = {}
    for level in range(1, FRAME_LIMIT + 3):
        memory[SP - 8 * level] = 0xD0040000 | level
        memory[SP - 8 * level + 4] = RECURSIVE_RETURN
    frames = [(RECURSIVE_RETURN, "recursive_fn", RECURSIVE_RETURN - RECURSIVE,
               {"PC": RECURSIVE_RETURN, "A0StP": SP, "D0FrT": LIVE_D0_4})]
    for level in range(1, FRAME_LIMIT):
        frames.append((RECURSIVE_CALL, "recursive_fn", RECURSIVE_CALL - RECURSIVE,
                       {"PC": RECURSIVE_RETURN, "A0StP": SP - 8 * level,
                        "D0FrT": 0xD0040000 | level, "D1RtP": RECURSIVE_RETURN}))
    return Case(RECURSIVE_RETURN, {"A0StP": SP, "A0FrP": FP, "D1RtP": RECURSIVE_RETURN}, memory,
                frames)


CASES = {"prologue": prologue_case, "frame pointer parked": parked_frame_pointer_case,
         "epilogue": epilogue_case, "trigger": trigger_case,
         "trigger, extended context": lambda: trigger_case(True),
         "trigger, context with an extension area": lambda: trigger_case(extension=EXTENSION),
         "root interrupt handler, extended context": root_handler_case,
         "recursion": recursion_case}


class UnwindBoard(KorvaChainBoard):
    """The chain server with the case's registers and memory preset."""

    def __init__(self, pnp, case):
        super().__init__(pnp, list(case.registers.values()) + [(5, 0, case.pc)])
        self.description += "".join(",mem=0x%x:0x%x" % (address, word)
                                    for address, word in sorted(case.memory.items()))


class XQKorvaChainUnwindTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.program, cls.listed = link_program(cls.scratch.name)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_the_program_places_the_functions(self):
        for name, address, _ in FUNCTIONS:
            self.assertEqual(self.listed[name], address, name)

    def check_case(self, xq, case, levels):
        for (register, address), value in case.control:
            xq.WriteRegister(register, value)
            self.assertEqual(xq.ReadLong(address), value, register)
        xq.LoadProgramFileEx(self.program, False, SYMBOLS_ONLY)
        count = xq.FrameCount()
        every = xq.FrameAllDetails()
        self.assertEqual(count, len(case.frames))
        self.assertEqual([list(entry[:3]) for entry in every],
                         [[call, name, offset] for call, name, offset, _ in case.frames])
        with self.assertRaises(XQscript.InvalidArgError) as refused:
            xq.FrameDetails(len(case.frames))
        self.assertEqual(message_of(refused.exception), "Unable to set frame %d" % len(case.frames))
        for level in levels:
            self.assertEqual(list(xq.FrameDetails(level)), list(every[level]))
            _, name, _, registers = case.frames[level]
            self.assertEqual(xq.FrameSetCurrent(level), 0)
            try:
                seen = {register: xq.ReadRegister(register, True) for register in registers}
            finally:
                xq.FrameSetCurrent(0)
            with self.subTest(level=level, function=name):
                self.assertEqual({r: hex(v) for r, v in seen.items()},
                                 {r: hex(v) for r, v in registers.items()})
        # The live registers are the case's, read without a frame.
        self.assertEqual(xq.ReadRegister("PC", False), case.pc)

    def test_the_stacks_unwind_as_the_layouts_say(self):
        for core, pnp in CORES.items():
            for name, make in CASES.items():
                case = make()
                levels = range(len(case.frames))
                if name == "recursion":
                    levels = [0, 1, 2, FRAME_LIMIT - 2, FRAME_LIMIT - 1]
                with self.subTest(core=core, case=name):
                    on_stopped_thread(self, UnwindBoard(pnp, case).start(),
                                      lambda xq: self.check_case(xq, case, levels))


if __name__ == "__main__":
    unittest.main()

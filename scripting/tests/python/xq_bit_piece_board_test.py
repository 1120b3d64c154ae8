"""Bit fields of a structure kept in registers, read through XQ from python3 on XQ-sim serving
the simulated board running the bit-piece fixture (testing/expr_fixtures/bit_piece_fixture.c,
-O2, big-endian with DWARF 4 and little-endian with DWARF 5):
- llvm-dwarfdump-14 shows that the compiler describes the structure with DW_OP_bit_piece of
  registers, one range holding every field in a register of its own;
- at the start of each range of the structure's location list, every field that gdb-multiarch
  prints on qemu-user (running the same program, stopped at the same range) reads through
  XQ.EvaluateSymbol as gdb prints it, signed and unsigned fields alike; the range with all four
  fields in registers reads every one of them, and the whole structure reads as the integer of
  its bytes in the target's order, the bytes as gdb dumps the value ("dump binary value");
- where each field lives: in the range with all four fields in registers, FrameEvaluateSymbol's
  description of each field gives the register that llvm-dwarfdump names for the field's bit
  piece (the origins of the field's bits), with the in-registers flag;
- split()'s structure of two unions, each a 4-byte DW_OP_piece of a register: its members
  smaller than a piece (bytes, halves and bit fields of the words) read through XQ as gdb prints
  them on qemu-user, in both byte orders, and each is located in its word's register;
- spill()'s two words, the first a 4-byte DW_OP_piece of memory and the second one of a register:
  the bit fields of the memory word, of the register word and the one whose bits come from both
  read as gdb prints them; only the field of the register word is located in that register (a
  field partly in memory has no one register);
- mixed()'s structure of three fields, a 20-bit piece of a register, a 3-byte DW_OP_piece of
  another that starts in the middle of a byte and a 20-bit piece of a third: each field reads as
  gdb prints it, in both byte orders; in gap() the middle field is a 3-byte piece of nothing,
  which gdb prints as optimized out and XQ refuses to read, while the two fields around it read
  as gdb prints them;
- assignments through XQ.FrameAssignSymbol at the first range of each shape (four register bit
  pieces; two register words; a memory word and a register word; two memory words; bit pieces
  and a 3-byte piece from mid-byte; pair()'s whole 64-bit variable, a 4-byte DW_OP_piece of each
  of two registers) leave the pieces' registers (XQ.ReadRegister) and memory words
  (XQ.ReadMemoryBlock at the stack pointer plus the frame size from llvm-objdump plus the
  DW_OP_fbreg offset) as gdb's `set var` leaves them on qemu-user at the same range, in both byte
  orders, and the members then read as gdb prints them; a structure's fields take the values
  assigned;
- members with bits kept nowhere (a word of nothing, a field half in a register and half kept
  nowhere, a field of nothing) are refused with "Variable has no usable location information":
  the registers, the memory word and the stack frame's bytes read back unchanged, while gdb
  prints them as optimized out;
- outer()'s 64-bit variable, a 4-byte DW_OP_piece of each of two callee-saved registers, seen
  from frame 1 while clobber() runs with those registers saved in its frame (llvm-objdump's
  stores at the stack pointer) and numbers of its own in them: the outer frame's copy of each
  register is its save slot (gdb prints the save slot's word for the register at frame 1, while
  the live register holds another), the variable reads through XQ at level 1 as gdb prints it
  there, and XQ.FrameAssignSymbol at level 1 is refused with "write to registers are only
  supported at the top level of the call stack": every register and the bytes of both frames
  read back unchanged, and the variable reads as before.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from xq_bit_field_board_test import dumped_bytes, printed_number, run_gdb
from xq_breakpoint_condition_board_test import free_port
from xq_sim_fixture import SimulatedBoard, build_directory, core_address, elf_symbols, halts

FIXTURES = os.path.join(build_directory(), "testing", "expr_fixtures")
sys.path.insert(0, FIXTURES)
import bit_piece_fixture_paths  # noqa: E402

SOFTWARE = 0
SYMBOLS = 0x2
# FrameEvaluateSymbol: the description alone; its location and flags; the in-registers flag.
DESCRIPTION_ONLY = 0xFFFFFFFF
LOCATION, FLAGS = 6, 8
IN_REGISTERS = 0x800
# split()'s members, each smaller than the 4-byte register piece that holds its word.
WORD_MEMBERS = ["words.%s.%s" % (word, member) for word in ("first", "second")
                for member in ("bytes.high", "bytes.next", "bytes.low", "bits.top", "bits.mid",
                               "bits.tail")]
# spill()'s fields: in the memory word, across both words, in the register word.
HALF_FIELDS = ["halves.w.low", "halves.w.span", "halves.w.high", "halves.half[0]",
               "halves.half[1]"]
FIELDS = ("mode", "level", "count", "delta")
# What the fixture stores (its source says so): gdb and XQ agree on these in the range that
# holds all four fields.
STORED = {"mode": 5, "level": -3, "count": 0xABC, "delta": -1930}
# mixed()'s and gap()'s fields, and what the fixture stores in them.
MIXED = {"m.low": 0xABCDE, "m.mid": 0x123456, "m.top": 0x7654}
# How XQ refuses a field kept nowhere, which gdb prints as optimized out.
NO_LOCATION = "Unable to evaluate expression '%s' : Variable has no usable location information"
RANGE = re.compile(r"\[(0x[0-9a-f]+), (0x[0-9a-f]+)\): (.*)")
# A MIPS32 register: what gdb prints of one (signed or not) as the core holds it, 32 bits.
MASK = (1 << 32) - 1


def location_ranges(elf, name="s"):
    """[(start, end, expression text)] of the location list of the structure of that name."""
    dump = subprocess.run([bit_piece_fixture_paths.DWARFDUMP, "--name=" + name, elf], check=True,
                          stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    return [(int(m.group(1), 16), int(m.group(2), 16), m.group(3).rstrip(")"))
            for m in RANGE.finditer(dump)]


def piece_registers(expression):
    """The register of each piece of the expression, as the thread names it ("DW_OP_reg17
    S1_64" is s1), in order."""
    return [name.lower() for name in re.findall(r"DW_OP_reg\d+ (\w+?)(?:_64)?, DW_OP_", expression)]


def read_or_refusal(xq, expression):
    """The expression's value as XQ reads it, or the message of XQ's refusal."""
    try:
        return xq.EvaluateSymbol(expression)
    except XQscript.ExpressionEvaluationError as error:
        return str(error).split(" in parameter '")[0]


def gdb_on_qemu(linux, order, commands):
    """gdb's answer to each command, run on qemu-user running the Linux program from its entry."""
    port = free_port()
    emulator = "qemu-mips" if order == "be" else "qemu-mipsel"
    qemu = subprocess.Popen([emulator, "-g", str(port), linux], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=program_environment())
    try:
        return run_gdb(["-ex", "file " + linux,
                        "-ex", "target remote 127.0.0.1:%d" % port], commands)
    finally:
        qemu.kill()
        qemu.wait()


def printed_at(linux, order, start, expressions):
    """Each expression as gdb prints it on qemu-user (None: not a number) at the address."""
    commands = ["break *0x%x" % start, "continue"] + ["print %s" % e for e in expressions]
    return [printed_number(a) for a in gdb_on_qemu(linux, order, commands)[2:]]


def register_bit_pieces(expression):
    """How many pieces of the expression are DW_OP_bit_piece of a register."""
    return len(re.findall(r"DW_OP_reg\d+ \w+, DW_OP_bit_piece", expression))


def on_qemu(linux, order, starts):
    """At each start address, in order: each field as gdb prints it (None: optimized out), and
    the whole structure's bytes as gdb dumps them (None when gdb cannot)."""
    with tempfile.TemporaryDirectory() as scratch:
        dumps = [os.path.join(scratch, "s%d" % k) for k in range(len(starts))]
        commands = ["break *0x%x" % start for start in starts]
        for dump in dumps:
            commands.append("continue")
            commands += ["print s.%s" % field for field in FIELDS]
            commands.append("dump binary value %s s" % dump)
        answers = gdb_on_qemu(linux, order, commands)
        printed = answers[len(starts):]
        step = 2 + len(FIELDS)
        fields = [dict(zip(FIELDS, (printed_number(a)
                                    for a in printed[k * step + 1:k * step + 1 + len(FIELDS)])))
                  for k in range(len(starts))]
        wholes = []
        for dump in dumps:
            if os.path.exists(dump):
                with open(dump, "rb") as image:
                    wholes.append(image.read())
            else:
                wholes.append(None)
    return list(zip(fields, wholes))


# Assignments to members of pieces, made at the first range of each shape of a variable's
# location, in the order the fixture runs them: (variable, the range's shape, [(destination,
# source)], what becomes of them). TAKEN: the structure's fields take the values assigned;
# OVERLAPPING: the union's members, which overlap, read as gdb prints them; REFUSED: members
# with bits kept nowhere are refused.
TAKEN, OVERLAPPING, REFUSED = "taken", "overlapping", "refused"
PIECE_ASSIGNMENTS = [
    ("s", r"(DW_OP_reg\d+ \w+, DW_OP_bit_piece 0x\w+ 0x0(, )?){4}",
     [("s.mode", "2"), ("s.level", "-9"), ("s.count", "0x123"), ("s.delta", "1000")], TAKEN),
    ("words", r"DW_OP_reg\d+ \w+, DW_OP_piece 0x4, DW_OP_piece 0x4",
     [("words.second.bits.mid", "1"), ("words.second.whole", "0")], REFUSED),
    ("words", r"DW_OP_reg\d+ \w+, DW_OP_piece 0x4, DW_OP_reg\d+ \w+, DW_OP_piece 0x4",
     [("words.first.bytes.high", "0x5a"), ("words.first.bits.tail", "0x9c3"),
      ("words.second.bytes.next", "-7"), ("words.second.bits.mid", "-12345")], OVERLAPPING),
    ("halves", r"DW_OP_reg\d+ \w+, DW_OP_piece 0x4, DW_OP_piece 0x4",
     [("halves.w.span", "0x123456"), ("halves.half[1]", "7")], REFUSED),
    ("halves", r"DW_OP_fbreg -?\d+, DW_OP_piece 0x4, DW_OP_reg\d+ \w+, DW_OP_piece 0x4",
     [("halves.half[0]", "0x11223344"), ("halves.half[1]", "0x2468ace0"),
      ("halves.w.span", "0xc0ffee"), ("halves.w.low", "0x5"), ("halves.w.high", "0xbeef")],
     OVERLAPPING),
    ("halves", r"DW_OP_fbreg -?\d+, DW_OP_piece 0x4, DW_OP_fbreg -?\d+, DW_OP_piece 0x4",
     [("halves.half[1]", "0x0badf00d"), ("halves.w.span", "0x5a5a5a"), ("halves.half[0]", "-1")],
     OVERLAPPING),
    ("m", r"DW_OP_reg\d+ \w+, DW_OP_bit_piece 0x14 0x0, DW_OP_reg\d+ \w+, DW_OP_piece 0x3, "
          r"DW_OP_reg\d+ \w+, DW_OP_bit_piece 0x14 0x0",
     [("m.low", "0x12345"), ("m.mid", "0xfedcba"), ("m.top", "0x5a5a")], TAKEN),
    ("m", r"DW_OP_reg\d+ \w+, DW_OP_bit_piece 0x14 0x0, DW_OP_piece 0x3, "
          r"DW_OP_reg\d+ \w+, DW_OP_bit_piece 0x14 0x0",
     [("m.mid", "5")], REFUSED),
    ("v", r"DW_OP_reg\d+ \w+, DW_OP_piece 0x4, DW_OP_reg\d+ \w+, DW_OP_piece 0x4",
     [("v", "0x1122334455667788")], TAKEN),
]
# How XQ refuses to write a member whose bits are kept nowhere.
NOT_KEPT = "Variable has no usable location information"
# The bytes of the stack frame that are read before and after a refused assignment.
FRAME_BYTES = 64
# How XQ refuses to write a register that an outer frame holds a copy of, and what outer()
# keeps in its registers (the fixture's g_kept).
NOT_TOP_LEVEL = ("Write to register failed : 'write to registers are only supported at the top "
                 "level of the call stack'")
KEPT = 0x0fedcba987654321
# The general-purpose registers of the MIPS32 core, by number.
GPRS = ["r%d" % n for n in range(32)]


def piece_shapes(program):
    """Each shape of PIECE_ASSIGNMENTS with the first range of that shape: (the range's first
    instruction, expression). A range may start inside an instruction (0x800011e3: the store
    before it counts as done there); the breakpoint goes at the first instruction inside it."""
    found = []
    for variable, shape, _, _ in PIECE_ASSIGNMENTS:
        found.append(next((((start + 3) & ~3, expression)
                           for start, end, expression in location_ranges(program, variable)
                           if re.fullmatch(shape, expression) and (start + 3) & ~3 < end),
                          None))
    return found


def disassembly(program, function):
    """llvm-objdump's disassembly of the function."""
    return subprocess.run(["llvm-objdump-14", "-d", "--disassemble-symbols=" + function, program],
                          check=True, stdout=subprocess.PIPE, text=True,
                          env=program_environment()).stdout


def frame_size(program, function):
    """The bytes the function's prologue takes from the stack pointer (its first addiu)."""
    return int(re.search(r"addiu\s+\$sp, \$sp, -(\d+)", disassembly(program, function)).group(1))


def memory_pieces(expression, size):
    """The offsets from the stack pointer of the expression's 4-byte DW_OP_fbreg pieces in a
    function whose frame takes size bytes (the frame base is the call frame's address)."""
    return [size + int(offset)
            for offset in re.findall(r"DW_OP_fbreg (-?\d+), DW_OP_piece 0x4", expression)]


def saved_registers(program, function):
    """{register number: offset from the stack pointer} of the function's saves in its prologue
    (llvm-objdump's "sw $16, 16($sp)")."""
    return {int(number): int(offset) for number, offset in
            re.findall(r"\ssw\s+\$(\d+), (\d+)\(\$sp\)", disassembly(program, function))}


def calls(program, function):
    """The addresses of the function's calls through a register (its jalrs), in order."""
    return [int(address, 16) for address in re.findall(
        r"^\s*([0-9a-f]+):.*\sjalr\s", disassembly(program, function), re.MULTILINE)]


def assigned_on_qemu(linux, order, plans):
    """gdb's `set var` of each plan's assignments on qemu-user, stopped at the plan's start: the
    registers and the memory words of the plan before and after, each assignment's answer, and
    each destination as gdb prints it afterwards (None: not a number)."""
    commands = ["break *0x%x" % plan["start"] for plan in plans]
    for plan in plans:
        state = ["print $%s" % r for r in plan["registers"]]
        state += ["x/4xb $sp + %d" % offset for offset in plan["offsets"]]
        commands += ["continue"] + state
        commands += ["set var %s = %s" % made for made in plan["made"]]
        commands += state + ["print %s" % d for d, _ in plan["made"]]
    answers = gdb_on_qemu(linux, order, commands)[len(plans):]
    found = []
    for plan in plans:
        count = len(plan["registers"]) + len(plan["offsets"])
        made = len(plan["made"])

        def state(chunk):
            registers = {r: printed_number(a) & MASK
                         for r, a in zip(plan["registers"], chunk)}
            words = [dumped_bytes(a) for a in chunk[len(plan["registers"]):]]
            return registers, words
        before = state(answers[1:1 + count])
        said = answers[1 + count:1 + count + made]
        after = state(answers[1 + count + made:1 + 2 * count + made])
        printed = [printed_number(a)
                   for a in answers[1 + 2 * count + made:1 + 2 * count + 2 * made]]
        found.append((before, said, after, printed))
        answers = answers[1 + 2 * count + 2 * made:]
    return found


def reads_at_stops(case, order, elf, starts, reads, load=SYMBOLS):
    """What reads(xq) answers at each start address, in order, the board's core run from the
    program's entry; the program loaded with the flags given (its symbols alone by default)."""
    symbols = elf_symbols(elf)
    board = SimulatedBoard(endian="big" if order == "be" else "little")
    board.elf = elf
    read = []
    with board:
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        xq.EnableAllMemory(board.identifier)
        xq.AddTarget(board.identifier)
        try:
            xq.Stop()
            xq.LoadProgramFileEx(elf, True, load)
            xq.WriteRegister("pc", core_address(symbols["_start"][0]))
            for start in starts:
                made = xq.CreateBreakpoint(SOFTWARE, "0x%x" % start)
                case.assertEqual(xq.GetLastBreakpointError(made), "")
            for start in starts:
                xq.Run()
                case.assertTrue(halts(xq, 120), "0x%x" % start)
                # The MIPS32 core's PC is 32 bits wide.
                case.assertEqual(xq.ReadRegister("pc"), start)
                read.append(reads(xq))
            xq.ClearAllBreakpoints()
        finally:
            xq.Disconnect()
    return read


class XQBitPieceBoardTest(unittest.TestCase):
    def on_board(self, order, elf, starts, reads=None):
        """What reads answers (each field and the whole structure as XQ reads them) at each
        start address, the core run from the entry."""
        if reads is None:
            def reads(xq):
                return ({field: read_or_refusal(xq, "s." + field) for field in FIELDS},
                        xq.EvaluateSymbol("s"))
        return reads_at_stops(self, order, elf, starts, reads)

    def test_fields_in_registers_read_as_gdb_prints_them(self):
        self.assertEqual(len(bit_piece_fixture_paths.FIXTURES), 2)
        for name, order, dwarf, elf, linux in bit_piece_fixture_paths.FIXTURES:
            board_ranges = [r for r in location_ranges(elf) if register_bit_pieces(r[2]) > 0]
            linux_ranges = [r for r in location_ranges(linux) if register_bit_pieces(r[2]) > 0]
            # The board build and the Linux build have the same code, so the same ranges.
            self.assertEqual([r[2] for r in board_ranges], [r[2] for r in linux_ranges], name)
            self.assertIn(len(FIELDS), [register_bit_pieces(r[2]) for r in board_ranges], name)
            printed = on_qemu(linux, order, [r[0] for r in linux_ranges])
            read = self.on_board(order, elf, [r[0] for r in board_ranges])
            for (start, _, expression), (by_gdb, dumped), (by_xq, whole) in zip(
                    board_ranges, printed, read):
                shown = {field: value for field, value in by_gdb.items() if value is not None}
                with self.subTest(fixture=name, range="0x%x" % start, expression=expression):
                    self.assertTrue(shown)
                    if register_bit_pieces(expression) == len(FIELDS):
                        self.assertEqual(shown, STORED)
                        self.assertEqual(len(dumped), 4)
                        self.assertEqual("0x%08x" % whole, "0x%08x" % int.from_bytes(
                            dumped, "big" if order == "be" else "little"))
                    # A field that gdb prints as optimized out is refused, never read as 0.
                    self.assertEqual(by_xq, {field: shown.get(field, NO_LOCATION % ("s." + field))
                                             for field in FIELDS})
    def test_fields_are_located_in_the_registers_of_their_pieces(self):
        def located(xq, names):
            described = {}
            for name in names:
                description = xq.FrameEvaluateSymbol(0, name, DESCRIPTION_ONLY, 0, 0)[0]
                described[name] = (description[LOCATION], description[FLAGS] & IN_REGISTERS)
            return described

        for name, order, dwarf, elf, linux in bit_piece_fixture_paths.FIXTURES:
            fields = [r for r in location_ranges(elf) if register_bit_pieces(r[2]) == len(FIELDS)]
            words = [r for r in location_ranges(elf, "words") if len(piece_registers(r[2])) == 2]
            linux_words = [r for r in location_ranges(linux, "words")
                           if len(piece_registers(r[2])) == 2]
            self.assertTrue(fields and words, name)
            self.assertEqual([r[2] for r in words], [r[2] for r in linux_words], name)
            self.assertEqual(len(re.findall(r"DW_OP_piece 0x4", words[0][2])), 2, name)
            printed = dict(zip(WORD_MEMBERS,
                               printed_at(linux, order, linux_words[0][0], WORD_MEMBERS)))
            first, second = piece_registers(words[0][2])
            field_registers = piece_registers(fields[0][2])

            halves = [r for r in location_ranges(elf, "halves")
                      if re.fullmatch(r"DW_OP_(fbreg|breg29 \w+)[^,]*, DW_OP_piece 0x4, "
                                      r"DW_OP_reg\d+ \w+, DW_OP_piece 0x4", r[2])]
            linux_halves = [r for r in location_ranges(linux, "halves")
                            if r[2] == (halves[0][2] if halves else None)]
            self.assertTrue(halves and linux_halves, name)
            printed_halves = dict(zip(HALF_FIELDS, printed_at(linux, order, linux_halves[0][0],
                                                              HALF_FIELDS)))
            half_register = piece_registers(halves[0][2])[-1]

            def reads(xq):
                pc = xq.ReadRegister("pc")
                if pc == halves[0][0]:
                    return ({field: xq.EvaluateSymbol(field) for field in HALF_FIELDS},
                            located(xq, HALF_FIELDS))
                if pc == words[0][0]:
                    return ({member: xq.EvaluateSymbol(member) for member in WORD_MEMBERS},
                            located(xq, WORD_MEMBERS))
                return located(xq, ["s." + field for field in FIELDS])

            at_fields, at_words, at_halves = self.on_board(
                order, elf, [fields[0][0], words[0][0], halves[0][0]], reads)
            with self.subTest(fixture=name, expression=halves[0][2]):
                self.assertNotIn(None, printed_halves.values())
                self.assertEqual(at_halves[0], printed_halves)
                self.assertEqual(at_halves[1], {
                    "halves.w.low": ("", 0),
                    "halves.w.span": ("", 0),
                    "halves.w.high": (half_register, IN_REGISTERS),
                    "halves.half[0]": ("", 0),
                    "halves.half[1]": (half_register, IN_REGISTERS)})
            with self.subTest(fixture=name, expression=fields[0][2]):
                self.assertEqual({field: at_fields["s." + field] for field in FIELDS},
                                 {field: (register, IN_REGISTERS)
                                  for field, register in zip(FIELDS, field_registers)})
            with self.subTest(fixture=name, expression=words[0][2]):
                self.assertNotIn(None, printed.values())
                self.assertEqual(at_words[0], printed)
                self.assertEqual({member: at_words[1][member] for member in WORD_MEMBERS},
                                 {member: (first if ".first." in member else second,
                                           IN_REGISTERS) for member in WORD_MEMBERS})

    def test_a_byte_piece_after_a_bit_piece_goes_on_at_the_next_bit(self):
        def reads(xq):
            return {member: read_or_refusal(xq, member) for member in MIXED}

        for name, order, dwarf, elf, linux in bit_piece_fixture_paths.FIXTURES:
            def ranges(program):
                # The first range of each shape: every field in a register (mixed()), and the
                # middle one kept nowhere (gap()).
                found = {}
                for start, _, expression in location_ranges(program, "m"):
                    if re.fullmatch(r"DW_OP_reg\d+ \w+, DW_OP_bit_piece 0x14 0x0, "
                                    r"DW_OP_reg\d+ \w+, DW_OP_piece 0x3, "
                                    r"DW_OP_reg\d+ \w+, DW_OP_bit_piece 0x14 0x0", expression):
                        found.setdefault("held", (start, expression))
                    if re.fullmatch(r"DW_OP_reg\d+ \w+, DW_OP_bit_piece 0x14 0x0, DW_OP_piece 0x3, "
                                    r"DW_OP_reg\d+ \w+, DW_OP_bit_piece 0x14 0x0", expression):
                        found.setdefault("gap", (start, expression))
                return found

            board, linux_ranges = ranges(elf), ranges(linux)
            self.assertEqual(sorted(board), ["gap", "held"], name)
            self.assertEqual({k: v[1] for k, v in board.items()},
                             {k: v[1] for k, v in linux_ranges.items()}, name)
            printed = {shape: dict(zip(MIXED, printed_at(linux, order, linux_ranges[shape][0],
                                                         list(MIXED))))
                       for shape in ("held", "gap")}
            self.assertEqual(printed["held"], MIXED, name)
            self.assertEqual(printed["gap"], dict(MIXED, **{"m.mid": None}), name)
            held, gap = self.on_board(order, elf, [board["held"][0], board["gap"][0]], reads)
            with self.subTest(fixture=name, expression=board["held"][1]):
                self.assertEqual(held, printed["held"])
            with self.subTest(fixture=name, expression=board["gap"][1]):
                self.assertEqual(gap, dict(MIXED, **{"m.mid": NO_LOCATION % "m.mid"}))

    def test_members_of_pieces_take_assigned_values_as_gdb_sets_them(self):
        def assign(xq, plan):
            sp = xq.ReadRegister("sp")

            def state():
                registers = {r: xq.ReadRegister(r) for r in plan["registers"]}
                words = [bytes(xq.ReadMemoryBlock(sp + offset, 4, 0))
                         for offset in plan["offsets"]]
                return (registers, words), bytes(xq.ReadMemoryBlock(sp, FRAME_BYTES, 0))
            before, frame_before = state()
            said = [xq.FrameAssignSymbol(0, d, s) for d, s in plan["made"]]
            after, frame_after = state()
            read = [read_or_refusal(xq, d) for d, _ in plan["made"]]
            return before, said, after, read, frame_before == frame_after

        for name, order, dwarf, elf, linux in bit_piece_fixture_paths.FIXTURES:
            shapes, linux_shapes = piece_shapes(elf), piece_shapes(linux)
            self.assertNotIn(None, shapes, name)
            self.assertEqual([s[1] for s in shapes], [s[1] for s in linux_shapes], name)
            # In the order the fixture runs them.
            self.assertEqual([s[0] for s in shapes], sorted(s[0] for s in shapes), name)
            spill = frame_size(elf, "spill")
            self.assertEqual(frame_size(linux, "spill"), spill, name)
            plans = [{"start": start, "made": made, "registers": piece_registers(expression),
                      "offsets": memory_pieces(expression, spill), "outcome": outcome}
                     for (_, _, made, outcome), (start, expression)
                     in zip(PIECE_ASSIGNMENTS, shapes)]
            self.assertEqual([len(plan["offsets"]) for plan in plans if plan["offsets"]], [1, 2],
                             name)
            by_gdb = assigned_on_qemu(linux, order, [dict(plan, start=start) for plan, (start, _)
                                                     in zip(plans, linux_shapes)])
            steps = iter(plans)
            by_xq = self.on_board(order, elf, [plan["start"] for plan in plans],
                                  lambda xq: assign(xq, next(steps)))
            for plan, (start, expression), gdb, xq in zip(plans, shapes, by_gdb, by_xq):
                gdb_before, gdb_said, gdb_after, gdb_printed = gdb
                before, said, after, read, frame_kept = xq
                with self.subTest(fixture=name, expression=expression):
                    # The same registers and memory word before, in both programs.
                    self.assertEqual(before, gdb_before)
                    if plan["outcome"] == REFUSED:
                        # gdb prints them as optimized out after its `set var`, which writes
                        # whatever part of a member is kept and drops the rest without a word;
                        # XQ refuses the whole write and changes nothing.
                        self.assertEqual(gdb_printed, [None] * len(plan["made"]))
                        self.assertEqual(said, [["", NOT_KEPT]] * len(plan["made"]))
                        self.assertEqual(read, [NO_LOCATION % d for d, _ in plan["made"]])
                        self.assertEqual(after, before)
                        self.assertTrue(frame_kept)
                        continue
                    self.assertEqual(said, [["", ""]] * len(plan["made"]))
                    for answer in gdb_said:
                        self.assertNotIn("optimized out", answer)
                    self.assertNotEqual(after, before)
                    # The registers and the memory word read back as gdb leaves them, and the
                    # members as gdb prints them.
                    self.assertEqual(after, gdb_after)
                    self.assertEqual(read, gdb_printed)
                    if plan["outcome"] == TAKEN:
                        self.assertEqual(read, [int(s, 0) for _, s in plan["made"]])

    def test_a_variable_of_an_outer_frame_in_saved_registers_is_not_written(self):
        def at_outer_frame(xq, plan):
            sp = xq.ReadRegister("sp")

            def state():
                registers = {r: xq.ReadRegister(r) for r in GPRS + ["pc"]}
                return registers, bytes(xq.ReadMemoryBlock(sp, plan["frames"], 0))
            value = xq.FrameEvaluateSymbol(1, "kept")[1]
            slots = {r: bytes(xq.ReadMemoryBlock(sp + offset, 4, 0))
                     for r, offset in plan["slots"].items()}
            before = state()
            said = xq.FrameAssignSymbol(1, "kept", "0x1122334455667788")
            after = state()
            return value, slots, before, said, after, xq.FrameEvaluateSymbol(1, "kept")[1]

        for name, order, dwarf, elf, linux in bit_piece_fixture_paths.FIXTURES:
            # clobber()'s last call, by which it holds its own numbers in the saved registers.
            stop, linux_stop = calls(elf, "clobber")[-1], calls(linux, "clobber")[-1]
            saves = saved_registers(elf, "clobber")
            self.assertEqual(saves, saved_registers(linux, "clobber"), name)
            # The range of kept that holds outer()'s return from its call of clobber() (its first
            # call; the return follows the delay slot).
            returns = calls(elf, "outer")[0] + 8
            expression = next(e for start, end, e in location_ranges(elf, "kept")
                              if start <= returns < end)
            self.assertRegex(expression, r"DW_OP_reg\d+ \w+, DW_OP_piece 0x4, "
                                         r"DW_OP_reg\d+ \w+, DW_OP_piece 0x4", name)
            numbers = [int(n) for n in re.findall(r"DW_OP_reg(\d+)", expression)]
            # clobber() saves both of kept's registers.
            self.assertLessEqual(set(numbers), set(saves), name)
            registers = piece_registers(expression)
            answers = gdb_on_qemu(linux, order, ["break *0x%x" % linux_stop, "continue",
                                                 "frame 1", "print kept"] +
                                  ["print $%s" % r for r in registers])
            printed = printed_number(answers[3])
            outer_copies = [printed_number(a) & MASK for a in answers[4:]]
            plan = {"slots": {r: saves[n] for r, n in zip(registers, numbers)},
                    "frames": frame_size(elf, "clobber") + frame_size(elf, "outer")}
            (value, slots, before, said, after, again), = self.on_board(
                order, elf, [stop], lambda xq: at_outer_frame(xq, plan))
            with self.subTest(fixture=name, expression=expression):
                self.assertEqual(printed, KEPT)
                self.assertEqual(value, printed)
                # The outer frame's copy of each register is its save slot, not the register.
                self.assertEqual(
                    [int.from_bytes(slots[r], "big" if order == "be" else "little")
                     for r in registers], outer_copies)
                self.assertNotEqual([before[0]["r%d" % n] for n in numbers], outer_copies)
                self.assertEqual(said, ["", NOT_TOP_LEVEL])
                self.assertEqual(after, before)
                self.assertEqual(again, value)


if __name__ == "__main__":
    unittest.main()

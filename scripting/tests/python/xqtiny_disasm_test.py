"""XQtiny's instruction set and disassembly from Python, against XQ-sim serving the simulated MIPS
board in both byte orders: the instruction set at the pc and at given addresses, what Disassemble
checks before it decodes (option texts, instruction sets without lengths), how far it reads ahead
through the probe, and the decoding itself: the demo program from a memory block and from the
board's memory lists as the MIPS objdump lists it, with flow flags, delay slots and targets
evaluated from the core's registers, and the read-failure and data lines."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import EachByteOrder, demo_elf, elf_section, elf_symbols, program64_elf

NOT_SUPPORTED = "ISA Mode is not supported by disassembler"
NO_REGISTERS = "No registers are available when disassembling in-memory"
PARTIAL = "Partial instruction found"
READ_ERROR = "Failed to read memory (Memory not configured in MMU)"
MIPS32 = 0x1000000
MIPS64R6 = 0x7000000
MIPS16E = 0x5000000
# Where the MIPS16e tests put their code: RAM the demo program does not use.
MIPS16_CODE = 0x80100000
# The C the MIPS16e code is compiled from.
CODEC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "testing",
                     "disasm_fixtures", "src", "codec.c")
FLOW, BRANCH, CALL, RETURN, ISA_SWITCH = 0x20000, 0x1, 0x2, 0x4, 0x10000
NOT_INSTRUCTION = 0x80000000
# The demo program's code lies in kseg0 from here.
CODE = 0x80001000
# The board's RAM ends here (16 MiB from physical 0, seen through kseg0); a read past it fails.
RAM_END = 0x81000000
# What a request reads ahead through its cache at the most, whatever the count.
MOST_AHEAD = 0x10000
# lui gp,0x2 and addiu gp,gp,-32752 as a big-endian buffer.
TWO_INSTRUCTIONS = [0x3C, 0x1C, 0x00, 0x02, 0x27, 0x9C, 0x80, 0x10]


def objdump_rows(elf):
    """(address, hex word, text) of each instruction of the program's .text as objdump -d lists it."""
    listing = subprocess.run(["mips-linux-gnu-objdump", "-d", "-z", "-j", ".text", elf],
                             check=True, stdout=subprocess.PIPE, text=True,
                             env=program_environment()).stdout
    rows = []
    for line in listing.splitlines():
        m = re.match(r"^ *([0-9a-f]+):\t([0-9a-f]+) \t(.*)$", line)
        if m:
            rows.append((int(m.group(1), 16), m.group(2), m.group(3)))
    return rows


def objdump_functions(path, address):
    """{function: [(address, text)]} of the instructions of each function of an object's .text
    as objdump -d lists it with the section at the address: compressed code included, whose rows
    show 16-bit units; functions without instructions (constant pools) left out."""
    listing = subprocess.run(["mips-linux-gnu-objdump", "-d", "-z", "-j", ".text",
                              "--adjust-vma=0x%x" % address, path],
                             check=True, stdout=subprocess.PIPE, text=True,
                             env=program_environment()).stdout
    functions = {}
    rows = None
    for line in listing.splitlines():
        header = re.match(r"^[0-9a-f]+ <([^>]+)>:$", line)
        if header:
            rows = functions.setdefault(header.group(1), [])
            continue
        m = re.match(r"^ *([0-9a-f]+):\t(?:[0-9a-f]{4} )+\s*\t(.*)$", line)
        if m and rows is not None:
            rows.append((int(m.group(1), 16), m.group(2)))
    return {name: rows for name, rows in functions.items() if rows}


def normalised(text):
    """Lower case, split at the first blank and at commas, blanks and <symbol+offset> dropped,
    numbers (and objdump's bare hexadecimal addresses before a <symbol>) as values."""
    text = re.sub(r"(^|[ ,\t])([0-9a-f]+) <[^>]*>", r"\g<1>0x\2", text.lower())
    text = re.sub(r"<[^>]*>", "", text)
    parts = re.split(r"[ \t]", text, maxsplit=1)
    if parts[0] in ("(bad)", ".word"):
        return [".word"]
    pieces = [parts[0]]
    for operand in (parts[1].split(",") if len(parts) > 1 else []):
        operand = re.sub(r"\s", "", operand)
        operand = re.sub(r"(^|[^\w$.])(-?)(0x[0-9a-f]+|[0-9]+)\b",
                         lambda m: m.group(1) + m.group(2) + str(int(m.group(3), 0)), operand)
        if operand:
            pieces.append(operand)
    return pieces


def record_text(record):
    mnemonic, operands = record[2][0]
    return mnemonic + (" " + ",".join(operands) if operands else "")


def record_hex(record):
    return "".join("%02x" % b for b in record[3])


def message_of(error):
    return str(error).split(" in parameter '")[0]


def tiny_isa_name(isa):
    """The name of an instruction set as its mode word prints: "korva" is the second Korva."""
    return "korva2" if isa == "korva" else isa


def expect_refusals(test, tiny, address, isa):
    """What Disassemble refuses before it decodes anything, for code at address in a core whose
    set the ISA text names: a count of -1 without memory, an ISA text in capitals or with an
    extension the sets lack, an unknown option."""
    upper = isa.upper()
    cases = [
        ((address, -1), XQscript.InvalidArgError,
         "count of -1 is only valid when memory is specified"),
        ((address, 1, upper), XQscript.Error,
         "Unrecognised ISA %s in ISA format : %s" % (upper, upper)),
        ((address, 1, isa + "+fpu"), XQscript.Error,
         "Unrecognised ASE fpu in ISA format : %s+fpu" % isa),
        ((address, 1, isa, "auto", TWO_INSTRUCTIONS, "opstrings,loud"), XQscript.Error,
         "Unrecognised disassembler option loud specified in : opstrings,loud"),
    ]
    for arguments, error_class, text in cases:
        with test.assertRaises(error_class) as raised:
            tiny.Disassemble(*arguments)
        test.assertEqual(message_of(raised.exception), text, arguments)


class DisassemblyTest(EachByteOrder, unittest.TestCase):
    """Each test runs against a board of each byte order."""

    def test_the_core_runs_mips32_code_at_its_pc_and_at_even_addresses(self):
        def check(tiny):
            # The core halted where the boards' last test left it: in the demo's MIPS16e code
            # the pc has the ISA bit.
            pc = tiny.ReadRegisters([66])[0]
            self.assertEqual(tiny.GetCurrentISA(), "mips16" if pc & 1 else "mips32")
            self.assertEqual(tiny.GetCurrentISA(CODE), "mips32")
            # An odd address names the core's compressed instruction set, never mips32.
            self.assertIn(tiny.GetCurrentISA(CODE + 1), ("micromips", "mips16", "mips16e2"))
        self.on_each_board(lambda tiny, board: check(tiny))

    def test_arguments_are_checked_before_anything_is_decoded(self):
        self.on_each_board(lambda tiny, board: expect_refusals(self, tiny, CODE, "mips32"))

    def test_option_texts_need_keywords_and_name_the_unknown_one(self):
        none = "no disassembler options specified"
        cases = [
            ("", none),
            ("+,|", none),
            ("  ", none),
            ("HEXVALS", "Unrecognised disassembler option HEXVALS specified in : HEXVALS"),
            ("+0x80000", "Unrecognised disassembler option 0x80000 specified in : +0x80000"),
            ("opstrings\ttracing",
             "Unrecognised disassembler option opstrings\ttracing specified in : "
             "opstrings\ttracing"),
        ]
        def check(tiny):
            for options, text in cases:
                with self.assertRaises(XQscript.Error) as raised:
                    tiny.Disassemble(CODE, 1, "mips32", "auto", TWO_INSTRUCTIONS, options)
                self.assertEqual(message_of(raised.exception), text, options)
            # Texts of keywords decode; none of them changes a MIPS text. Tracing over a memory
            # block evaluates no target that needs no register.
            for options in ("defaults", "defaults+opstrings", "hexvals|symbolics",
                            "opstrings,,tracing", " show_isa ", "uppercase"):
                records = tiny.Disassemble(CODE, 2, "mips32", "auto", TWO_INSTRUCTIONS, options)
                self.assertEqual([record_text(r) for r in records],
                                 ["lui gp,0x2", "addiu gp,gp,-32752"], options)
        self.on_each_board(lambda tiny, board: check(tiny))

    def test_instruction_sets_without_instruction_lengths_are_refused(self):
        def check(tiny):
            for isa in ("shader", "korva", "korva1+dsp"):
                with self.assertRaises(XQscript.Error) as raised:
                    tiny.Disassemble(CODE, 1, isa, "auto", TWO_INSTRUCTIONS)
                self.assertEqual(message_of(raised.exception),
                                 "unknown ISA format : %s specified" % tiny_isa_name(isa), isa)
        self.on_each_board(lambda tiny, board: check(tiny))

    def test_code_that_cannot_be_read_lists_as_read_error_lines(self):
        # Through the probe: what can be read decodes, each instruction past it is a line of the
        # read-error text with no bytes, whether the read ahead or the engine's own read meets
        # the refusal. The probe's own reads show where memory ends: a bus error past the end of
        # RAM, an address the MMU does not map in kuseg. The core is stopped, so that nothing
        # but the test writes the words it reads back.
        def check(tiny):
            tiny.Stop()
            try:
                read_errors(tiny)
            finally:
                tiny.Run()

        def read_errors(tiny):
            for address in (RAM_END, 0):
                with self.assertRaises(XQscript.CommsTargetError):
                    tiny.ReadMemoryBlock(address, 1, 4)
            # lui gp,0x2 and addiu gp,gp,-32752 as RAM's last two words.
            words = [0x3C1C0002, 0x279C8010]
            saved = tiny.ReadMemoryBlock(RAM_END - 8, 2, 4)
            try:
                for i, word in enumerate(words):
                    tiny.WriteMemory(RAM_END - 8 + 4 * i, word, 4)
                self.assertEqual(tiny.ReadMemoryBlock(RAM_END - 8, 2, 4), words)
                cases = [
                    # (start, count, listed texts)
                    (RAM_END - 8, 2, ["lui gp,0x2", "addiu gp,gp,-32752"]),
                    (RAM_END - 8, 4, ["lui gp,0x2", "addiu gp,gp,-32752", READ_ERROR,
                                      READ_ERROR]),
                    (RAM_END - 4, 3, ["addiu gp,gp,-32752", READ_ERROR, READ_ERROR]),
                    (RAM_END, 2, [READ_ERROR, READ_ERROR]),
                    (0, 3, [READ_ERROR] * 3),
                ]
                for start, count, texts in cases:
                    what = (hex(start), count)
                    records = tiny.Disassemble(start, count, "mips32")
                    self.assertEqual([record_text(r) for r in records], texts, what)
                    self.assertEqual([(r[0], r[1]) for r in records],
                                     [(start + 4 * i, 4) for i in range(count)], what)
                    for record, text in zip(records, texts):
                        unread = text == READ_ERROR
                        self.assertEqual(record[6], NOT_INSTRUCTION if unread else 0, what)
                        self.assertEqual(record[3] == [], unread, what)
                    # The engine reads again what the read ahead could not: the same lines.
                    again = [tiny.Disassemble(start + 4 * i, 1, "mips32")[0] for i in range(count)]
                    self.assertEqual([record_text(r) for r in again], texts, what)
            finally:
                for i, word in enumerate(saved):
                    tiny.WriteMemory(RAM_END - 8 + 4 * i, word, 4)
        self.on_each_board(lambda tiny, board: check(tiny))

    def test_the_read_ahead_is_bounded_whatever_the_count(self):
        # A count of 2^31 - 1 reads ahead at most 64 KiB, past the end of RAM or not, and the
        # engine, which has no decoder of microMIPS with MT, refuses the first instruction.
        def check(tiny):
            for start in (RAM_END - MOST_AHEAD, RAM_END - MOST_AHEAD + 2, CODE):
                with self.assertRaises(XQscript.Error) as raised:
                    tiny.Disassemble(start, 2 ** 31 - 1, "micromips+mt")
                self.assertEqual(message_of(raised.exception), NOT_SUPPORTED, hex(start))
            # A count past the signed 32-bit range is negative: only valid with memory.
            with self.assertRaises(XQscript.InvalidArgError) as raised:
                tiny.Disassemble(CODE, 2 ** 31)
            self.assertEqual(message_of(raised.exception),
                             "count of -1 is only valid when memory is specified")
        self.on_each_board(lambda tiny, board: check(tiny))

    def test_the_demo_program_lists_as_objdump_lists_it(self):
        # Its MIPS32 code from a memory block of each stretch (count -1: to its end) and from the
        # board's memory; its MIPS16e function (objdump's rows of 16-bit units) from the board's
        # memory with "auto" at its odd address.
        def check(tiny, board):
            elf = demo_elf(board.endian)
            base, text = elf_section(elf, ".text")
            rows = objdump_rows(elf)
            compressed = objdump_functions(elf, 0)
            self.assertEqual(list(compressed), ["demo_mix"])
            # A memory block holds its words big-endian, whatever the core's byte order.
            if board.endian == "little":
                text = b"".join(text[i:i + 4][::-1] for i in range(0, len(text), 4))
            ends = [base] + [a for f in compressed.values() for a in (f[0][0], f[-1][0] + 2)]
            ends.append(base + len(text))
            for start, end in zip(ends[::2], ends[1::2]):
                expected = [row for row in rows if start <= row[0] < end]
                self.assertEqual([row[0] for row in expected], list(range(start, end, 4)))
                listed = tiny.Disassemble(start, -1, "mips32", "auto",
                                          list(text[start - base:end - base]))
                live = tiny.Disassemble(start, len(expected), "auto")
                for records in (listed, live):
                    self.assertEqual([(r[0], r[1]) for r in records],
                                     [(row[0], 4) for row in expected])
                    for record, (address, word, objdump_text) in zip(records, expected):
                        self.assertEqual(record_hex(record), word, hex(address))
                        self.assertEqual(normalised(record_text(record)),
                                         normalised(objdump_text), hex(address))
                        self.assertEqual(record[7], MIPS32, hex(address))
            for name, function in compressed.items():
                records = tiny.Disassemble(function[0][0] | 1, len(function), "auto")
                self.assertEqual([r[0] for r in records], [row[0] for row in function], name)
                for record, (address, objdump_text) in zip(records, function):
                    self.assertEqual(normalised(record_text(record)), normalised(objdump_text),
                                     "%s 0x%08x" % (name, address))
                    self.assertEqual(record[7], MIPS16E, hex(address))
        self.on_each_board(check)

    def test_mips16e_code_lists_through_auto_at_odd_addresses_as_objdump_lists_it(self):
        # gcc -mips16 code (the disassemblers' C fixture, built for the board's byte order) in
        # the board's RAM: "auto" at each function's odd address is the core's compressed set, MIPS16e on the
        # 24Kf, and each function lists as objdump lists it at that address.
        def check(tiny, board):
            order = "be" if board.endian == "big" else "le"
            scratch = tempfile.mkdtemp(prefix="xqtiny_mips16e_")
            fixture = os.path.join(scratch, "codec.o")
            subprocess.run(["mips-linux-gnu-gcc" if order == "be" else "mipsel-linux-gnu-gcc",
                            "-c", "-O2", "-fno-pic", "-mno-abicalls",
                            "-fno-asynchronous-unwind-tables", "-mabi=32", "-march=mips32r2",
                            "-mips16", "-o", fixture, CODEC], check=True,
                           env=program_environment())
            text = elf_section(fixture, ".text")[1]
            for i in range(0, len(text) - 3, 4):
                tiny.WriteMemory(MIPS16_CODE + i,
                                 int.from_bytes(text[i:i + 4], "big" if order == "be" else "little"),
                                 4)
            functions = objdump_functions(fixture, MIPS16_CODE)
            self.assertGreater(len(functions), 2)
            for name, rows in functions.items():
                records = tiny.Disassemble(rows[0][0] | 1, len(rows), "auto")
                self.assertEqual([r[0] for r in records], [row[0] for row in rows], name)
                for record, (address, objdump_text) in zip(records, rows):
                    self.assertEqual(normalised(record_text(record)), normalised(objdump_text),
                                     "%s 0x%08x" % (name, address))
                    self.assertEqual(record[7], MIPS16E, hex(address))
            # A return traced to the return address the core holds, past its delay slot.
            returns = [r for rows in functions.values()
                       for r in tiny.Disassemble(rows[0][0] | 1, len(rows), "auto", "auto", None,
                                                 "tracing")
                       if r[2][0] == ["jr", ["ra"]]]
            self.assertTrue(returns)
            ra = tiny.ReadRegisters([31])[0]
            # An even return address leaves MIPS16e for MIPS32.
            self.assertEqual(returns[0][6], FLOW | BRANCH | (0 if ra & 1 else ISA_SWITCH))
            self.assertEqual(returns[0][5], 2)
            self.assertEqual(returns[0][4], ra & ~1)
            shutil.rmtree(scratch)
        self.on_each_board(check)

    def test_instruction_set_texts_decode_as_their_sets(self):
        # (ISA text, words, texts, the record's mode word); the release 6 and MSA formats put a
        # blank after each comma, which the operands keep.
        cases = [
            ("mips32+dsp", [0x7C0F0018], ["adduh.qb zero,zero,t7"], 0x1000008),
            ("mips32r6", [0xF8120000], ["jialc s2, 0"], 0x6000000),
            ("mips64", [0x0002103C], ["dsll32 v0,v0,0x0"], 0x2000000),
            ("mips64r6+msa", [0x7801000E], ["addv.b w0, w0, w1"], 0x7000010),
            # Two reserved halfwords (major opcode 010110).
            ("nanomips", [0x5a5b5b5a], [".word 0x5a5b", ".word 0x5b5a"], 0xD000000),
        ]
        def check(tiny):
            for isa, words, texts, mode in cases:
                code = [b for w in words for b in w.to_bytes(4, "big")]
                records = tiny.Disassemble(0x1000, -1, isa, "o32", code)
                self.assertEqual([record_text(r) for r in records], texts, isa)
                self.assertEqual({r[7] for r in records}, {mode}, isa)
                self.assertEqual(sum(r[1] for r in records), len(code), isa)
        self.on_each_board(lambda tiny, board: check(tiny))

    def test_unreadable_code_and_data_words_are_lines_of_their_own(self):
        def check(tiny):
            # A block that ends inside its second instruction; a word that is no instruction.
            records = tiny.Disassemble(0x1000, -1, "mips32", "auto",
                                       TWO_INSTRUCTIONS[:4] + [0xFC, 0, 0, 0, 0x27, 0x9C])
            self.assertEqual([record_text(r) for r in records],
                             ["lui gp,0x2", ".word 0xfc000000", PARTIAL])
            self.assertEqual([r[6] for r in records], [0, NOT_INSTRUCTION, NOT_INSTRUCTION])
            self.assertEqual([r[1] for r in records], [4, 4, 4])
            # The bytes that could be read.
            self.assertEqual(records[2][3], [0x27, 0x9C])
            # nanoMIPS: a block of one byte is a read failure of one byte.
            record = tiny.Disassemble(0x1000, 1, "nanomips", "auto", [0x12])[0]
            self.assertEqual((record_text(record), record[1], record[6]),
                             (PARTIAL, 1, NOT_INSTRUCTION))
        self.on_each_board(lambda tiny, board: check(tiny))

    def test_flow_flags_delay_slots_and_targets_from_the_cores_registers(self):
        def check(tiny, board):
            elf = demo_elf(board.endian)
            rows = objdump_rows(elf)
            by_mnemonic = {}
            for address, word, text in rows:
                by_mnemonic.setdefault(text.split("\t")[0], (address, text))
            jal, jal_text = by_mnemonic["jal"]
            jr, _ = by_mnemonic["jr"]
            beq, beq_text = by_mnemonic["beq"]
            tiny.Stop()
            try:
                record = tiny.Disassemble(jal, 1, "auto", "auto", None, "tracing")[0]
                self.assertEqual(record[6], FLOW | CALL)
                self.assertEqual(record[5], 4)
                self.assertEqual(record[4], int(jal_text.split("\t")[1].split()[0], 16))
                # Without tracing no target.
                self.assertEqual(tiny.Disassemble(jal, 1, "auto")[0][4], 0)
                for ra, target, flags in ((0x80001234, 0x80001234, 0),
                                          (0x80001235, 0x80001234, ISA_SWITCH)):
                    tiny.WriteRegister("ra", ra)
                    record = tiny.Disassemble(jr, 1, "auto", "auto", None, "tracing")[0]
                    self.assertEqual((record[4], record[5], record[6]),
                                     (target, 4, FLOW | RETURN | flags), hex(ra))
                # beq: taken or not as the two registers are equal.
                registers = re.split(r"[\t,]", beq_text)[1:3]
                taken = int(beq_text.split(",")[-1].split()[0], 16)
                for second, target in ((7, taken), (8, beq + 8)):
                    tiny.WriteRegister(registers[0], 7)
                    if registers[1] != "zero":
                        tiny.WriteRegister(registers[1], second)
                    elif second != 7:
                        continue
                    record = tiny.Disassemble(beq, 1, "auto", "auto", None, "tracing")[0]
                    self.assertEqual((record[4], record[5], record[6]),
                                     (target, 4, FLOW | BRANCH), beq_text)
                # Over a memory block a register jump has no registers to evaluate.
                with self.assertRaises(XQscript.Error) as raised:
                    tiny.Disassemble(jr, 1, "mips32", "auto", [3, 0xE0, 0, 8], "tracing")
                self.assertEqual(message_of(raised.exception), NO_REGISTERS)
            finally:
                tiny.Run()
        self.on_each_board(check)

    def test_a_traced_target_is_where_a_step_over_the_instruction_goes(self):
        # Each branch and jump of the demo program, the core's pc set to it: one step runs it and
        # its delay slot, and stops at the target that tracing evaluated from the registers.
        def check(tiny, board):
            flow = [(address, text) for address, _, text in objdump_rows(demo_elf(board.endian))
                    if text.split("\t")[0] in ("b", "beq", "jal", "jr")]
            self.assertEqual({text.split("\t")[0] for _, text in flow}, {"b", "beq", "jal", "jr"})
            tiny.Stop()
            resume = tiny.ReadRegister("pc")
            try:
                for address, text in flow:
                    tiny.WriteRegister("pc", address)
                    record = tiny.Disassemble(address, 1, "auto", "auto", None, "tracing")[0]
                    tiny.Step()
                    self.assertEqual(record[4], tiny.ReadRegister("pc") & 0xFFFFFFFF, text)
                    self.assertEqual(record[5], 4, text)
            finally:
                tiny.WriteRegister("pc", resume)
                tiny.Run()
        self.on_each_board(check)


class Mips64r6DisassemblyTest(EachByteOrder, unittest.TestCase):
    """The board's MIPS64 release 6 core in each byte order, running the 64-bit demo program."""

    board_arguments = {"core": "mips64", "program": "demo"}

    def test_the_program_lists_as_objdump_lists_it_and_steps_reach_the_traced_targets(self):
        # Compact branches have no delay slot; a step over one stops at its target, as a step
        # over a branch with a delay slot does after the slot.
        def check(tiny, board):
            rows = objdump_rows(program64_elf("demo", board.endian))
            tiny.Stop()
            resume = tiny.ReadRegister("pc")
            try:
                records = tiny.Disassemble(rows[0][0], len(rows), "auto")
                self.assertEqual([(r[0], record_hex(r)) for r in records],
                                 [(address, word) for address, word, _ in rows])
                for record, (address, _, text) in zip(records, rows):
                    self.assertEqual(normalised(record_text(record)), normalised(text), text)
                    self.assertEqual(record[7], MIPS64R6, text)
                slots = {"bc": 0, "balc": 0, "beqzc": 0, "bnez": 4, "jr": 4}
                flow = [(address, text) for address, _, text in rows
                        if text.split("\t")[0] in slots]
                self.assertEqual({text.split("\t")[0] for _, text in flow}, set(slots))
                for address, text in flow:
                    tiny.WriteRegister("pc", address)
                    record = tiny.Disassemble(address, 1, "auto", "auto", None, "tracing")[0]
                    tiny.Step()
                    self.assertEqual(record[4], tiny.ReadRegister("pc"), text)
                    self.assertEqual(record[5], slots[text.split("\t")[0]], text)
            finally:
                tiny.WriteRegister("pc", resume)
                tiny.Run()
        self.on_each_board(check)

    def test_isa_texts_options_memory_and_unmapped_code(self):
        # Through the probe under "auto", the core's ISA text and option texts that change no
        # MIPS text, and from the program's .text as a memory block (count -1): the program as
        # objdump lists it. Address 0 lies in the user segment, which no TLB entry of the core
        # maps: the probe's own read fails there, and each instruction is a read-error line.
        def check(tiny, board):
            elf = program64_elf("demo", board.endian)
            rows = objdump_rows(elf)
            base, text = elf_section(elf, ".text")
            # A memory block holds its words big-endian, whatever the core's byte order.
            if board.endian == "little":
                text = b"".join(text[i:i + 4][::-1] for i in range(0, len(text), 4))
            tiny.Stop()
            try:
                start = rows[0][0]
                listings = [tiny.Disassemble(start, len(rows), isa) for isa in ("auto", "mips64r6")]
                listings += [tiny.Disassemble(start, len(rows), "auto", "auto", None, options)
                             for options in ("defaults+opstrings", "hexvals|symbolics",
                                             " show_isa ", "uppercase")]
                listings.append(tiny.Disassemble(base, -1, "mips64r6", "auto", list(text)))
                for records in listings:
                    self.assertEqual([(r[0], r[1], record_hex(r), r[7]) for r in records],
                                     [(address, 4, word, MIPS64R6) for address, word, _ in rows])
                    self.assertEqual([normalised(record_text(r)) for r in records],
                                     [normalised(objdump_text) for _, _, objdump_text in rows])
                with self.assertRaises(XQscript.CommsTargetError):
                    tiny.ReadMemoryBlock(0, 1, 4)
                self.assertEqual([(r[0], r[1], record_text(r), r[3], r[6])
                                  for r in tiny.Disassemble(0, 3, "mips64r6")],
                                 [(4 * i, 4, READ_ERROR, [], NOT_INSTRUCTION) for i in range(3)])
                expect_refusals(self, tiny, start, "mips64r6")
            finally:
                tiny.Run()
        self.on_each_board(check)


if __name__ == "__main__":
    unittest.main()

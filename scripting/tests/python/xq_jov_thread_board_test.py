"""A Jov thread from python3 with the deliverable module, over XQ-sim serving the chain model's
Quv system in each of its generations: the scan makes a Jov thread of the core's version, its
register list follows the Jov register layout, and register contexts read and write the model's
registers, which the chain server reports back. Code addresses count code units wherever a
script gives or gets one: the raw disassembly walks unit by unit, each item the unit's 12 bytes
with the model's code words as its encoding, and binary files go to and from code memory at the
unit the script names, as the chain server's code words read back. A hardware breakpoint on a line that the Jov
split-line program (testing/breakpoint_fixtures/jov_split) spreads over three pieces takes a
comparator at each piece, at llvm-dwarfdump's rows of the line, or is refused with the
comparators' own text where the core has too few."""
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest

import XQscript
from quv_chain_board import VERSIONS, QuvChainBoard
from xq_breakpoints_test import Description
from xq_sim_fixture import build_directory

sys.path.insert(0, os.path.join(build_directory(), "testing", "breakpoint_fixtures"))
import breakpoint_fixture_paths  # noqa: E402

# Code words in target order: (0xA1, r, i) adds i to bank A register r; the breakpoint word.
INCREMENT_DP3 = (0xA1, 3, 1)
BREAK_WORD = (0xFFFFFFE6, 0xFFFFFFFF, 0xFFFFFFFF)
START_PC = 4
# Three increments of DP3 and a breakpoint after them.
PROGRAM = {4: INCREMENT_DP3, 5: INCREMENT_DP3, 6: INCREMENT_DP3, 7: BREAK_WORD}
# Five increments of DP3 from the start.
RUN_PROGRAM = {n: INCREMENT_DP3 for n in range(4, 9)}
SOFTWARE, HARDWARE = 1, 2
# Run status codes of the thread status record.
HARD_RESET, SOFT_BREAK, HARD_BREAK, CPU_TRACED = 4, 10, 11, 12
# The model's cores use the fixed-length instruction set: 12-byte instructions, 12-byte units.
INSTRUCTION_BYTES = CODE_UNIT_BYTES = 12
# A comparator word: the code address with bit 31 as its enable bit.
ENABLED = 0x80000000
ALL_IN_USE = ("Failed to set breakpoint at '%s'. All %s hardware breakpoint resources are in "
              "use.")
# Options of LoadProgramFileEx: read the program file's symbols.
SYMBOLS = 0x2
# The line of the Jov split-line program that lies in three pieces.
SPLIT_FILE, SPLIT_LINE = "jov_split.c", 5
# The chain model keeps a bank register's value above four low bits of its raw data word.
RAW_SHIFT = 4
# Board round trips, at most, of a register read of a halted Jov: XQ-sim reads the whole general
# context (140 words) as one batch of debug-port scans, where waiting for the port before every
# access of every word took some 1,800.
REGISTER_READ_ROUND_TRIPS = 24
ROUND_TRIPS_TOTAL = re.compile(r"round trips:\d+ total:(\d+)")
# The words of the general register context.
GENERAL_CONTEXT_WORDS = 140

# Where each register lives: (first id, last id, context id, offset of the first). Offsets count
# from the start of the register's own context buffer (the base thread reads a register at its
# context's buffer plus its offset).
GENERAL, HARDBREAK, STATIC_CONFIG, CALLSTACK = 2, 8, 4096, 8192
LAYOUT_ROWS = [
    (0, 31, GENERAL, 0), (32, 35, GENERAL, 128), (36, 83, GENERAL, 132), (84, 87, GENERAL, 372),
    (92, 103, GENERAL, 324), (104, 146, GENERAL, 388),
    (147, 150, STATIC_CONFIG, 0), (151, 152, STATIC_CONFIG, 24), (153, 154, STATIC_CONFIG, 16),
    (155, 158, STATIC_CONFIG, 32), (159, 159, HARDBREAK, 0), (165, 166, CALLSTACK, 0),
    (167, 167, CALLSTACK, 4), (183, 192, STATIC_CONFIG, 48), (193, 195, HARDBREAK, 4),
    (197, 204, CALLSTACK, 68),
]
UNIT_BASES = ([210, 347, 484, 621, 758, 895, 1032, 1169],
              [1308, 1442, 1576, 1710, 1844, 1978, 2112, 2246])
# Bits of a listed register: (value kind, first bit, last bit); 255 is unset.
UNSET = (0, 255, 255)


def dwarfdump_statement_rows(program, line):
    """The addresses of the statement rows of a line, as llvm-dwarfdump-14 lists them."""
    # The tool names no target for the Jov machine on stderr; the rows do not need one.
    text = subprocess.run(["llvm-dwarfdump-14", "--debug-line", program], check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return sorted(int(found.group(1), 16) for found in
                  re.finditer(r"^0x([0-9a-f]{16})\s+(\d+)\s.*\bis_stmt\b.*$", text, re.M)
                  if int(found.group(2)) == line and "end_sequence" not in found.group(0))


def high_bit(version):
    # From Quv 320 the model's profile says the data is wide (its narrow-data word is 0): the
    # list is rebuilt with 24-bit address and control registers once the thread reads it.
    return 23 if version >= 320 else 16


def layout_of(number):
    """(context id, offset) of a register id by the layout rows; (0, 0) for one without."""
    for first, last, context, offset in LAYOUT_ROWS:
        if first <= number <= last:
            return context, offset + width_of(number) * (number - first)
    if 168 <= number <= 174:
        return CALLSTACK, 12 + 8 * (number - 168)
    if 175 <= number <= 182:
        return CALLSTACK, 8 + 8 * (number - 175)
    return 0, 0


def width_of(number):
    data_selects = [range(32, 36)] + [range(242 + 137 * k, 246 + 137 * k) for k in range(8)] + \
        [range(1340 + 134 * k, 1344 + 134 * k) for k in range(8)]
    if any(number in r for r in data_selects):
        return 1
    return 2 if number in (165, 166) else 4


def unit_ids(first, last, unit, bank):
    if unit < 0:
        return list(range(first, last + 1))
    ids = []
    for local in range(first, last + 1):
        mapped = local - 3 if local > 137 else local
        if bank == 1 and local > 134:
            mapped -= 3
        ids.append(mapped + UNIT_BASES[bank][unit])
    return ids


def expected_register_list(version):
    """(id, attributes, bits) of each register the thread lists, in order."""
    listed = []
    hb = high_bit(version)

    def add(ids, attributes, bits=UNSET):
        listed.extend((number, attributes, bits) for number in ids)

    def adders(unit, bank):
        u = lambda first, last: unit_ids(first, last, unit, bank)  # noqa: E731
        for first, last in ((0, 15), (16, 31)):
            add(u(first, last), 0)
        add(u(32, 35), 0, (2, 0, 5))
        add(u(36, 43), 8)
        for first in (44, 52, 60, 68, 76, 80):
            add(u(first, first + 7 if first < 76 else first + 3), 8)
        add(u(92, 95), 8)
        add(u(96, 99), 8)
        add(u(100, 103), 8, (2, 26, 31))
        add(u(84, 87), 8, (2, 26, 31))
        add(u(104, 111), 0, (1, 0, hb))
        add(u(112, 119), 0, (1, 0, hb))
        add(u(120, 123), 0, (2, 0, hb))
        add(u(124, 127), 0, (2, 0, hb))
        add(u(128, 128), 0, (1, 0, hb))
        add(u(129, 131), 0, (1, 0, hb))
        if bank == 0:
            add(u(132, 134), 8, (1, 0, hb))
        if unit < 0:
            add(u(135, 137), 8, (1, 0, hb))
        add(u(138, 139), 0, (1, 0, hb))
        if unit < 0:
            add(u(140, 141), 0, (1, 0, hb))
        if bank == 1 and unit == 0:
            add([1306, 1307], 0, (1, 0, hb))

    adders(-1, 0)
    for first, last in ((147, 148), (151, 152), (153, 154)):
        add(range(first, last + 1), 8)
    units = min(vu_units_of(version), 8)
    if units == 0:
        return listed
    if units >= 2:
        for unit in range(units):
            adders(unit, 0)
    for unit in range(units):
        adders(unit, 1)
    for first, last, attributes in ((2380, 2380, 0), (2394, 2401, 0), (2402, 2409, 0),
                                    (2410, 2417, 0), (2418, 2420, 0), (2421, 2423, 0),
                                    (2381, 2383, 0), (2384, 2384, 0), (2424, 2426, 0),
                                    (2427, 2429, 0), (2385, 2387, 0), (2430, 2431, 8),
                                    (2432, 2433, 8), (2388, 2388, 0), (2389, 2392, 8),
                                    (2393, 2393, 0)):
        add(range(first, last + 1), attributes)
    return listed


def vu_units_of(version):
    # The model's profile holds two units; cores read the unit word from Quv 510 on.
    return 2 if version >= 510 else 0


class SharedQuvBoards(unittest.TestCase):
    """One chain server and XQ-sim per generation, started once for the class. Before each
    check the Quv system is power-cycled back to the state its description gave (read back from
    the model), and the check gets a fresh script session with no breakpoints of earlier ones."""

    board_options = {}

    @classmethod
    def setUpClass(cls):
        cls.boards = {}
        try:
            for generation in VERSIONS:
                cls.boards[generation] = QuvChainBoard(generation, **cls.board_options).start()
            cls.power_on = {generation: board.state() for generation, board in cls.boards.items()}
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for board in cls.boards.values():
            board.stop()
        cls.boards = {}

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def on_each_generation(self, check, generations=tuple(VERSIONS)):
        for generation in generations:
            with self.subTest(version=VERSIONS[generation]):
                board = self.boards[generation]
                board.power_cycle()
                self.assertEqual(board.state(), self.power_on[generation])
                targets = self.xq.AddTarget(board.identifier)
                self.assertEqual(len(targets), 1)
                self.xq.SelectTarget(targets[0])
                try:
                    check(board)
                finally:
                    self.xq.ClearAllBreakpoints()
                    self.xq.Disconnect()


class XQJovThreadBoardTest(SharedQuvBoards):
    board_options = {"pc": START_PC, "code": PROGRAM}

    def test_the_scan_makes_a_jov_thread_of_the_cores_version(self):
        def check(board):
            name = "JOV%d" % board.version
            info = self.xq.GetTargetInfo()
            self.assertEqual((info[3], info[10], info[13]), (name, "jov", name))
            self.assertEqual(self.xq.GetABI(), "jov")
            expected = {"display_name": name, "variable_length_isa": False,
                        "number_of_vu_units": vu_units_of(board.version)}
            if board.version == 320:
                expected["vedra_thread_no"] = 0
            self.assertEqual(dict(self.xq.CpuInfo()), expected)

        self.on_each_generation(check)

    def test_the_register_list_follows_the_jov_layout(self):
        names = {row[1]: row[0] for row in self.xq.RegistersInfo("jov")}

        def check(board):
            rows = self.xq.GetRegDefs(0)
            self.assertEqual(rows[0], ["index", "alias_index", "offset", "width", "bit_format",
                                       "bit_start", "bit_end", "format", "display_feature",
                                       "name", "register_type"])
            expected = expected_register_list(board.version)
            self.assertEqual([row[0] for row in rows[1:]], [e[0] for e in expected])
            for row, (number, attributes, bits) in zip(rows[1:], expected):
                context, offset = layout_of(number)
                self.assertEqual(
                    row, [number, 0xFFFF, offset, width_of(number), bits[0], bits[1], bits[2],
                          0, attributes, names[number], context], number)

        self.on_each_generation(check)

    def test_contexts_read_and_write_the_models_registers(self):
        def check(board):
            xq = self.xq
            self.assertEqual(xq.ReadRegister("pc"), START_PC)
            self.assertEqual(board.state()["pc"], START_PC)
            # The core runs the three increments and stops at the breakpoint word.
            xq.Run()
            self.wait_halted()
            state = board.state()
            self.assertEqual(state["a3"] >> RAW_SHIFT, 3)
            self.assertEqual(xq.ReadRegisters(["DP3", "DP4"]),
                             [state["a3"] >> RAW_SHIFT, state["a4"] >> RAW_SHIFT])
            # A written register reaches the core's bank, the others keep their values.
            xq.WriteRegister("DP5", 0x1234)
            state = board.state()
            self.assertEqual(state["a5"] >> RAW_SHIFT, 0x1234)
            self.assertEqual(state["a3"] >> RAW_SHIFT, 3)
            xq.WriteRegister("pc", START_PC)
            self.assertEqual(board.state()["pc"], START_PC)
            self.assertEqual(xq.ReadRegister("pc"), START_PC)
            # The static configuration context holds the core's identification words.
            core_type = board.generation if board.generation <= 5 else 6
            self.assertEqual(xq.ReadRegister("CORE_ID"), 0x0F010000 | core_type)

        self.on_each_generation(check)

    def test_a_register_read_stays_within_its_board_round_trips(self):
        def check(board):
            xq = self.xq
            # XQ-sim logs each host command's round trips and their running sum at level 5.
            tiny = XQscript.XQtiny(board.identifier)
            level = tiny.ReadXQSetting("log level")[0]
            tiny.WriteXQSetting("log level", 5)

            def total():
                sums = ROUND_TRIPS_TOTAL.findall(tiny.GetDiagnosticFile("XQ Verbose Log"))
                return int(sums[-1]) if sums else 0

            try:
                # What a connection reads once is read by the first access.
                xq.ReadRegister("DP3")
                for name, key in (("pc", "pc"), ("DP4", "a4")):
                    before = total()
                    value = xq.ReadRegister(name)
                    trips = total() - before
                    self.assertGreater(trips, 0, "%s reached no board" % name)
                    self.assertLessEqual(trips, REGISTER_READ_ROUND_TRIPS, name)
                    state = board.state()
                    self.assertEqual(value, state[key] >> RAW_SHIFT if key != "pc" else state[key])
            finally:
                tiny.WriteXQSetting("log level", level)

        self.on_each_generation(check, generations=(1, 3, 9))

    def test_each_call_reads_the_general_context_once(self):
        # Registers of the general context at a stop: a script call that reads one reads the
        # whole context (the model counts the data-register reads), once; the next call reads it
        # again, as another client of the probe may have changed the core in between (nothing
        # the probe answers tells), and so answers what the core holds after a register write,
        # a step, a memory write or a write of a register outside the context.
        names = ["DP%d" % n for n in range(16)] + ["pc"]

        def reads(board):
            return board.state()["regreads"]

        asking = []

        def read_all(board):
            """The registers read back, one call each; the model's reads each call costs beyond
            its question of the core's state; and the model's registers."""
            values, costs = [], []
            for name in names:
                before = reads(board)
                values.append(self.xq.ReadRegister(name))
                costs.append(reads(board) - before - asking[0])
            state = board.state()
            expected = [state["a%d" % n] >> RAW_SHIFT for n in range(16)] + [state["pc"]]
            return values, costs, expected

        def check(board):
            xq = self.xq
            self.assertTrue(xq.Run())
            self.wait_halted()
            # What one question of the halted core's state costs the model.
            before = reads(board)
            self.assertFalse(xq.IsRunning())
            asking[:] = [reads(board) - before]
            values, costs, expected = read_all(board)
            self.assertEqual(values, expected)
            # At most the context's words, once a call: a context per register would be many
            # times that.
            context = costs[0]
            self.assertGreater(context, 0)
            self.assertLessEqual(context, GENERAL_CONTEXT_WORDS)
            every_call = [context] * len(names)
            self.assertEqual(costs, every_call)
            self.assertEqual(read_all(board)[1], every_call)
            outside = [row[9] for row in xq.GetRegDefs(0)[1:] if row[10] == 0]
            changes = [
                ("a register write", lambda: xq.WriteRegister("DP5", 0x1234)),
                ("a step", lambda: self.assertTrue(xq.Step())),
                ("a memory write", lambda: xq.WriteMemory(0x10, 1, 4, 0x5A, REGION_A)),
            ]
            if outside:
                changes.append(("a register outside the contexts",
                                lambda: xq.WriteRegister(outside[0], 0)))
            for name, change in changes:
                with self.subTest(name):
                    change()
                    values, costs, expected = read_all(board)
                    self.assertEqual((values, costs), (expected, every_call))
            self.assertEqual(board.state()["a5"] >> RAW_SHIFT, 0x1234)

        self.on_each_generation(check, generations=(1, 4, 9))

    def wait_halted(self):
        for _ in range(2000):
            if not self.xq.IsRunning():
                return
        self.fail("the Jov did not halt")

    def test_the_memory_types_follow_the_version(self):
        def check(board):
            details = {row[0]: row for row in self.xq.GetMemoryDetails()}
            later = board.version >= 320
            expected = {0: "Code Memory",
                        8: "Region A Memory" if later else "Wide Data Memory",
                        9: "Region B Memory" if later else "Narrow Data Memory",
                        10: "Peripheral Memory", 12: "JOV System Bus Registers",
                        13: "Bulk Memory"}
            if later:
                # The model's data is wide, so region L is listed.
                expected.update({16: "JTag Memory", 17: "Region L Memory"})
            if board.version >= 520:
                expected.update({20: "Region C Memory", 22: "Region D Memory"})
            self.assertEqual({space: row[1] for space, row in details.items()}, expected)
            self.assertEqual(details[13][5], 0xB0000000)
            if later:
                self.assertEqual(details[16][7], "__Jtag")

        self.on_each_generation(check)


class XQJovCodeUnitsBoardTest(SharedQuvBoards):
    """Script operations that take or give code addresses, each read back from the chain model."""

    board_options = {"pc": START_PC, "code": PROGRAM}

    def code_bytes(self, words):
        order = ">" if self.xq.GetEndian() else "<"
        return b"".join(struct.pack(order + "3I", *word) for word in words)

    def test_the_raw_disassembly_walks_code_units(self):
        def check(board):
            state = board.state()
            listed = self.xq.DisassembleRaw(START_PC, 4)
            self.assertEqual([(entry[0], entry[1]) for entry in listed],
                             [(address, CODE_UNIT_BYTES) for address in range(START_PC, 8)])
            # A 12-byte encoding is its three words, the last first.
            self.assertEqual([list(entry[3]) for entry in listed],
                             [list(reversed(state["code%d" % n])) for n in range(START_PC, 8)])

        self.on_each_generation(check)

    def test_binary_files_move_code_at_the_named_unit(self):
        def check(board):
            xq = self.xq
            with tempfile.TemporaryDirectory() as scratch:
                saved = os.path.join(scratch, "saved.bin")
                xq.SaveBinaryFile(saved, START_PC, 2 * CODE_UNIT_BYTES)
                state = board.state()
                with open(saved, "rb") as f:
                    self.assertEqual(f.read(),
                                     self.code_bytes([state["code4"], state["code5"]]))
                loaded = os.path.join(scratch, "loaded.bin")
                with open(loaded, "wb") as f:
                    f.write(self.code_bytes([BREAK_WORD]))
                xq.LoadBinaryFile(loaded, 5)
                state = board.state()
                self.assertEqual((state["code4"], state["code5"], state["code6"]),
                                 (INCREMENT_DP3, BREAK_WORD, INCREMENT_DP3))

        self.on_each_generation(check)


class XQJovBreakpointsBoardTest(SharedQuvBoards):
    """Breakpoints and steps of a Jov thread, each read back from the chain model."""

    board_options = {"pc": START_PC, "code": RUN_PROGRAM}

    def run_to_halt(self, board):
        self.assertTrue(self.xq.Run())
        for _ in range(2000):
            if not board.state()["running"]:
                return board.state()
        self.fail("the Jov did not halt")

    def test_a_software_breakpoint_plants_the_break_word_and_stops_the_core(self):
        def check(board):
            xq = self.xq
            made = xq.CreateBreakpointEx(Description(6, mechanism=SOFTWARE))
            self.assertEqual(xq.GetLastBreakpointError(made), "")
            self.assertEqual(board.state()["code6"], BREAK_WORD)
            state = self.run_to_halt(board)
            # Two increments ran; the core stopped at the planted word.
            self.assertEqual(state["a3"] >> RAW_SHIFT, 2)
            self.assertEqual((state["pc"], xq.ReadRegister("pc")), (6, 6))
            # Removal puts the program's word back.
            xq.ClearBreakpoint(made)
            self.assertEqual(board.state()["code6"], INCREMENT_DP3)

        self.on_each_generation(check)

    def test_a_hardware_breakpoint_takes_a_comparator_and_stops_the_core(self):
        def check(board):
            xq = self.xq
            made = xq.CreateBreakpointEx(Description(7, mechanism=HARDWARE))
            self.assertEqual(xq.GetLastBreakpointError(made), "")
            state = board.state()
            self.assertEqual(state["bp0"], ENABLED | 7)
            # The program's code stays as it was.
            self.assertEqual(state["code7"], INCREMENT_DP3)
            state = self.run_to_halt(board)
            self.assertEqual(state["a3"] >> RAW_SHIFT, 3)
            self.assertEqual((state["pc"], xq.ReadRegister("pc")), (7, 7))
            xq.ClearBreakpoint(made)
            self.assertEqual(board.state()["bp0"] & ENABLED, 0)

        self.on_each_generation(check)

    def test_the_comparators_of_each_generation_are_taken_in_order_and_reused(self):
        def check(board):
            xq = self.xq
            comparators = 1 if board.version < 230 else 2 if board.version < 310 else 4
            made = [xq.CreateBreakpointEx(Description(4 + n, mechanism=HARDWARE))
                    for n in range(comparators)]
            state = board.state()
            self.assertEqual([state["bp%d" % n] for n in range(comparators)],
                             [ENABLED | (4 + n) for n in range(comparators)])
            with self.assertRaises(XQscript.BreakpointError) as caught:
                xq.CreateBreakpointEx(Description(12, mechanism=HARDWARE))
            self.assertIn(ALL_IN_USE % ("0x0000000C", "UBC"), str(caught.exception))
            # Removing the first frees comparator 0, which the next breakpoint takes.
            xq.ClearBreakpoint(made[0])
            again = xq.CreateBreakpointEx(Description(13, mechanism=HARDWARE))
            self.assertEqual(xq.GetLastBreakpointError(again), "")
            self.assertEqual(board.state()["bp0"], ENABLED | 13)

        self.on_each_generation(check, generations=(1, 2, 3))

    def test_a_hardware_breakpoint_on_a_split_line_takes_a_comparator_per_piece(self):
        program = breakpoint_fixture_paths.JOV_SPLIT_PROGRAM
        self.assertTrue(program, "binutils did not build the Jov split-line program")
        pieces = dwarfdump_statement_rows(program, SPLIT_LINE)
        self.assertEqual(len(pieces), 3)
        where = "%s:%d" % (SPLIT_FILE, SPLIT_LINE)

        def check(board):
            xq = self.xq
            xq.LoadProgramFileEx(program, True, SYMBOLS)
            comparators = 1 if board.version < 230 else 2 if board.version < 310 else 4
            words = ["bp%d" % n for n in range(comparators)]
            if comparators < len(pieces):
                # The first piece without a comparator refuses the breakpoint; the pieces before
                # it give theirs back.
                with self.assertRaises(XQscript.BreakpointError) as caught:
                    xq.CreateBreakpointEx(Description(where, mechanism=HARDWARE))
                self.assertIn(ALL_IN_USE % ("0x%08X" % pieces[comparators], "UBC"),
                              str(caught.exception))
                state = board.state()
                self.assertEqual([state[word] & ENABLED for word in words], [0] * comparators)
                return
            made = xq.CreateBreakpointEx(Description(where, mechanism=HARDWARE))
            self.assertEqual(xq.GetLastBreakpointError(made), "")
            state = board.state()
            taken = [state[word] for word in words if state[word] & ENABLED]
            self.assertEqual(sorted(taken), [ENABLED | piece for piece in pieces])
            # The program's code stays as it was; the core stops at the first piece it reaches.
            self.assertEqual([state["code%d" % n] for n in range(4, 7)], [INCREMENT_DP3] * 3)
            state = self.run_to_halt(board)
            self.assertEqual((state["pc"], state["a3"] >> RAW_SHIFT), (pieces[0], 1))
            xq.ClearBreakpoint(made)
            state = board.state()
            self.assertEqual([state[word] & ENABLED for word in words], [0] * comparators)

        self.on_each_generation(check, generations=(1, 2, 3))

    def test_a_breakpoint_hit_is_the_threads_run_status(self):
        # (mechanism, run status, the record's stop text)
        cases = [(SOFTWARE, SOFT_BREAK, "RUN-INTERRUPTED [SOFT-BREAK]"),
                 (HARDWARE, HARD_BREAK, "RUN-INTERRUPTED [HARD-BREAK]")]
        for mechanism, code, text in cases:
            def check(board):
                xq = self.xq
                # Out of reset the thread reports the reset, before any run.
                self.assertEqual(xq.GetThreadStatus()[0], HARD_RESET)
                xq.CreateBreakpointEx(Description(6, mechanism=mechanism))
                state = self.run_to_halt(board)
                self.assertEqual((state["pc"], state["a3"] >> RAW_SHIFT), (6, 2))
                status = xq.GetThreadStatus()
                self.assertEqual((status[0], status[4]), (code, text))

            with self.subTest(mechanism=mechanism):
                self.on_each_generation(check)

    def test_automatic_soft_breakpoints_stay_on_whatever_the_script_asks(self):
        # (use soft breakpoints, automatic) asked -> GetSteppingMethods' first three values:
        # on the board's hardware the soft-breakpoint flag is the script's to change, the
        # automatic one is not.
        cases = [((False, False), (False, True, True)), ((True, False), (True, True, True)),
                 ((False, True), (False, True, True)), ((True, True), (True, True, True))]

        def check(board):
            for asked, methods in cases:
                self.xq.SetUseSoftBreaks(*asked)
                self.assertEqual(tuple(self.xq.GetSteppingMethods()[:3]), methods, asked)

        self.on_each_generation(check)

    def test_the_core_steps_and_runs_on_from_a_breakpoint(self):
        # A breakpoint at the PC is found by the PC in code units: the step runs the program's
        # instruction under it, and a run goes on past it.
        def check(board):
            xq = self.xq
            for mechanism in (SOFTWARE, HARDWARE):
                with self.subTest(mechanism=mechanism):
                    board.power_cycle()
                    made = xq.CreateBreakpointEx(Description(6, mechanism=mechanism))
                    state = self.run_to_halt(board)
                    self.assertEqual((state["pc"], state["a3"] >> RAW_SHIFT), (6, 2))
                    if mechanism == SOFTWARE:
                        self.assertEqual(xq.IsBreakpointAtAddress(6, SOFTWARE), made)
                    self.assertTrue(xq.Step())
                    state = board.state()
                    self.assertEqual((state["pc"], state["a3"] >> RAW_SHIFT, state["steps"]),
                                     (7, 3, 1))
                    # The breakpoint is in place again behind the step.
                    self.assertEqual(state["code6"],
                                     BREAK_WORD if mechanism == SOFTWARE else INCREMENT_DP3)
                    self.assertTrue(xq.Run())
                    xq.Stop()
                    self.wait_halted(board)
                    state = board.state()
                    self.assertGreater(state["pc"], 8)
                    self.assertEqual(state["a3"] >> RAW_SHIFT, 5)
                    xq.ClearBreakpoint(made)

        self.on_each_generation(check)

    def wait_halted(self, board):
        for _ in range(2000):
            if not board.state()["running"]:
                return
        self.fail("the Jov did not halt")

    def test_each_step_kind_advances_the_core_by_one_instruction(self):
        # (script call, the record's stop text before the address)
        steps = [("Step", "SINGLE STEP"), ("StepInto", "SINGLE STEP"),
                 ("StepForce", "FORCE STEP")]

        def check(board):
            xq = self.xq
            pc = START_PC
            for number, (call, text) in enumerate(steps, 1):
                self.assertTrue(getattr(xq, call)())
                # A fixed 12-byte instruction is one code unit: the next address is pc + 1.
                pc = next_code_address(pc, INSTRUCTION_BYTES, CODE_UNIT_BYTES)
                state = board.state()
                self.assertEqual((state["pc"], state["steps"], state["running"]), (pc, number, 0),
                                 call)
                self.assertEqual(state["a3"] >> RAW_SHIFT, number, call)
                self.assertEqual(xq.ReadRegister("pc"), pc, call)
                status = xq.GetThreadStatus()
                self.assertEqual((status[0], status[4]),
                                 (CPU_TRACED, "%s to 0x%08X-COMPLETED [CPU-TRACED]" % (text, pc)),
                                 call)

        self.on_each_generation(check)


# Memory types of the windows and of the JTAG memory, where thread 0's ZIZ block lies: region L,
# A and B descriptors and the narrow-data word.
CODE, REGION_A, REGION_B, REGION_C, REGION_D, REGION_L = 0, 8, 9, 20, 22, 17
PERIPHERAL, BUS_REGISTERS, BULK, JTAG = 10, 12, 13, 16
ZIZ_BLOCK = 0x0484E820
# Thread events that a changed configuration sends: the windows were replaced, then the
# register list was rebuilt.
WINDOWS_CHANGED, REGISTERS_CHANGED = 31, 6
ALL_ONES = 0xFFFFFFFF


def expected_windows(version, wide, code_base, code_size, ziz, limit_word):
    """The translation windows of a core on hardware, as rows of GetAddressWindows: below
    version 320 the one code window, else the full map of the core's ZIZ block (target space
    12, the bus registers)."""
    if version < 320:
        return [(CODE, 12 * code_base, 12, 12 * code_base, 12 * (code_base + code_size), 12, 0, 0,
                 ALL_ONES, 0, True)]
    mask, shift = (ALL_ONES, 0) if wide else (0xFFFF0000, 8)
    bus, peripheral_bus = (0x04800000, 0x04840000) if version < 330 else (0x02000000, 0x02040000)
    limit = 0xB4000000 + (4 * (limit_word >> 8) or 0x156F00)
    region_b_base = 0x100000 if wide else 0x18000

    def on_bus(descriptor):
        return 0xB4000000 + 4 * (descriptor >> 8)

    rows = [(CODE, 12 * code_base, 12, 0x80000000 + 12 * code_base,
             0x80000000 + 16 * (code_base + code_size), 16, 0, ALL_ONES, 0),
            # Regions A and the peripheral memory start at 0 from version 320 on.
            (REGION_A, 0, 4, on_bus(ziz[1]), limit, 4, 0, ALL_ONES, 0),
            (REGION_B, 4 * region_b_base, 4, on_bus(ziz[2]), limit, 4, 0, mask, shift),
            (REGION_L, 0x1FC0000, 4, on_bus(ziz[0]), limit, 4, 0, ALL_ONES, 0),
            (PERIPHERAL, 0, 4, peripheral_bus, ALL_ONES, 4, 0, ALL_ONES, 0),
            (BULK, 0xB0000000, 1, 0xB0000000, ALL_ONES, 1, 0, ALL_ONES, 0),
            (BUS_REGISTERS, bus, 1, bus, ALL_ONES, 1, 4, ALL_ONES, 0),
            (JTAG, 0, 1, 0, ALL_ONES, 1, 4, ALL_ONES, 0)]
    if version >= 520:
        rows += [(REGION_C, 0x800000, 4, on_bus(ziz[4]), limit, 4, 0, ALL_ONES, 0),
                 (REGION_D, 0xC00000, 4, on_bus(ziz[5]), limit, 4, 0, ALL_ONES, 0)]
    # A window whose limit lies below its target base maps nothing: the thread leaves it out.
    return sorted((space, source, source_unit, base, end, unit, 12, seventh, window_mask,
                   window_shift, False)
                  for space, source, source_unit, base, end, unit, seventh, window_mask,
                  window_shift in rows if end >= base)


class XQJovMemoryPlacementBoardTest(SharedQuvBoards):
    """Where a Jov thread places its memory, as a script reads it: the translation windows the
    thread installed from the core's configuration, the memory type an address of region A
    memory belongs to, and the events a changed ZIZ block sends."""

    board_options = {"pc": START_PC}

    def profile(self, board):
        """The code range as the script's memory details give it, and the model's ZIZ words
        and limit word."""
        details = {row[0]: row for row in self.xq.GetMemoryDetails()}
        state = board.state()
        code_base, code_end = details[CODE][5], details[CODE][8]
        return code_base, code_end - code_base, [state["ziz%d" % n] for n in range(6)], \
            state["limit"]

    def windows(self):
        return sorted(tuple(window) for window in self.xq.GetAddressWindows())

    def test_the_windows_follow_the_cores_configuration(self):
        def check(board):
            self.assertEqual(self.windows(),
                             expected_windows(board.version, True, *self.profile(board)))

        self.on_each_generation(check)

    def test_region_a_addresses_resolve_to_the_region_that_holds_them(self):
        # (address, from version 320, from version 520); every address stays in region A memory
        # below version 320.
        cases = [(0x10, REGION_A, REGION_A), (0x150000, REGION_B, REGION_B),
                 (0x250000, REGION_A, REGION_C), (0x350000, REGION_A, REGION_D),
                 (0x7F0010, REGION_L, REGION_L), (0x900000, REGION_A, REGION_A)]

        def check(board):
            for address, later, latest in cases:
                expected = latest if board.version >= 520 else \
                    later if board.version >= 320 else REGION_A
                self.assertEqual(self.xq.ResolveMemorySpace(REGION_A, address), expected,
                                 hex(address))
            # Other memory types are answered as they are.
            self.assertEqual(self.xq.ResolveMemorySpace(REGION_B, 0x10), REGION_B)

        self.on_each_generation(check)

    def test_a_changed_ziz_block_replaces_the_windows_and_the_register_list(self):
        def hb_of_address_registers():
            rows = {row[0]: row for row in self.xq.GetRegDefs(0)[1:]}
            return rows[104][6]

        def events():
            return [event[0] for event in self.xq.GetThreadStatus()[10]]

        def check(board):
            xq = self.xq
            code_base, code_size, ziz, limit = self.profile(board)
            self.assertEqual(hb_of_address_registers(), 23)
            # Notifications of the connection so far are not this test's.
            events()
            # (ZIZ word, new value, whether region L has a window): region L moved to where its
            # window fits below the limit, the data made narrow and wide again, region L put
            # back above the limit.
            steps = [(0, 0x3000, True), (3, 1, True), (3, 0, True), (0, ziz[0], False)]
            for word, value, region_l in steps:
                xq.WriteMemory(ZIZ_BLOCK + 4 * word, 1, 4, value, JTAG)
                self.assertEqual(board.state()["ziz%d" % word], value)
                self.assertEqual(events(), [WINDOWS_CHANGED, REGISTERS_CHANGED], (word, value))
                ziz[word] = value
                wide = ziz[3] == 0
                windows = self.windows()
                self.assertEqual(windows, expected_windows(
                    board.version, wide, code_base, code_size, ziz, limit))
                self.assertEqual(REGION_L in [window[0] for window in windows], region_l)
                self.assertEqual(hb_of_address_registers(), 23 if wide else 16)
                spaces = {row[0] for row in xq.GetMemoryDetails()}
                self.assertEqual(REGION_L in spaces, wide)
                # Region B moves down to 0x18000 with narrow data.
                self.assertEqual(xq.ResolveMemorySpace(REGION_A, 0x20000),
                                 REGION_A if wide else REGION_B)
            # Writing the word it already holds changes nothing and sends nothing.
            xq.WriteMemory(ZIZ_BLOCK + 12, 1, 4, 0, JTAG)
            self.assertEqual(events(), [])

        self.on_each_generation(check, generations=[g for g in VERSIONS if VERSIONS[g] >= 320])


def next_code_address(address, size, unit, extra_unit=False):
    """The address after an instruction of size bytes in code units of unit bytes (one unit
    more with the extra-unit bit), wrapping in 32 bits."""
    return (address + size // unit + (1 if extra_unit else 0)) & 0xFFFFFFFF


if __name__ == "__main__":
    unittest.main()

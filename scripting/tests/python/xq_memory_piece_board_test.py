"""A structure local whose pieces lie in memory, in registers, in computed values and nowhere,
read through XQ from python3 on XQ-sim serving the simulated board running the memory-piece
fixture (testing/expr_fixtures/memory_piece_fixture.c, -O2, both byte orders, DWARF 2, 4 and 5),
against gdb-multiarch on qemu-mips -g (qemu-mipsel -g) running the Linux build of the same code:
- llvm-dwarfdump-14 shows that the structure's location list has a piece of memory at the
  static's address (DW_OP_addr of nm's address of s_kept), a piece of a register, a
  DW_OP_stack_value piece and pieces with no location (a DW_OP_piece with nothing before it),
  the same list in the board build and the Linux build;
- stopped at the start of each range of the list, each member that gdb prints as a number reads
  through XQ.EvaluateSymbol as that number (the member in memory as the four bytes at the
  static's address, not the address), and each member that gdb prints as optimized out is
  refused as the local spent, which gdb prints as optimized out as a whole there, is ("Variable
  has no usable location information");
- at the same stops, the structure listed by FrameEvaluateSymbol (flags 0x22, the listing of
  print) names gdb's members in gdb's order, each with gdb's number, and shows "???" (a part it
  cannot show) for each that gdb prints as <optimized out>.
"""
import os
import re
import subprocess
import sys
import unittest

from program_environment import program_environment
from xq_bit_field_board_test import printed_number, run_gdb
from xq_bit_piece_board_test import read_or_refusal, reads_at_stops
from xq_breakpoint_condition_board_test import free_port
from xq_sim_fixture import build_directory, elf_symbols

FIXTURES = os.path.join(build_directory(), "testing", "expr_fixtures")
sys.path.insert(0, FIXTURES)
import memory_piece_fixture_paths  # noqa: E402

DOWNLOAD_AND_SYMBOLS = 0x3
LISTED = 0x22
MEMBERS = ("kept", "held", "lost", "more")
# The fixture's values: kept is s_kept's first value, held g_inputs[0], more three times held.
STORED = {"kept": -9, "held": 123, "more": 369}
# How XQ refuses a member kept nowhere, as it refuses a variable without a location.
NO_LOCATION = "Unable to evaluate expression '%s' : Variable has no usable location information"
RANGE = re.compile(r"\[(0x[0-9a-f]+), (0x[0-9a-f]+)\): (.*)")
MEMBER_LINE = re.compile(r"^\s*(\w+)\s+: (.*?)\s*$")
LISTED_NUMBER = re.compile(r"^(-?\d+) \((?:0x[0-9a-f]+|0)\)$")
GDB_MEMBER = re.compile(r"(\w+) = (-?\d+|<optimized out>)")
# What the listing shows of a member it cannot read.
UNKNOWN = "???"


def location_ranges(elf):
    """[(start, end, expression text)] of the location list of the structure q."""
    dump = subprocess.run([memory_piece_fixture_paths.DWARFDUMP, "--name=q", elf], check=True,
                          stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    return [(int(m.group(1), 16), int(m.group(2), 16), m.group(3).rstrip(")"))
            for m in RANGE.finditer(dump)]


def stops(elf):
    """The first instruction of each range of q's list that holds one, with the range's
    expression, the address of s_kept in it named "s_kept" (the builds place it apart)."""
    kept = "DW_OP_addr 0x%x," % elf_symbols(elf)["s_kept"][0]
    return [((start + 3) & ~3, expression.replace(kept, "DW_OP_addr s_kept,"))
            for start, end, expression in location_ranges(elf) if (start + 3) & ~3 < end]


def empty_pieces(expression):
    """How many pieces of the expression have no location: a DW_OP_piece first or right after
    another piece."""
    return len(re.findall(r"(?:^|DW_OP_piece 0x\w+, )(?=DW_OP_piece)", expression))


def gdb_on_qemu(linux, order, starts):
    """At each start, in order: gdb's print of q and of each member, the core stopped there on
    qemu-user."""
    port = free_port()
    emulator = "qemu-mips" if order == "be" else "qemu-mipsel"
    qemu = subprocess.Popen([emulator, "-g", str(port), linux], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, env=program_environment())
    commands = ["break *0x%x" % start for start in starts]
    for _ in starts:
        commands += ["continue", "print q"] + ["print q.%s" % m for m in MEMBERS]
        commands.append("print spent")
    try:
        answers = run_gdb(["-ex", "file " + linux,
                           "-ex", "target remote 127.0.0.1:%d" % port], commands)
    finally:
        qemu.kill()
        qemu.wait()
    answers = answers[len(starts):]
    step = 3 + len(MEMBERS)
    found = []
    for k in range(len(starts)):
        chunk = answers[k * step:(k + 1) * step]
        whole = [(name, None if value == "<optimized out>" else int(value))
                 for name, value in GDB_MEMBER.findall(chunk[1])]
        members = {}
        for member, answer in zip(MEMBERS + ("spent",), chunk[2:]):
            members[member] = None if "<optimized out>" in answer else printed_number(answer)
            # gdb prints a number or says optimized out, nothing else.
            assert members[member] is not None or "<optimized out>" in answer, answer
        found.append((whole, members))
    return found


def listed_members(text):
    """The listing's members [(name, number or the text shown)], in order."""
    members = []
    for line in text.split("\n")[1:]:
        found = MEMBER_LINE.match(line)
        if found:
            number = LISTED_NUMBER.match(found.group(2))
            members.append((found.group(1),
                            int(number.group(1)) if number else found.group(2)))
    return members


class XQMemoryPieceBoardTest(unittest.TestCase):
    def on_board(self, order, elf, starts):
        """At each start, in order: each member as XQ reads it (or its refusal) and the listing
        of q, the core run from the entry of the program downloaded afresh (the core runs it
        before it is stopped: the download writes the static's first value back, as qemu-user
        starts the Linux build with it)."""
        def reads(xq):
            members = {m: read_or_refusal(xq, "q." + m) for m in MEMBERS}
            members["spent"] = read_or_refusal(xq, "spent")
            return members, xq.FrameEvaluateSymbol(0, "q", LISTED, 0, 0)[2]
        return reads_at_stops(self, order, elf, starts, reads, DOWNLOAD_AND_SYMBOLS)

    def test_the_location_lists_hold_memory_register_value_and_empty_pieces(self):
        self.assertEqual(sorted((order, dwarf) for _, order, dwarf, _, _
                                in memory_piece_fixture_paths.FIXTURES),
                         [("be", 2), ("be", 4), ("be", 5), ("le", 2), ("le", 4), ("le", 5)])
        for name, order, dwarf, elf, linux in memory_piece_fixture_paths.FIXTURES:
            for program in (elf, linux):
                kept = elf_symbols(program)["s_kept"][0]
                expressions = [e for _, _, e in location_ranges(program)]
                with self.subTest(fixture=name, program=program):
                    self.assertTrue(any(
                        e.startswith("DW_OP_addr 0x%x, DW_OP_piece 0x4, " % kept)
                        and re.search(r"DW_OP_reg\d+ \w+, DW_OP_piece 0x4", e)
                        and "DW_OP_stack_value, DW_OP_piece 0x4" in e
                        and empty_pieces(e) > 0 for e in expressions), expressions)
                    # Later the static's member is kept nowhere too.
                    self.assertTrue(any(e.startswith("DW_OP_piece 0x4, DW_OP_reg")
                                        for e in expressions), expressions)
            # The same list in both builds, the static's address apart.
            self.assertEqual([e for _, e in stops(elf)], [e for _, e in stops(linux)], name)

    def test_members_read_as_gdb_prints_them(self):
        for name, order, dwarf, elf, linux in memory_piece_fixture_paths.FIXTURES:
            board_stops, linux_stops = stops(elf), stops(linux)
            self.assertEqual(len(board_stops), 4, name)
            printed = gdb_on_qemu(linux, order, [start for start, _ in linux_stops])
            read = self.on_board(order, elf, [start for start, _ in board_stops])
            seen = set()
            for (start, expression), (whole, by_gdb), (by_xq, listing) in zip(
                    board_stops, printed, read):
                with self.subTest(fixture=name, stop="0x%x" % start, expression=expression):
                    # gdb prints the whole structure with the members it prints one by one.
                    self.assertEqual(whole, [(m, by_gdb[m]) for m in MEMBERS])
                    # spent is optimized out as a whole at every stop.
                    self.assertIsNone(by_gdb.pop("spent"))
                    self.assertEqual(by_xq.pop("spent"), NO_LOCATION % "spent")
                    shown = {m: v for m, v in by_gdb.items() if v is not None}
                    self.assertLessEqual(shown.items(), STORED.items())
                    seen.update(shown)
                    self.assertEqual(by_xq, {m: shown.get(m, NO_LOCATION % ("q." + m))
                                             for m in MEMBERS})
                    self.assertEqual(listed_members(listing),
                                     [(m, UNKNOWN if v is None else v) for m, v in whole],
                                     listing)
            # Every member the fixture stores was read somewhere; lost never is.
            self.assertEqual(seen, set(STORED), name)


if __name__ == "__main__":
    unittest.main()

"""The exchanges with the probe that a listing of an aggregate makes through XQ from python3, on
XQ-sim serving the simulated board running the expression fixture (big-endian, DWARF 4, -O0)
stopped at its stop line, as a counting proxy between XQ and XQ-sim records every exchange
(probe_exchanges):
- FrameEvaluateSymbol with the flags 0x22 reads each listed object's bytes once, however many
  members and elements it has (the structure g_sixteen: its own bytes, which hold its nested
  structure and array, and the structure its last member points to; the array g_array: its
  bytes; the pointer g_pair_pointer: the pointer, then the structure it points to), beside what
  every call at the halt costs (the core's status, and the innermost frame unwound afresh:
  another host connection may have run or changed the core since the last call, and nothing the
  probe answers tells);
- the same listings read from the running core (the option 0x2) read as often, but for the
  pointer, which the running core's mode and the default mode of its target's text read apart;
- what a listing read is not kept past its call: a write between two listings, by
  FrameAssignSymbol and by WriteMemoryBlock, shows in the second (the written word read back
  through ReadMemoryBlock), and the listing otherwise equals the first;
- under a board description whose RAM is cacheable, the members are read by every call all the
  same: a write of a member by the direct client behind XQ's back, a write through XQ, a run and
  a download of the program each show in the next listing, the board's bytes (read back through
  the direct client).
"""
import collections
import os
import re
import struct
import unittest

import XQscript
import xq_expression_table_board_test as table
from probe_exchanges import CountingProxy, add_target, exchanges
from xq_expression_table_board_test import expr_fixture_paths
from xq_program_load_board_test import CACHEABLE_RAM, FULL_LOAD
from xq_sim_fixture import core_address, elf_symbols

FIXTURE = "expr_fixture_be_dwarf4_O0"
LISTED = 0x22
READ_WHILE_RUNNING = 0x2
# text, flags, memory reads halted and running; every halted call adds what an evaluation of a
# constant costs there (its status, and the innermost frame's register block, code and stack).
# Read while the core runs, the pointer
# itself is read in the running core's mode and again, as the text its target's is built on, in
# the default mode.
LISTINGS = [
    ("g_sixteen", LISTED, 2, 2),
    ("g_array", LISTED, 1, 1),
    ("g_pair_pointer", LISTED, 2, 3),
    ("g_sixteen", 0, 0, 0),
    ("g_sixteen.i", 0, 1, 1),
]
# A running core's call asks the status as it connects and as it lets the core go on.
RUNNING_STATUSES = 2


def member_line(listing, name):
    found = re.search(r"^  %s\s+: (.*)  $" % name, listing, re.M)
    return found.group(1) if found else None


class XQAggregateListingExchangesTest(table.XQExpressionTableBoardTest):
    test_a_breakpoint_by_function_name_stops_at_nms_address = None
    test_every_fixture_matches_gdb_on_the_boards_core = None

    def on_fixture(self, check, description=None):
        _, order, _, _, elf, _ = next(row for row in expr_fixture_paths.FIXTURES
                                      if row[0] == FIXTURE)
        symbols = elf_symbols(elf)

        def stopped(xq):
            # XQ goes to the board's probe again, through the proxy; the memory map that on_board
            # gave the board's identifier stays.
            with CountingProxy(self.board.port) as self.proxy:
                xq.Disconnect()
                add_target(xq, self.proxy)
                self.stop_in_the_fixture(xq, elf, symbols)
                check(xq)
        self.on_board(order, elf, stopped, description)

    def member_address(self, xq):
        """The address of g_sixteen.i as the evaluation answers it: gdb's (of the file, in 32
        bits) sign-extended, as the 64-bit thread that serves the 32-bit core holds addresses."""
        elf = next(row[4] for row in expr_fixture_paths.FIXTURES if row[0] == FIXTURE)
        gdb = table.gdb_number(table.gdb_answers(elf, ["print/x &g_sixteen.i"])[0])
        address = xq.FrameEvaluateSymbol(0, "&g_sixteen.i", 0, 16, 0)[1]
        self.assertEqual(address, core_address(gdb))
        return address

    def exchanges(self, xq, text, flags, options=0):
        shown = []
        names = exchanges(self.proxy, lambda: shown.append(
            xq.FrameEvaluateSymbol(0, text, flags, 0, options)[2]))
        return collections.Counter(names), shown[0]

    def test_a_listing_reads_each_object_once(self):
        def check(xq):
            halted = {}
            unwound, _ = self.exchanges(xq, "1", 0)
            self.assertEqual((unwound["inquiry"], unwound["read_registers"]), (1, 1), unwound)
            for text, flags, reads, _ in LISTINGS:
                with self.subTest(text=text, flags=flags):
                    made, shown = self.exchanges(xq, text, flags)
                    expected = collections.Counter(unwound)
                    expected["read_memory"] += reads
                    self.assertEqual(+made, +expected, shown)
                    halted[(text, flags)] = shown
            self.assertEqual(len([line for line in halted[("g_sixteen", LISTED)].split("\n")
                                  if re.match(r"^  \w+\s+: ", line)]), 16)
            self.assertTrue(xq.Run())
            try:
                for text, flags, _, reads in LISTINGS:
                    with self.subTest(text=text, flags=flags, running=True):
                        made, shown = self.exchanges(xq, text, flags, READ_WHILE_RUNNING)
                        self.assertEqual(made["read_memory"], reads, made)
                        self.assertLessEqual(made["inquiry"], RUNNING_STATUSES, made)
                        self.assertEqual(shown, halted[(text, flags)])
            finally:
                xq.Stop()
        self.on_fixture(check)

    def test_a_write_between_two_listings_shows(self):
        def check(xq):
            first = xq.FrameEvaluateSymbol(0, "g_sixteen", LISTED, 0, 0)[2]
            self.assertEqual(member_line(first, "i"), "-70000 (0xfffeee90)", first)
            address = self.member_address(xq)
            for how, value, write in (
                    ("FrameAssignSymbol", 1234,
                     lambda: xq.FrameAssignSymbol(0, "g_sixteen.i", "1234")),
                    ("WriteMemoryBlock", 0x5678,
                     lambda: xq.WriteMemoryBlock(address, 4, 0, struct.pack(">i", 0x5678)))):
                with self.subTest(write=how):
                    xq.FrameEvaluateSymbol(0, "g_sixteen", LISTED, 0, 0)
                    write()
                    self.assertEqual(bytes(xq.ReadMemoryBlock(address, 4, 0)),
                                     struct.pack(">i", value))
                    second = xq.FrameEvaluateSymbol(0, "g_sixteen", LISTED, 0, 0)[2]
                    self.assertEqual(member_line(second, "i"), "%d (0x%x)" % (value, value))
                    self.assertEqual(second.replace(member_line(second, "i"), "-70000 (0xfffeee90)"),
                                     first)
        self.on_fixture(check)

    def test_cacheable_ram_is_read_by_every_call(self):
        description = os.path.join(self.folder, "board_core.xml")
        with open(description, "w") as out:
            out.write(CACHEABLE_RAM)
        elf = next(row[4] for row in expr_fixture_paths.FIXTURES if row[0] == FIXTURE)

        def check(xq):
            first = xq.FrameEvaluateSymbol(0, "g_sixteen", LISTED, 0, 0)[2]
            self.assertEqual(member_line(first, "i"), "-70000 (0xfffeee90)", first)
            address = self.member_address(xq)
            tiny = XQscript.XQtiny(self.board.identifier)
            try:
                def behind(value):
                    tiny.WriteMemory(address, value & 0xFFFFFFFF, 4)
                    self.assertEqual(tiny.ReadMemory(address, 4), value & 0xFFFFFFFF)

                def run():
                    behind(0x5678)
                    self.assertTrue(xq.Run())
                    xq.Stop()

                def download():
                    # The whole program again: its data section puts the member back.
                    xq.LoadProgramFileEx(elf, True, FULL_LOAD)
                    self.stop_in_the_fixture(xq, elf, elf_symbols(elf))
                for how, value, change in (
                        ("the direct client's write", 0x1111, lambda: behind(0x1111)),
                        ("FrameAssignSymbol", 1234,
                         lambda: xq.FrameAssignSymbol(0, "g_sixteen.i", "1234")),
                        ("run", 0x5678, run),
                        ("download", -70000, download)):
                    with self.subTest(change=how):
                        self.exchanges(xq, "g_sixteen", LISTED)
                        change()
                        # Read again: the structure and its pointer's target at least (the
                        # frame is unwound again too, its code and stack read afresh).
                        made, shown = self.exchanges(xq, "g_sixteen", LISTED)
                        self.assertGreaterEqual(made["read_memory"], 2, made)
                        self.assertEqual(member_line(shown, "i"),
                                         "%d (0x%x)" % (value, value & 0xFFFFFFFF), shown)
                        self.assertEqual(tiny.ReadMemory(address, 4), value & 0xFFFFFFFF)
            finally:
                del tiny
        self.on_fixture(check, description)


if __name__ == "__main__":
    unittest.main()

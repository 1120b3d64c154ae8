"""Expressions through XQ from python3 on XQ-sim serving the simulated board running the
expression fixture, while the status of a stop is kept from one evaluation to the next: each
value is evaluated twice at a stop and read back through XQ's register and memory reads; a run
to a second place, a write of the PC and a stop at the first place again give the new state's
values, never the kept stop's.
"""
import unittest

from xq_sim_fixture import core_address, elf_symbols
import xq_expression_table_board_test as board_test

FIXTURE = "expr_fixture_be_dwarf4_O0"
SOFTWARE = 0


def number(text):
    return int(str(text), 0)


class XQExpressionStopStatusTest(unittest.TestCase):
    def setUp(self):
        self.board = board_test.XQExpressionTableBoardTest("test_every_fixture_matches_gdb_on_"
                                                           "the_boards_core")
        self.board.setUp()

    def tearDown(self):
        self.board.tearDown()

    def word_at(self, xq, symbols, name):
        """The 32-bit word of the symbol as XQ's memory read gives it (big-endian board)."""
        data = bytes(xq.ReadMemoryBlock(core_address(symbols[name][0]), 4, 0))
        return int.from_bytes(data, "big")

    def assert_stop(self, xq, symbols, where, pc, locals_):
        """At this stop: $pc, a global and the locals, each evaluated twice, against XQ's reads
        and the values the fixture's C gives."""
        for _ in range(2):
            # The register as the MIPS32 core holds it: nm's 32 bits.
            self.assertEqual(number(xq.EvaluateExpression("$pc")), pc, where)
            self.assertEqual(xq.ReadRegister("pc"), pc, where)
            self.assertEqual(number(xq.EvaluateExpression("g_calls")),
                             self.word_at(xq, symbols, "g_calls"), where)
            for text, value in locals_.items():
                self.assertEqual(number(xq.EvaluateExpression(text)), value, where + ": " + text)

    def test_a_kept_stop_gives_way_to_a_run_a_pc_write_and_the_next_stop(self):
        name, order, _, _, elf, _ = next(row for row in board_test.expr_fixture_paths.FIXTURES
                                         if row[0] == FIXTURE)
        symbols = elf_symbols(elf)
        call_line = board_test.marker_line("call")
        answer = board_test.gdb_answers(elf, ["break expr_fixture.c:%d" % call_line])[0]
        found = board_test.GDB_BREAK.search(answer)
        self.assertIsNotNone(found, answer)
        call = int(found.group(1), 16)

        def check(xq):
            stop = self.board.stop_in_the_fixture(xq, elf, symbols)
            # The first round: count is round & 7 = 0, g_calls not yet counted up.
            self.assert_stop(xq, symbols, "the first stop", stop, {"count": 0, "doubled": 0})
            self.assertEqual(number(xq.EvaluateExpression("g_calls")), 0)
            # A run to the second place: the call of the next round.
            at_call = xq.CreateBreakpoint(SOFTWARE, "expr_fixture.c:%d" % call_line)
            self.assertEqual(xq.GetLastBreakpointError(at_call), "")
            xq.Run()
            self.assertTrue(self.board.halts(xq))
            self.assert_stop(xq, symbols, "the stop at the call", call, {"round": 1})
            self.assertEqual(number(xq.EvaluateExpression("g_calls")), 1)
            # A written PC is the PC the next evaluation sees.
            xq.WriteRegister("pc", core_address(stop))
            self.assert_stop(xq, symbols, "the written PC", stop, {})
            # And a run from there stops at the call again, one round on.
            xq.WriteRegister("pc", core_address(call))
            xq.Run()
            self.assertTrue(self.board.halts(xq))
            self.assert_stop(xq, symbols, "the next stop at the call", call, {"round": 2})
            self.assertEqual(number(xq.EvaluateExpression("g_calls")), 2)
            xq.ClearAllBreakpoints()

        self.board.on_board(order, elf, check)


if __name__ == "__main__":
    unittest.main()

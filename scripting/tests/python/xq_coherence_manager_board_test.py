"""The simulated board's coherence manager as a thread, from python3 with the deliverable module:
XQ-sim serves a chain of the manager's TAP alone. The scan makes the manager a target that the
target walk (GetFirstTarget, GetNextTarget) reaches and GetAllTargets leaves out. Its memory is
read and written through the thread: the trace data region holds the words the board recorded,
and the trace control block's register window reads and writes the block's registers, which the
board reports back (its "tcb" line). It has no instructions and takes no breakpoint."""
import unittest

import XQscript
from quv_chain_board import ChainServerBoard
from xq_sim_fixture import SimulatedBoard

# The manager's trace control block: 1 KiB of trace memory (TCBCONFIG SZ 2), 40 words recorded.
TCB_CONFIG = 0x00040023
RECORDED = 40
# The manager's memory types: the block's registers (four bytes per TAP instruction) and its
# trace data (each 64-bit trace word as two words, the upper half first).
TCB_REGISTERS = 31
TRACE_DATA = 32
TCB_CONTROL_A = 0x10 * 4
TCB_CONTROL_B = 0x11 * 4
TCB_DATA = 0x12 * 4
TCB_CONTROL_C = 0x13 * 4
# TCBCONTROLB: WE (bit 31) writes it; REG (bits 25:21) selects the register TCBDATA reaches and
# WR (bit 20) lets TCBDATA write it.
WRITE_ENABLE = 1 << 31
DATA_WRITES = 1 << 20
TCB_WRITE_POINTER = 6
LONG = 4
MASK64 = (1 << 64) - 1


def recorded_word(k):
    """The board's kth recorded trace word."""
    z = ((k + 1) * 0x9E3779B97F4A7C15) & MASK64
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK64
    return z ^ (z >> 31)


class CoherenceManagerBoard(SimulatedBoard):
    def taps(self):
        return ["cm,tcbconfig=0x%x,fill=%d" % (TCB_CONFIG, RECORDED)]

    def block(self):
        """The board's report of the manager's trace control block, as numbers by name."""
        # The board program answers its lines as the chain server does.
        found = ChainServerBoard.ask(self, "tcb", "tcb ", "its trace control block")
        items = (item.split("=") for item in found.split()[2:])
        return {key: int(value, 0) for key, value in items}


class XQCoherenceManagerBoardTest(unittest.TestCase):
    def setUp(self):
        self.board = CoherenceManagerBoard().start()
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.assertEqual(self.xq.AddTarget(self.board.identifier), [])
        self.manager = self.board.identifier + " s0c0t0"
        self.xq.SelectTarget(self.manager)

    def tearDown(self):
        self.xq.Disconnect()
        self.xq.RemoveTarget(self.board.identifier)
        self.board.stop()

    def test_the_walk_reaches_the_manager_and_the_list_leaves_it_out(self):
        xq = self.xq
        self.assertEqual(xq.GetAllTargets(), [])
        self.assertEqual(xq.GetFirstTarget(), self.manager)
        self.assertEqual(xq.GetNextTarget(self.manager), "")
        self.assertEqual(xq.GetCurrentTarget(), self.manager)
        self.assertIn("has processor type 0x00002002(MIPS CM)",
                      xq.GetScanTargetLog(self.board.identifier))

    def test_the_trace_data_region_holds_the_recorded_words(self):
        words = self.xq.ReadMemoryBlock(0, 2 * RECORDED, LONG, TRACE_DATA)
        # The region holds each 64-bit record as two 32-bit words, its upper half first.
        expected = []
        for k in range(RECORDED):
            expected += [recorded_word(k) >> 32, recorded_word(k) & 0xFFFFFFFF]
        self.assertEqual([hex(w) for w in words], [hex(w) for w in expected])

    def test_the_register_window_reads_and_writes_the_block(self):
        xq = self.xq
        before = self.board.block()
        self.assertEqual(before["config"], TCB_CONFIG)
        # TCBDATA reaches TCBCONFIG after a reset.
        self.assertEqual(xq.ReadLong(TCB_DATA, TCB_REGISTERS), TCB_CONFIG)
        xq.WriteLong(TCB_CONTROL_A, 0x00ABCDEF, TCB_REGISTERS)
        xq.WriteLong(TCB_CONTROL_C, 0x0000CAFE, TCB_REGISTERS)
        after = self.board.block()
        self.assertEqual((after["a"], after["c"]), (0x00ABCDEF, 0x0000CAFE))
        self.assertEqual(xq.ReadLong(TCB_CONTROL_A, TCB_REGISTERS), 0x00ABCDEF)
        # TCBCONTROLB selects the write pointer for TCBDATA, which then reads where the board's
        # recording stopped.
        xq.WriteLong(TCB_CONTROL_B, WRITE_ENABLE | TCB_WRITE_POINTER << 21 | DATA_WRITES,
                     TCB_REGISTERS)
        after = self.board.block()
        self.assertEqual(after["b"], TCB_WRITE_POINTER << 21 | DATA_WRITES)
        self.assertEqual(after["wrp"], RECORDED * 8)
        self.assertEqual(xq.ReadLong(TCB_DATA, TCB_REGISTERS), RECORDED * 8)

    def test_the_manager_has_no_instructions_and_takes_no_breakpoint(self):
        xq = self.xq
        with self.assertRaises(XQscript.BreakpointError) as refused:
            xq.CreateBreakpoint(0, "0x100")
        self.assertEqual(str(refused.exception), "Unable to create breakpoint at 0x00000100 : ")
        self.assertEqual(xq.GetBreakpointsRaw()[1:], [])
        # The block is as it was: nothing was planted.
        self.assertEqual(self.board.block()["a"], 0)


if __name__ == "__main__":
    unittest.main()

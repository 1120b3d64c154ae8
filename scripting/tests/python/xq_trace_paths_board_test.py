"""MIPS trace beyond a core's own EJTAG trace control block, from python3 with the deliverable
module over XQ-sim serving the simulated board behind a BusBlaster: each path is configured
through GetTraceSupport, started, single-stepped, stopped and read, and the words read equal the
board's executed-PC log and the PCs stepped; the capture text is compared line by line with the
registers read back through a second connection.

The register-table path: a DBU cluster whose VPs report PRId company 1, processor 0xB0 has a
trace funnel, which XQ reaches through the debug unit's registers. Such a core's trace entries
are four 64-bit words, and the funnel hands out its memory 64 bytes at a time.

The iFlowtrace path: a MIPS32 core with an iFlowtrace unit in its debug register segment and no
trace control block on its TAP, with XQ-sim's "trace fast" setting off and on: the unit's words
come from the debug register segment either way.

The coherence manager's trace: the manager's TAP alone, its trace control block driven as the
system's block through the manager's thread; the board reports the block's registers back."""
import struct
import unittest

import XQscript
from xq_coherence_manager_board_test import (RECORDED, TCB_CONFIG, CoherenceManagerBoard,
                                             recorded_word)
from xq_sim_fixture import EachBoard, EachByteOrder, message_of

FRESH = [0x443D, 0, 0, 0, 0x70004, 0, 0, 0, 0, 0]
# A DBU VP waits for its debug monitor only while the chain is scanned.
DBU_SETTINGS = ["core-settings=enter debug timeout=10000, monitor command timeout=20000"]


def traced_steps(test, xq, board, configuration, steps):
    """Turns trace on through the configuration object, single-steps the core with trace on and
    stops: the PCs stepped (with the PC after the last), the part of the board's executed-PC log
    the run added and the sequence number of its first PC."""
    configuration.setEnableTrace(True)
    xq.SetTraceConfig(configuration)
    _, before = board.executed_log()
    xq.StartTrace()
    stepped = []
    # At the trace word's width: a word records the PC's low 32 bits. The raw register ($pc):
    # in the demo's MIPS16e code the trace records the PC with its ISA bit, which "pc" drops.
    for _ in range(steps):
        stepped.append(xq.ReadRegister("$pc") & 0xFFFFFFFF)
        test.assertTrue(xq.Step())
    stepped.append(xq.ReadRegister("$pc") & 0xFFFFFFFF)
    xq.StopTrace()
    first, log = board.executed_log()
    return stepped, log[len(before):], first + len(before)


def trace_words(data, endian):
    """(sequence, PC) of each 64-bit trace word read: its two halves come in the order the core
    keeps a 64-bit word (a big-endian core's high half, the sequence, first)."""
    pairs = [struct.unpack_from("<II", data, 8 * k) for k in range(len(data) // 8)]
    return pairs if endian == "big" else [(high, low) for low, high in pairs]


def run_of(stepped):
    """The instructions a run of single steps executes, from the PCs before each step and the PC
    after the last: a step whose next PC is not the following word took a branch, whose delay
    slot ran in the same step."""
    run = []
    for pc, following in zip(stepped, stepped[1:]):
        run.append(pc)
        # The next word's address in the same 32-bit space as the PCs.
        if following != (pc + 4) & 0xFFFFFFFF:
            run.append((pc + 4) & 0xFFFFFFFF)
    return run


class XQRegisterTableTraceBoardTest(EachByteOrder, unittest.TestCase):
    board_arguments = {"kind": "BusBlaster", "core": "dbu", "program": "dbu_counter",
                       "tap_items": ["prid=0x0001b000", "budget=200"],
                       "settings": DBU_SETTINGS}
    # Eight steps of the counting loop (an add, then a branch with its store in the delay slot)
    # run twelve instructions: three entries of four words.
    STEPS = 8
    # The funnel's registers by register-table index, as the capture text names them.
    SYSTEM_LINES = [("TCBCONTROLB", 7700), ("TCBCONTROLD", 7709), ("TCBCONTROLE", 7711),
                    ("TCBCONFIG", 7710), ("GCR_DB_TCBCONTROLD", 1308),
                    ("GCR_DB_TCBCONTROLE", 1310), ("GCR_DB_TCBPERFCNTR", 1312),
                    ("GCR_DB_PC_CTL", 1338), ("GCR_DB_PC_EVENT", 1344),
                    ("GCR_DB_PC_QUAL0", 1356), ("GCR_DB_PC_QUAL1", 1358),
                    ("GCR_SDB_CONFIG", 1124), ("GCR_CONFIG", 1080), ("TFCONFIG", 7687),
                    ("TFCONTROL", 7686)]

    def each_board(self, check):
        for board in self.boards:
            with self.subTest(endian=board.endian):
                check(board)

    def traced_run(self, board):
        """Configures trace on the board's core, steps it with trace on and stops; the XQ, the
        PCs stepped (with the PC after the last step), the log's part of the run and the
        sequence number of its first PC."""
        xq = XQscript.CreateXQ()
        xq.Disconnect()
        xq.AddTarget(board.identifier)
        xq.Stop()
        support = xq.GetTraceSupport()
        # The funnel's trace control block reports revision 1.
        self.assertIs(support.isRev1(), True)
        stepped, run, sequence = traced_steps(self, xq, board, support.getTcbRev1(), self.STEPS)
        return xq, stepped, run, sequence

    def test_a_traced_run_reads_back_as_the_pcs_stepped(self):
        def check(board):
            xq, stepped, run, sequence = self.traced_run(board)
            try:
                # The first run of the board's funnel.
                self.assertEqual(sequence, 0)
                self.assertEqual(run, run_of(stepped))
                self.assertEqual(len(run), 12)
                self.assertEqual(xq.NumTraceEntries(), len(run) // 4)
                # Two entries are one 64-byte block of the funnel's memory, from its start.
                data = bytes(xq.ReadTrace(2))
                self.assertEqual(len(data), 64)
                self.assertEqual(trace_words(data, board.endian),
                                 [(k, pc) for k, pc in enumerate(run[:8])])
                # Three entries are 96 bytes, which the funnel does not hand out.
                with self.assertRaises(XQscript.CommsTargetFatalError) as raised:
                    xq.ReadTrace(3)
                self.assertIn("Trace data must be read in multiples of trace funnel width "
                              "(ie 64 bytes / 512 bits", message_of(raised.exception))
            finally:
                xq.SetTraceConfig(FRESH)
                xq.Disconnect()
        self.each_board(check)

    def test_the_capture_text_holds_the_funnel_registers(self):
        def check(board):
            xq, _, _, _ = self.traced_run(board)
            try:
                self.assertEqual(xq.NumTraceEntries(), 3)
                xq.ReadTrace(2)
                lines = xq.GetTraceConfiguration().split("\n")
            finally:
                xq.SetTraceConfig(FRESH)
                xq.Disconnect()
            self.assertEqual(lines[:3], ["[section 1]", "VERSION=5.0", "Core=cm"])
            self.assertEqual(lines[-1], "")
            self.assertEqual([line.split("=")[0] for line in lines[3:-1]],
                             [name for name, _ in self.SYSTEM_LINES])
            tiny = XQscript.XQtiny(board.identifier)
            read = tiny.ReadRegisters([index for _, index in self.SYSTEM_LINES])
            self.assertEqual(lines[3:-1], ["%s=0x%08x" % (name, value & 0xFFFFFFFF) for
                                           (name, _), value in zip(self.SYSTEM_LINES, read)])
            values = dict(line.split("=0x") for line in lines[3:-1])
            # TFCONTROL: clock ratio 7 from the fresh words' word 4, trace stopped, and the read
            # bit the end of a read leaves.
            self.assertEqual(int(values["TFCONTROL"], 16), (7 << 5) | (1 << 17))
            # On-chip trace of the funnel's 1 KiB.
            self.assertEqual(int(values["TFCONFIG"], 16), 0x00040020)
        self.each_board(check)


class XQIflowTraceBoardTest(EachBoard, unittest.TestCase):
    board_variants = [{"kind": "BusBlaster", "endian": endian, "tap_items": ["iflowtrace"]}
                      for endian in ("big", "little") for _ in ("slow", "fast")]
    FAST = [False, True, False, True]
    STEPS = 6
    CORE_LINES = ["TCBCONTROLA", "TCBCONTROLB", "TCBCONTROLC", "TCBCONTROLD", "TCBCONTROLE",
                  "TCBCONFIG", "CONFIG", "CONFIG1", "CONFIG3", "CONFIG4", "CONFIG5", "CONFIG7",
                  "PRID", "IFCTL", "IFCTL2", "TCBSYS", "guestIDBitWidth"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        try:
            for board, fast in zip(cls.boards, cls.FAST):
                tiny = XQscript.XQtiny(board.identifier)
                tiny.GetCoreCount()
                tiny.SetProbeSetting("trace fast", 1 if fast else 0, "core")
                del tiny
        except BaseException:
            cls.tearDownClass()
            raise

    def each_board(self, check):
        """check(xq, board) on each board with a new XQ whose target is the board's halted core;
        the core's trace words are the fresh ones again before the XQ goes."""
        for board, fast in zip(self.boards, self.FAST):
            with self.subTest(endian=board.endian, fast=fast):
                xq = XQscript.CreateXQ()
                xq.Disconnect()
                try:
                    xq.AddTarget(board.identifier)
                    xq.Stop()
                    check(xq, board)
                finally:
                    xq.SetTraceConfig(FRESH)
                    xq.Disconnect()

    def read_registers(self, board, indices):
        """The registers of the board's core through a connection of their own."""
        tiny = XQscript.XQtiny(board.identifier)
        try:
            return [value & 0xFFFFFFFF for value in tiny.ReadRegisters(indices)]
        finally:
            del tiny

    def traced_run(self, xq, board):
        """A run of single steps with trace on: the PCs stepped (and the PC after the last), the
        log's part of the run and the sequence number of its first PC."""
        support = xq.GetTraceSupport()
        self.assertEqual([support.isIfRev2(), support.isIfRev3()], [False, True])
        self.assertEqual([getattr(support, "isRev%d" % n)() for n in range(7)], [False] * 7)
        return traced_steps(self, xq, board, support.getIflowRev3(), self.STEPS)

    def test_a_traced_run_reads_back_as_the_pcs_stepped(self):
        def check(xq, board):
            stepped, run, sequence = self.traced_run(xq, board)
            # The board's MIPS32 core records a step once, a delay slot with its branch.
            self.assertEqual(run, stepped[:-1])
            # Start empties the unit's memory: the run's words are all it holds, one an entry.
            self.assertEqual(xq.NumTraceEntries(), len(run))
            data = bytes(xq.ReadTrace(len(run)))
            self.assertEqual(len(data), 8 * len(run))
            # The comms hand each word over low half first; the method leaves a big-endian
            # core's halves so and exchanges a little-endian core's.
            words = [struct.unpack_from("<II", data, 8 * k) for k in range(len(run))]
            if board.endian == "big":
                words = [(high, low) for low, high in words]
            self.assertEqual(words, [(sequence + k, pc) for k, pc in enumerate(run)])
        self.each_board(check)

    def test_the_capture_text_holds_the_unit_registers(self):
        def check(xq, board):
            self.traced_run(xq, board)
            lines = xq.GetTraceConfiguration().split("\n")
            self.assertEqual(lines[:3], ["[section 1]", "VERSION=4.0", "Core=0"])
            self.assertEqual([line.split("=")[0] for line in lines[3:20]], self.CORE_LINES)
            self.assertEqual(lines[20:], ["[section 2]", "[section 3]", "[section 2]", ""])
            values = {}
            for line in lines[3:20]:
                name, value = line.split("=0x")
                self.assertEqual(len(value), 8, line)
                values[name] = int(value, 16)
            # IFCTL, IFCTL2, PRId, Config, Config1, Config3 read through a second connection.
            self.assertEqual([values[name] for name in
                              ("IFCTL", "IFCTL2", "PRID", "CONFIG", "CONFIG1", "CONFIG3")],
                             self.read_registers(board, [923, 926, 87, 88, 120, 184]))
            # Stopped (On and En clear), revision 1, no trace control block.
            self.assertEqual(values["IFCTL"] & 3, 0)
            self.assertEqual((values["IFCTL"] >> 16) & 3, 1)
            self.assertEqual([values[name] for name in self.CORE_LINES[:6]], [0] * 6)
        self.each_board(check)


class XQCoherenceManagerTraceBoardTest(unittest.TestCase):
    def setUp(self):
        self.board = CoherenceManagerBoard(kind="BusBlaster").start()
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.assertEqual(self.xq.AddTarget(self.board.identifier), [])
        self.xq.SelectTarget(self.board.identifier + " s0c0t0")

    def tearDown(self):
        self.xq.Disconnect()
        self.xq.RemoveTarget(self.board.identifier)
        self.board.stop()

    def test_the_recorded_words_read_back_through_the_method(self):
        xq = self.xq
        self.assertEqual(self.board.block()["wrp"], RECORDED * 8)
        self.assertEqual(xq.NumTraceEntries(), RECORDED)
        data = bytes(xq.ReadTrace(RECORDED))
        self.assertEqual([hex(word) for word in struct.unpack("<%dQ" % RECORDED, data)],
                         [hex(recorded_word(k)) for k in range(RECORDED)])
        # The reads went through the block's data from its start to the write pointer.
        self.assertEqual(self.board.block()["rdp"], RECORDED * 8)

    def test_configure_start_and_stop_drive_the_block(self):
        xq = self.xq
        # Trace to the on-chip memory (word 0 bit 1) at clock ratio 5 (word 4 bits 18:16).
        words = [0x443F, 0, 0, 0, 0x50004, 0, 0, 0, 0, 0]
        xq.SetTraceConfig(words)
        self.assertEqual(xq.GetTraceConfig(), words)
        old = self.board.block()["b"]
        xq.StartTrace()
        started = self.board.block()
        # Control B keeps its other bits under direction (bit 12), clock ratio (bits 10:8) and
        # EN (bit 0); TR (bit 15) emptied the memory and reads 0.
        configured = (old & 0xFFFFC8FD) | (1 << 12) | (5 << 8)
        self.assertEqual(started["b"], configured | 1)
        self.assertEqual((started["wrp"], started["rdp"]), (0, 0))
        xq.StopTrace()
        self.assertEqual(self.board.block()["b"], configured)
        self.assertEqual(xq.NumTraceEntries(), 0)

    def test_the_capture_text_is_the_system_block(self):
        xq = self.xq
        self.assertEqual(xq.NumTraceEntries(), RECORDED)
        before = self.board.block()
        lines = xq.GetTraceConfiguration().split("\n")
        self.assertEqual(lines, ["[section 1]", "VERSION=1.0", "Core=cm",
                                 "TCBCONTROLB=0x%08x" % before["b"],
                                 "TCBCONTROLD=0x%08x" % before["d"],
                                 "TCBCONTROLE=0x%08x" % before["e"],
                                 "TCBCONFIG=0x%08x" % TCB_CONFIG, "[section 2]", "[section 3]", ""])
        self.assertEqual(self.board.block()["config"], TCB_CONFIG)


if __name__ == "__main__":
    unittest.main()

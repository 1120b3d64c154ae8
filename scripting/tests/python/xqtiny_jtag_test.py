"""XQtiny from Python: raw JTAG scans, the TLB and thread-context numbers, against XQ-sim serving
the simulated MIPS board in both byte orders. The scans shift IDCODE into the core's TAP and read
back the identifier the board was given; a TLB entry written through the probe reads back as
written. Scan lengths whose byte count would wrap round and thread-context numbers that the
probe's byte cannot carry are refused before anything reaches the probe. The board has no MT:
thread contexts are served by the fake Tamsel probe, which also records the scans and cache
operations it gets."""
import unittest

import XQscript
from xq_sim_fixture import EachByteOrder, FakeTamselProbe

# The EJTAG instruction register: 5 bits, IDCODE is 1; capturing it shifts out 0b00001.
IDCODE_INSTRUCTION = "00001"
IR_LENGTH = 5
IR_CAPTURE = 0b00001


def message_of(error):
    return str(error).split(" in parameter '")[0]


def bits(value, width):
    return format(value, "0%db" % width)


class JtagScanTest(EachByteOrder, unittest.TestCase):

    def connect(self, board):
        tiny = XQscript.XQtiny(board.identifier)
        # The board is detected before raw scans move its TAP's state.
        self.assertEqual(tiny.GetJTAGId(), board.idcodes[0])
        return tiny

    def test_idcode_through_each_scan_form(self):
        def check(_, board):
            tiny = self.connect(board)
            idcode = board.idcodes[0]
            self.assertEqual(list(tiny.IRScan([1], IR_LENGTH)), [IR_CAPTURE])
            # Bytes in as a list, out as a list, most significant byte first.
            self.assertEqual(list(tiny.DRScan([0, 0, 0, 0])), list(idcode.to_bytes(4, "big")))
            # Raw bytes in, raw bytes out, whichever buffer holds them.
            for data in (b"\0\0\0\0", bytearray(4), memoryview(b"\0" * 4)):
                out = tiny.DRScan(data)
                self.assertIsInstance(out, bytes)
                self.assertEqual(out, idcode.to_bytes(4, "big"))
            # Bit texts: both registers in one scan, whitespace ignored.
            self.assertEqual(tiny.Scan(IDCODE_INSTRUCTION, " 0000 0000\t0000 0000\n" * 2),
                             bits(idcode, 32))
            # Only part of the register: its least significant bits come out.
            self.assertEqual(tiny.Scan(IDCODE_INSTRUCTION, "0" * 12), bits(idcode, 32)[-12:])
            # An empty data-register text scans the instruction register alone.
            self.assertEqual(tiny.Scan(IDCODE_INSTRUCTION, ""), bits(IR_CAPTURE, IR_LENGTH))
            self.assertEqual(tiny.Scan(IDCODE_INSTRUCTION, None), bits(IR_CAPTURE, IR_LENGTH))
        self.on_each_board(check)

    def test_too_little_data_is_refused_before_any_scan(self):
        cases = [
            (lambda tiny: tiny.IRScan([1, 2], 17), 2, 17),
            (lambda tiny: tiny.DRScan([0], 9), 1, 9),
            # (length + 7) / 8 wraps to 0 in 32 bits: the one byte must not pass.
            (lambda tiny: tiny.DRScan([0], 0xFFFFFFF9), 1, 0xFFFFFFF9),
            (lambda tiny: tiny.IRScan([], 0xFFFFFFFF), 0, 0xFFFFFFFF),
        ]

        def check(_, board):
            tiny = self.connect(board)
            for scan, count, length in cases:
                with self.assertRaises(XQscript.InvalidArgError) as raised:
                    scan(tiny)
                self.assertEqual(
                    str(raised.exception),
                    "InputData length (%d bytes) is not large enough for the ScanLength (%d "
                    "bits). in parameter 'ScanLength'" % (count, length))
            # Nothing was shifted: the TAP still answers a whole IDCODE scan.
            self.assertEqual(tiny.Scan(IDCODE_INSTRUCTION, "0" * 32), bits(board.idcodes[0], 32))
            # No data and no length: nothing to scan, an empty result of the same form.
            self.assertEqual(list(tiny.DRScan([])), [])
        self.on_each_board(check)


class TlbAndThreadContextTest(EachByteOrder, unittest.TestCase):

    def test_a_tlb_entry_reads_back_as_written(self):
        # A 4 KiB page pair at virtual 0x40002000, ASID 5: PFN, cacheability 3, dirty, valid.
        entrylo0 = 0x1234 << 6 | 3 << 3 | 0b110
        entrylo1 = 0x1235 << 6 | 3 << 3 | 0b110
        entryhi = 0x40002000 | 5

        def check(tiny, _):
            tiny.Stop()
            before = list(tiny.ReadTLB(2))
            tiny.WriteTLB(3, entrylo0, entrylo1, entryhi, 0)
            self.assertEqual(list(tiny.ReadTLB(3)), [entrylo0, entrylo1, entryhi, 0, 0])
            self.assertEqual(list(tiny.ReadTLB(3, False)), [entrylo0, entrylo1, entryhi, 0, 0])
            # The neighbouring entry is untouched.
            self.assertEqual(list(tiny.ReadTLB(2)), before)
            tiny.WriteTLB(3, 0, 0, 0x80000000 | 3 << 13, 0, 0, False)
            self.assertEqual(list(tiny.ReadTLB(3)), [0, 0, 0x80000000 | 3 << 13, 0, 0])
        self.on_each_board(check)

    def test_thread_context_numbers_the_wire_cannot_carry_are_refused(self):
        def check(tiny, _):
            # The board's cores have no MT: "no thread context" is what they report.
            tiny.SetActiveTC()
            self.assertEqual(tiny.GetActiveTC(), -1)
            for tc in (255, 256, 511, 1 << 20):
                with self.assertRaises(XQscript.InvalidArgError) as raised:
                    tiny.SetActiveTC(tc)
                self.assertEqual(message_of(raised.exception),
                                 "TC %d is outside the thread context numbers (0 to 254)" % tc)
            for tc in (-1, 255, 256):
                with self.assertRaises(XQscript.InvalidArgError):
                    tiny.BindTC(tc, 0x80001000)
            self.assertEqual(tiny.GetActiveTC(), -1)
        self.on_each_board(check)


class FakeProbeThreadContextTest(unittest.TestCase):
    """MT thread contexts, scans and cache operations through the fake Tamsel probe: the
    simulated board's cores have no MT."""

    GET_TCS = 52
    GET_TC_STATUS = 53
    BIND_TC = 56

    def setUp(self):
        self.probe = FakeTamselProbe()
        self.addCleanup(self.probe.stop)
        self.tiny = XQscript.XQtiny("Quillbox 127.0.0.1", self.probe.options())
        self.tiny.GetCoreCount()
        self.probe.control("tcs 0 0 3")
        self.probe.requests()

    def told(self, line):
        """What the probe tells for a control line, after the requests it reports."""
        return self.probe.control(line)[-1]

    def status(self):
        mvpcontrol, entries = self.tiny.GetTCStatus()
        return mvpcontrol, [(tcbind >> 21, tchalt, pc, state)
                            for tcbind, _, tchalt, _, pc, _, state in entries]

    def test_thread_contexts_are_listed_and_bound(self):
        self.assertEqual(list(self.tiny.GetTCs()), [0, 1, 2])
        self.assertEqual(self.status(),
                         (1, [(0, 1, 0, "stopped"), (1, 1, 0, "stopped"), (2, 1, 0, "stopped")]))
        # A 32-bit core's address loses its upper half.
        self.tiny.BindTC(1, 0x180002000)
        self.assertEqual(self.status()[1][1], (1, 0, 0x80002000, "running"))
        self.assertEqual(self.probe.requests(), [self.GET_TCS, self.GET_TC_STATUS, self.BIND_TC,
                                                 self.GET_TC_STATUS])
        # A TC the core does not have: the probe's refusal reaches the script.
        with self.assertRaises(XQscript.Error):
            self.tiny.BindTC(7, 0x80002000)
        # The other core of the SoC has no thread contexts.
        self.tiny.SetCore(1)
        self.assertEqual(list(self.tiny.GetTCs()), [])
        self.assertEqual(self.tiny.GetTCStatus(), [0, []])

    def test_the_active_thread_context(self):
        self.tiny.SetActiveTC(2)
        self.assertEqual(self.tiny.GetActiveTC(), 2)
        self.tiny.SetActiveTC(254)
        self.assertEqual(self.tiny.GetActiveTC(), 254)
        self.tiny.SetActiveTC()
        self.assertEqual(self.tiny.GetActiveTC(), -1)
        self.tiny.SetActiveTC(2)
        self.tiny.SetActiveTC(-5)
        self.assertEqual(self.tiny.GetActiveTC(), -1)

    def test_numbers_that_would_wrap_never_reach_the_probe(self):
        for tc in (255, 256, 257):
            with self.assertRaises(XQscript.InvalidArgError):
                self.tiny.BindTC(tc, 0x80002000)
        self.tiny.SetActiveTC(1)
        for tc in (255, 256 + 1):
            with self.assertRaises(XQscript.InvalidArgError):
                self.tiny.SetActiveTC(tc)
        self.assertEqual(self.tiny.GetActiveTC(), 1)
        self.assertEqual(self.probe.requests(), [])
        self.assertEqual(self.status()[1][1][1:3], (1, 0))

    def test_scans_go_right_aligned_through_this_probe(self):
        # The fake's chain is a loopback: the bits come back as they went in.
        text = "1100" + "0" * 31 + "1"
        self.assertEqual(self.tiny.Scan("00001", text), text)
        self.assertEqual(self.told("scan-state"), "scan 5 01 36 0c00000001")
        self.assertEqual(list(self.tiny.IRScan([0x1F, 0x03], 10)), [0x1F, 0x03])
        self.assertEqual(self.told("scan-state"), "scan 10 1f03 0 -")

    def test_a_cache_operation_goes_out_whole(self):
        # Arguments that do not convert stop it before the probe is asked anything.
        with self.assertRaises(XQscript.Error):
            self.tiny.CacheOperation(0x80001000, 32, 0x15, "many")
        self.assertEqual(self.probe.requests(), [])
        self.tiny.CacheOperation(0x180001000, 32, 0x15, 64)
        self.tiny.CacheOperation(0x80002000, 16, 0x1C)
        self.assertEqual(self.told("cache-ops"),
                         "cache-ops 0000000080001000:32:21:64:0 0000000080002000:16:28:1:0")

    def test_cache_lines_of_a_core_that_is_not_mips_are_refused(self):
        self.tiny.SetSoC(1)
        self.tiny.SetCore(0)
        with self.assertRaises(XQscript.Error) as raised:
            self.tiny.ReadCache(1, 0, 1, 0, False, False)
        self.assertEqual(str(raised.exception), "ReadCache not supported on this target type.")
        with self.assertRaises(XQscript.Error) as raised:
            self.tiny.WriteCache(1, 0, 1, 3, False, False, [])
        self.assertEqual(str(raised.exception), "WriteCache not supported on this target type.")
        # The flags are converted before the core is looked at.
        with self.assertRaises(XQscript.Error) as raised:
            self.tiny.ReadCache(1, 0, 1, 0, "neither", False)
        self.assertNotIn("not supported", str(raised.exception))


if __name__ == "__main__":
    unittest.main()

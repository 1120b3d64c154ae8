"""XQtiny from Python: creation and connection to XQ-sim serving the simulated MIPS board, the
XQ mode, target selection and numbering, counts and JTAG ids, refusals, exceptions, the
calling-thread check and the interpreter lock released while a call waits on the probe."""
import subprocess
import sys
import threading
import unittest

import XQscript
from xq_sim_fixture import SimulatedBoard, elf_symbols

NOT_CONFIGURED = "No XQ has been configured. Please use UseTarget"
# Two cores, each behind its own TAP, so two SoCs of one core each; the second IDCODE has its
# top bit set, which a signed 32-bit result would turn negative.
IDCODES = (0x1A5C124F, 0x8B6D224F)


def message_of(error):
    return str(error).split(" in parameter '")[0]


PC = 66


class UnconfiguredTest(unittest.TestCase):
    """An object made without an identifier talks to no probe."""

    def test_only_the_methods_that_keep_to_the_object_work(self):
        tiny = XQscript.CreateXQtiny()
        self.assertEqual(tiny.GetName(), "XQ-tinyscript")
        self.assertEqual(tiny.GetVersion(), XQscript.ModuleVersion())
        self.assertRegex(tiny.GetVersion(), r"^\d+\.\d+\.\d+$")
        self.assertEqual(tiny.LookUpIPAddress("anything"), "")
        for call in (tiny.GetSoCCount, tiny.GetCoreCount, tiny.GetJTAGId, tiny.GetXQMode,
                     tiny.GetChannelDataEndian, lambda: XQscript.XQtiny(tiny)):
            with self.assertRaises(XQscript.Error) as raised:
                call()
            self.assertEqual(message_of(raised.exception), NOT_CONFIGURED)

    def test_selection_fields_before_any_table(self):
        tiny = XQscript.XQtiny("")
        self.assertEqual((tiny.GetSoC(), tiny.GetCore(), tiny.GetTarget(), tiny.GetThread()),
                         (0, 0, 0, 0))
        tiny.SetThread(5)
        self.assertEqual(tiny.GetThread(), 5)
        for asid, kept in ((-5, -1), (0, 0), (77, 77), (-1, -1)):
            tiny.SetActiveASID(asid)
            self.assertEqual(tiny.GetActiveASID(), kept)
        # The field each setter changes first is set before the connection is asked for.
        with self.assertRaises(XQscript.Error):
            tiny.SetCore(3)
        self.assertEqual((tiny.GetFlatCore(), tiny.GetCore()), (3, 3))
        with self.assertRaises(XQscript.Error):
            tiny.SetSoC(1)
        self.assertEqual(tiny.GetCore(), 0)  # per-SoC numbering now: the core index

    def test_identifiers_that_name_no_probe_are_refused(self):
        for text in ("Nonsense", "ZA-zez", "-"):
            with self.assertRaises(XQscript.InvalidArgError) as raised:
                XQscript.XQtiny(text)
            self.assertEqual(str(raised.exception),
                             "Invalid target identifier '%s' in parameter 'Identifier'" % text)
        tiny = XQscript.CreateXQtiny()
        with self.assertRaises(XQscript.InvalidArgError):
            tiny.UseTarget("Nonsense")
        with self.assertRaises(XQscript.Error) as raised:
            tiny.GetSoCCount()
        self.assertEqual(message_of(raised.exception), NOT_CONFIGURED)

    def test_probe_identifiers_are_normalised(self):
        tiny = XQscript.CreateXQtiny()
        self.assertEqual(tiny.NormaliseProbeIdentifier("ZA-zez 000123"), "ZA-zez 123")
        self.assertEqual(tiny.NormaliseProbeIdentifier("XQ-ext lab 1"), "XQ-ext lab 1")
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            tiny.NormaliseProbeIdentifier("Nonsense 5")
        self.assertEqual(str(raised.exception),
                         "Cannot parse ProbeIdentifier as a valid probe identifier in parameter "
                         "'ProbeIdentifier'")
        self.assertTrue(issubclass(XQscript.InvalidArgError, XQscript.Error))


class BoardTest(unittest.TestCase):
    """A two-core board behind XQ-sim, shared by the tests of the class."""

    @classmethod
    def setUpClass(cls):
        cls.board = SimulatedBoard(idcodes=IDCODES).start()

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()

    def connect(self):
        return XQscript.XQtiny(self.board.identifier)

    def halted_isa(self, tiny):
        """Halts the selected core and answers the ISA its pc names: the demo program runs its
        MIPS16e function (nm's demo_mix) with the pc's ISA bit set, the rest as MIPS32 code."""
        tiny.Stop()
        pc = tiny.ReadRegisters([PC])[0]
        mix, size = elf_symbols(self.board.elf)["demo_mix"]
        self.assertEqual(bool(pc & 1), mix <= pc < mix + size, hex(pc))
        return "mips16" if pc & 1 else "mips32"

    def test_counts_and_ids_in_flat_and_per_soc_numbering(self):
        tiny = self.connect()
        self.assertEqual((tiny.GetSoCCount(), tiny.GetCoreCount(), tiny.GetTargetCount()),
                         (2, 2, 2))
        # Flat numbering: core n is the n-th core of the board.
        tiny.SetCore(1)
        self.assertEqual((tiny.GetSoC(), tiny.GetCore(), tiny.GetFlatCore()), (1, 1, 1))
        self.assertEqual(tiny.GetJTAGId(), IDCODES[1])
        tiny.SetTarget(0)
        self.assertEqual((tiny.GetSoC(), tiny.GetFlatCore(), tiny.GetJTAGId()),
                         (0, 0, IDCODES[0]))
        # Per SoC: the SoC's own cores.
        for soc, idcode in enumerate(IDCODES):
            tiny.SetSoC(soc)
            self.assertEqual((tiny.GetCore(), tiny.GetFlatCore(), tiny.GetCoreCount()),
                             (0, soc, 1))
            self.assertEqual(tiny.GetJTAGId(), idcode)
        tiny.SetCore(0)
        self.assertEqual(tiny.GetFlatCore(), 1)
        tiny.SetCore(4)  # no such core: selected all the same, with no flat number
        self.assertEqual((tiny.GetCore(), tiny.GetFlatCore()), (4, 0))
        for soc in (7, -1):
            tiny.SetSoC(soc)
            self.assertEqual((tiny.GetCoreCount(), tiny.GetSoCCount()), (0, 2))
            with self.assertRaises(XQscript.Error) as raised:
                tiny.GetJTAGId()
            self.assertEqual(message_of(raised.exception),
                             "SoC index %d out of range for 2 SoCs" % soc)

    def test_selection_resets_the_thread_and_copies_keep_their_own(self):
        tiny = self.connect()
        tiny.GetSoCCount()
        tiny.SetCore(1)
        tiny.SetThread(3)
        copy = XQscript.XQtiny(tiny)
        self.assertEqual((copy.GetSoC(), copy.GetCore(), copy.GetThread()), (1, 1, 3))
        copy.SetCore(0)
        self.assertEqual((copy.GetSoC(), copy.GetThread()), (0, 0))
        self.assertEqual((tiny.GetSoC(), tiny.GetThread()), (1, 3))
        self.assertEqual(copy.GetSoCCount(), 2)
        tiny.Disconnect()
        # The SoC and the flat number stay; the core index and the thread go back to 0.
        self.assertEqual((tiny.GetSoC(), tiny.GetFlatCore(), tiny.GetThread()), (1, 1, 0))
        with self.assertRaises(XQscript.Error) as raised:
            copy.GetSoCCount()
        self.assertEqual(message_of(raised.exception), NOT_CONFIGURED)
        copy.UseTarget(self.board.identifier)
        self.assertEqual(copy.GetSoCCount(), 2)

    def test_every_target_of_the_board_can_be_selected_and_reached(self):
        tiny = self.connect()
        for flat in range(tiny.GetCoreCount()):
            # Thread 1 of the running core reads the pc wherever the demo is; thread 0 halts the
            # core and reads it there.
            tiny.SetCore(flat)
            tiny.SetThread(1)
            self.assertIn(tiny.GetCurrentISA(), ("mips32", "mips16"))
            self.assertEqual(tiny.GetThread(), 1)
            tiny.SetCore(flat)
            isa = self.halted_isa(tiny)
            self.assertEqual(tiny.GetCurrentISA(), isa)
            self.assertEqual(tiny.GetThread(), 0)
            tiny.Run()

    def test_the_current_isa_follows_the_isa_bit_of_the_pc(self):
        tiny = self.connect()
        tiny.Stop()
        kept = tiny.ReadRegisters([PC])[0]
        mix, _ = elf_symbols(self.board.elf)["demo_mix"]
        try:
            for pc, isa in ((mix | 1, "mips16"), (mix + 4 | 1, "mips16"), (mix, "mips32")):
                tiny.WriteRegisters([PC], [pc])
                self.assertEqual(tiny.ReadRegisters([PC])[0], pc)
                self.assertEqual(tiny.GetCurrentISA(), isa, hex(pc))
        finally:
            tiny.WriteRegisters([PC], [kept])
            tiny.Run()

    def test_threads_the_request_header_cannot_carry_are_refused_before_sending(self):
        tiny = self.connect()
        tiny.GetSoCCount()
        # 128 is past the seven bits the header has; 0x10005 would reach thread 5 if cut.
        for thread in (128, 0x10005, -1):
            tiny.SetThread(thread)
            with self.assertRaises(XQscript.InvalidArgError) as raised:
                tiny.GetCurrentISA()
            self.assertEqual(str(raised.exception),
                             "Thread %d is outside what this probe's requests carry (0 to 127) "
                             "in parameter 'Thread'" % thread)
        tiny.SetThread(0)
        isa = self.halted_isa(tiny)
        self.assertEqual(tiny.GetCurrentISA(), isa)
        tiny.Run()

    def test_options_must_be_pairs(self):
        with self.assertRaises(XQscript.InvalidArgError) as raised:
            XQscript.XQtiny(self.board.identifier, [["a", "b", "c"]])
        self.assertEqual(message_of(raised.exception),
                         "Conversion to pair : Invalid length (expecting 2 got 3)")
        tiny = XQscript.XQtiny(self.board.identifier, [["command-timeout", "20000"]])
        self.assertEqual(tiny.GetSoCCount(), 2)
        tiny = XQscript.CreateXQtiny(self.board.identifier, {"command-timeout": "20000"})
        self.assertEqual(tiny.GetSoCCount(), 2)

    def test_a_second_python_thread_runs_while_a_call_waits_on_the_probe(self):
        tiny = self.connect()
        tiny.GetSoCCount()
        outcome = {}

        def read_mode():
            try:
                outcome["mode"] = tiny.GetXQMode()  # always asks the probe
            except Exception as error:  # reported below
                outcome["error"] = error

        self.board.freeze()
        try:
            worker = threading.Thread(target=read_mode)
            worker.start()
            # This thread gets to look only if the worker's call let the interpreter go, and
            # the call cannot end before the frozen XQ-sim reads its request.
            while self.board.unread_request_bytes() == 0 and worker.is_alive():
                pass
            waiting = worker.is_alive()
        finally:
            self.board.thaw()
        worker.join()
        self.assertTrue(waiting)
        self.assertEqual(outcome, {"mode": "autodetected"})

    def test_another_thread_is_refused_after_set_calling_thread(self):
        # In a process of its own: a calling thread, once declared, stays declared.
        script = r"""
import sys, threading
import XQscript
tiny = XQscript.XQtiny(sys.argv[1])
XQscript.SetCallingThread(["Scripting::XQtiny::GetSoC()"])
results = []
def other():
    for call in (tiny.GetSoCCount, tiny.GetSoC):
        try:
            results.append(call())
        except XQscript.ThreadInvalidError as error:
            results.append(str(error).splitlines()[0])
worker = threading.Thread(target=other)
worker.start()
worker.join()
results.append(tiny.GetSoCCount())
print(repr(results))
"""
        finished = subprocess.run([sys.executable, "-c", script, self.board.identifier],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        self.assertEqual(finished.returncode, 0, finished.stderr.decode(errors="replace"))
        self.assertEqual(eval(finished.stdout.decode()), [
            "XQscript or XQtinyscript was called from the wrong system thread.", 0, 2])


class FreshBoardTest(unittest.TestCase):
    """Boards that no client has used yet: XQ-sim keeps what it detected for later clients."""

    def test_mode_is_read_again_and_detection_happens_when_counts_are_asked(self):
        with SimulatedBoard(idcodes=IDCODES) as board:
            tiny = XQscript.XQtiny(board.identifier)
            self.assertEqual(tiny.GetXQMode(), "uncommitted")
            self.assertEqual(tiny.GetSoCCount(), 2)
            self.assertEqual(tiny.GetXQMode(), "autodetected")

    def test_one_core_little_endian_board_is_detected(self):
        with SimulatedBoard(idcodes=(0x0CAFE24F,), endian="little") as board:
            tiny = XQscript.XQtiny(board.identifier)
            self.assertEqual((tiny.GetSoCCount(), tiny.GetCoreCount(), tiny.GetJTAGId()),
                             (1, 1, 0x0CAFE24F))
            self.assertEqual(tiny.GetXQMode(), "autodetected")
            tiny.UseTargetOn(board.identifier, "127.0.0.1")
            self.assertEqual(tiny.GetSoCCount(), 1)


if __name__ == "__main__":
    unittest.main()

"""XQ's breakpoints from python3, on XQ-sim serving the simulated board as a BusBlaster in both
byte orders with the module: software breakpoints on the demonstration program's demo_tick (its
address from nm), their settings through description objects, enabling, clearing, the hardware
and watch kinds the core's comparators carry; and, on the board served as XQ-ext (a probe kind
without hardware breakpoints), a recreation the board cannot satisfy and the trigger queries."""
import time
import unittest

import XQscript
from breakpoint_descriptions import Description
from xq_sim_fixture import EachByteOrder, address_text, elf_symbols

# The board's cores have 64-bit addressing: the location prints with 16 digits.
NO_HARDWARE = ("Unable to create breakpoint at %s : Breakpoint error:\n"
               "Processor does not support hardware implemented breakpoint")


class BreakpointWalks(EachByteOrder):
    """A mixin: each test gets a new XQ and runs its check on each board's halted core."""

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()

    def tearDown(self):
        self.xq.Disconnect()

    def connect(self, board):
        """Connects the board's probe with its core halted; the core's identifier."""
        self.xq.EnableAllMemory(board.identifier)
        thread = self.xq.AddTarget(board.identifier)[0]
        self.xq.Stop()
        self.assertFalse(self.xq.IsRunning())
        return thread

    def interrupted(self):
        """Whether the status comes to show the run interrupted within a minute."""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if self.xq.GetThreadStatus()[4].startswith("RUN-INTERRUPTED"):
                return True
        return False

    def on_each_core(self, check):
        """Runs check(thread, demo_tick's address, symbols) on each board's halted core, and
        removes the breakpoints it leaves."""
        for board in self.boards:
            with self.subTest(endian=board.endian):
                symbols = elf_symbols(board.elf)
                thread = self.connect(board)
                try:
                    check(thread, symbols["demo_tick"][0], symbols)
                finally:
                    self.xq.ClearAllBreakpoints()
                    self.xq.Disconnect()


class XQBreakpointsTest(BreakpointWalks, unittest.TestCase):
    # Behind a BusBlaster, a probe whose cores' comparators the thread programs.
    board_arguments = {"kind": "BusBlaster"}

    def test_software_breakpoints_and_their_settings(self):
        xq = self.xq
        def check(thread, tick, symbols):
            made = xq.CreateBreakpoint(0, tick)
            self.assertEqual(made, thread + "b1")
            self.assertEqual(xq.GetLastBreakpointError(made), "")
            # One code breakpoint per address.
            with self.assertRaises(XQscript.BreakpointError) as caught:
                xq.CreateBreakpoint(5, tick)
            self.assertEqual(str(caught.exception),
                             "A code breakpoint already exists at 0x%08x" % tick)

            # Settings through a description: the location is unchanged, so the breakpoint
            # keeps its number.
            settings = Description("0x%08X" % tick,
                                   condition_expression="demo_counter > 2", trigger=3,
                                   breakpoint_condition=1, log=2,
                                   log_expression="{demo_counter}")
            self.assertEqual(xq.UpdateBreakpoint(made, settings), made)
            self.assertEqual(xq.GetBreakpointConditionEx(made), [1, "demo_counter > 2", 3, 0])
            xq.SetBreakpointConditionEx(made, 0, "", 7, 2)
            self.assertEqual(xq.GetBreakpointConditionEx(made), [0, "", 7, 2])
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                xq.SetBreakpointConditionEx(made, 0, "", -1, 0)
            self.assertTrue(str(caught.exception).startswith(
                "Negative number given when a positive value was expected"))
            xq.SetBreakpointCondition(made, "", 0, 5, True, 0)
            self.assertEqual(xq.GetBreakpointConditionEx(made), [2, "", 5, 2])
            xq.SetBreakpointLocationMask(made, 2)
            self.assertEqual(xq.GetBreakpointLocationMask(made), "0x000003ff")
            xq.SetBreakpointLocationMaskEx(made, 0x3FF)
            self.assertEqual(xq.GetBreakpointLocationMask(made), "0X3FF")
            watch = xq.GetWatchBreakpointParameters(made)
            self.assertEqual([watch[0]] + watch[2:], [False, False, 0, 3])
            with self.assertRaises(XQscript.BreakpointError) as caught:
                xq.GetBreakpointDataMask(made)
            self.assertEqual(str(caught.exception), "Breakpoint is not a data breakpoint.")
            for action, text in ((4, "Script Region Update is no longer supported in Marlstone 7 "
                                     "or XQscript"), (5, "Invalid breakpoint action")):
                with self.assertRaises(XQscript.InvalidArgError) as caught:
                    xq.SetBreakpointAction(made, action, True)
                self.assertEqual(str(caught.exception), text + " in parameter 'Action'")
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                xq.SetBreakpointActionEx(made, True, 3, False, False, "", "", False, 3, "")
            self.assertEqual(str(caught.exception),
                             "Invalid value 3 must be one of (0, 1, 2) in parameter 'LogWhen'")

            # Disabled through the description, enabled again directly.
            settings.enabled = False
            self.assertEqual(xq.UpdateBreakpoint(made, settings), made)
            xq.EnableBreakpoint(made, True)
            xq.EnableBreakpoint(made, False)
            xq.EnableAllBreakpoints(True)

            # A description missing a setting is refused with the language's own error.
            incomplete = Description(symbols["main"][0])
            del incomplete.range_end_address
            with self.assertRaises(AttributeError):
                xq.CreateBreakpointEx(incomplete)

            xq.ClearBreakpoint(made)
            with self.assertRaises(XQscript.BreakpointError) as caught:
                xq.ClearBreakpoint(made)
            self.assertEqual(str(caught.exception), "Failed to clear breakpoint")
            self.assertEqual(xq.GetLastBreakpointError(made), "")
            self.assertEqual(xq.GetBreakpointLocationMask(made), "0x00000000")
        self.on_each_core(check)

    def test_the_core_stays_at_a_breakpoint(self):
        xq = self.xq
        def check(thread, tick, symbols):
            counter = symbols["demo_counter"][0]
            made = xq.CreateBreakpointEx(Description(tick, mechanism=1))
            self.assertEqual(made, thread + "b1")
            # Without the breakpoint the run is in progress; with it the run is interrupted.
            xq.EnableBreakpoint(made, False)
            self.assertTrue(xq.Run())
            self.assertTrue(xq.GetThreadStatus()[4].startswith("RUN-IN PROGRESS"))
            self.assertTrue(xq.Stop())
            xq.EnableBreakpoint(made, True)
            before = xq.ReadWord(counter)
            self.assertTrue(xq.Run())
            self.assertTrue(self.interrupted(), xq.GetThreadStatus()[4])
            self.assertEqual(xq.ReadRegister("pc"), tick)
            # The stop may have come inside demo_tick, before its count: the run then finishes
            # that round first. Stopped at the breakpoint, the count no longer moves.
            at = xq.ReadWord(counter)
            self.assertIn(at, (before, before + 1))
            self.assertEqual([xq.ReadWord(counter) for n in range(20)], [at] * 20)
        self.on_each_core(check)

    def test_kinds_and_locations(self):
        xq = self.xq
        def check(thread, tick, symbols):
            main = symbols["main"][0]
            for kind, text in ((2, "RE-dadozi does not have an internal simulator"),
                               (3, "RE-dadozi does not have a profiler")):
                with self.assertRaises(XQscript.Error) as caught:
                    xq.CreateBreakpoint(kind, main)
                self.assertEqual(str(caught.exception), text)
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                xq.CreateBreakpoint(7, main)
            self.assertEqual(str(caught.exception), "Breakpoint type is not in the valid set of "
                                                    "values. in parameter 'Type'")
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                xq.CreateBreakpoint(0, main, 3)
            self.assertEqual(str(caught.exception), "Invalid switch [0-2] in parameter "
                                                    "'CreateDisabled'")
            for switch in (0, 1, 2):
                with self.assertRaises(XQscript.BreakpointError) as caught:
                    xq.CreateBreakpoint(0, "", switch)
                self.assertEqual(str(caught.exception),
                                 "Cannot create a breakpoint with an empty location expression")
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                xq.CreateBreakpointEx(Description(main, mechanism=3))
            self.assertEqual(str(caught.exception), "Mechanism is not in the valid set of "
                                                    "values. in parameter 'Mechanism'")
            # A location that does not resolve: refused when it must, else pending or disabled.
            with self.assertRaises(XQscript.InvalidArgError):
                xq.CreateBreakpoint(0, "nowhere")
            pending = xq.CreateBreakpoint(0, "nowhere", 2)
            disabled = xq.CreateBreakpoint(0, "nowhere", 1)
            self.assertEqual([pending, disabled], [thread + "b1", thread + "b2"])
            # Several at once, a hardware one among them (the core's comparators carry it).
            several = xq.CreateMultipleBreakpoints(
                [Description(tick), Description(main, mechanism=2), Description(main + 4)])
            self.assertEqual(several, [thread + "b%d" % n for n in (3, 4, 5)])
            self.assertEqual([xq.GetLastBreakpointError(made) for made in several], [""] * 3)
            # The board's core has instruction and data comparators: a hardware breakpoint and
            # watches of the access kinds and sizes it lists are made, and a watch of an access
            # type it does not list is refused.
            for made in (xq.CreateBreakpoint(6, symbols["demo_tick"][0] + 8),
                         xq.CreateBreakpoint(1, symbols["demo_counter"][0])):
                self.assertEqual(xq.GetLastBreakpointError(made), "")
                xq.ClearBreakpoint(made)
            watch = xq.CreateBreakpointEx(Description(symbols["demo_counter"][0], type=2))
            self.assertEqual(xq.GetLastBreakpointError(watch), "")
            xq.ClearBreakpoint(watch)
            with self.assertRaises(XQscript.BreakpointError) as caught:
                xq.CreateBreakpointEx(Description(symbols["demo_counter"][0], type=2,
                                                  access_size=3))
            self.assertEqual(str(caught.exception), "You must specify a valid access size.")
            with self.assertRaises(Exception) as caught:
                xq.CreateBreakpointOnTarget(thread, 0, main)
            self.assertEqual(str(caught.exception), "This function is now deprecated, please use "
                                                    "CreateBreakpoint instead")
            xq.ClearAllBreakpoints()
            with self.assertRaises(XQscript.BreakpointError):
                xq.ClearBreakpoint(thread + "b3")
        self.on_each_core(check)

    def test_a_refused_part_of_several_leaves_an_empty_text(self):
        xq = self.xq
        def check(thread, tick, symbols):
            main = symbols["main"][0]
            # A watch of an access size the data comparators do not take is refused among
            # several and leaves an empty text; the others are made.
            made = xq.CreateMultipleBreakpoints(
                [Description(tick), Description(symbols["demo_counter"][0], type=2,
                                                access_size=3), Description(main)])
            self.assertEqual(made, [thread + "b1", "", thread + "b2"])
            self.assertEqual([xq.GetLastBreakpointError(m) for m in (made[0], made[2])],
                             ["", ""])
        self.on_each_core(check)


class XQBreakpointsWithoutComparatorsTest(BreakpointWalks, unittest.TestCase):
    """The board served as XQ-ext, a probe kind whose cores get no hardware breakpoints from the
    thread: a hardware breakpoint is refused, and the trigger queries answer as for a core
    without comparators."""

    def test_a_failed_recreation_keeps_the_breakpoint(self):
        xq = self.xq
        def check(thread, tick, symbols):
            main = symbols["main"][0]
            made = xq.CreateBreakpoint(0, tick)
            xq.SetBreakpointCondition(made, "demo_counter > 2", 0, 3, True, 0)
            with self.assertRaises(XQscript.BreakpointError) as caught:
                xq.RecreateBreakpoint(made, main, 2)
            self.assertEqual(str(caught.exception), NO_HARDWARE % address_text(main))
            # Back under its number, at its own address, with its settings.
            self.assertEqual(xq.GetBreakpointConditionEx(made), [1, "demo_counter > 2", 3, 0])
            with self.assertRaises(XQscript.BreakpointError) as caught:
                xq.CreateBreakpoint(0, tick)
            self.assertEqual(str(caught.exception),
                             "A code breakpoint already exists at 0x%08x" % tick)
            # A new location the board can serve moves it and keeps the number.
            self.assertEqual(xq.RecreateBreakpoint(made, main, 1), made)
            self.assertEqual(xq.CreateBreakpoint(0, tick), thread + "b2")
            # A description with another location recreates the breakpoint there.
            xq.ClearBreakpoint(thread + "b2")
            self.assertEqual(xq.UpdateBreakpoint(made, Description("0x%08X" % tick,
                                                                   mechanism=1)), made)
            with self.assertRaises(XQscript.BreakpointError) as caught:
                xq.CreateBreakpoint(0, tick)
            self.assertEqual(str(caught.exception),
                             "A code breakpoint already exists at 0x%08x" % tick)
            # Its old address is free again; numbers are not given out twice.
            self.assertEqual(xq.CreateBreakpoint(0, main), thread + "b3")
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                xq.RecreateBreakpoint(made, main, 3)
            self.assertEqual(str(caught.exception), "Mechanism is not in the valid set of "
                                                    "values. in parameter 'Mechanism'")
            with self.assertRaises(XQscript.InvalidArgError) as caught:
                xq.RecreateBreakpoint("b1", main, 1)
            self.assertEqual(str(caught.exception), "Badly formatted breakpoint identifier: b1 "
                                                    "in parameter 'BreakID'")
        self.on_each_core(check)

    def test_a_refused_watch_says_why(self):
        # Without data comparators a watch has no mechanism at all, whichever is asked for.
        xq = self.xq
        def check(thread, tick, symbols):
            counter = symbols["demo_counter"][0]
            listed = xq.GetBreakpointsRaw()
            for make in (lambda: xq.CreateBreakpoint(1, counter),
                         lambda: xq.CreateBreakpointEx(Description(counter, type=2)),
                         lambda: xq.CreateBreakpointEx(Description(counter, type=2,
                                                                   mechanism=2))):
                with self.assertRaises(XQscript.BreakpointError) as caught:
                    make()
                self.assertEqual(str(caught.exception), NO_HARDWARE % address_text(counter))
            self.assertEqual(xq.GetBreakpointsRaw(), listed)
            # A code breakpoint is still made in software there.
            self.assertEqual(xq.CreateBreakpoint(0, tick), thread + "b1")
        self.on_each_core(check)

    def test_choices_outside_the_trigger_hardware(self):
        # What the comparators offer is xq_breakpoint_choices_board_test's.
        xq = self.xq
        def check(thread, tick, symbols):
            self.assertEqual(xq.GetComplexChoices(), [xq.GetComplexChoices(1),
                                                      xq.GetComplexChoices(2)])
            for arguments in ((3,), (0, 3, 0), (0, 1, -1), (1, 2, 15)):
                self.assertEqual(xq.GetBreakpointChoices(*arguments), [])
            self.assertEqual(xq.GetTupleChoices(thread + "b9"), [[], []])
            with self.assertRaises(XQscript.InvalidArgError):
                xq.GetTupleChoices("not a breakpoint")
            # The data comparators take accesses of 1, 2, 4 and 8 bytes for loads, stores and
            # both.
            self.assertEqual(xq.GetWatchBreakpointSupportedAccessSizes(), [15, 15, 15, 0, 0])
            self.assertEqual(xq.StaticGlobalChoices("demo_counter"), [])
        self.on_each_core(check)


if __name__ == "__main__":
    unittest.main()

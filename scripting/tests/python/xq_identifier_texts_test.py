"""Identifier texts as XQ prints them, read back by the module, from python3 over XQ-sim serving
the simulated board: the board's thread, its core (itself, as a whole, with thread suffixes), its
SoC and its probe each print a text that the module reads back as the same identifier, as a
target and inside a breakpoint name; a text outside those forms is refused as such."""
import unittest

import XQscript
from xq_sim_fixture import BoardTargetPerTest

THREAD = "s0c0t0"


class IdentifierTextsTest(BoardTargetPerTest, unittest.TestCase):
    def assertFails(self, kind, text, call, *arguments):
        with self.assertRaises(kind) as caught:
            call(*arguments)
        self.assertIs(type(caught.exception), kind)
        self.assertEqual(str(caught.exception), text)

    def probe_text(self):
        self.assertTrue(self.target.endswith(" " + THREAD), self.target)
        return self.target[:-len(THREAD)]

    def test_the_board_thread_names_its_breakpoints(self):
        xq = self.xq
        xq.SelectTarget(self.target)
        # No breakpoint 1 yet: nothing to report, nothing to clear.
        self.assertEqual(xq.GetLastBreakpointError(self.target + "b1"), "")
        self.assertFails(XQscript.BreakpointError, "Failed to clear breakpoint",
                         xq.ClearBreakpoint, self.target + "b1")

    def test_the_core_reads_back_as_itself(self):
        # The core is no script target: the refusal quotes the identifier the text read as,
        # which is the text itself.
        xq = self.xq
        probe = self.probe_text()
        for level in ("s0c0t-2", "s0c0t-1", "s0c0t-2sw0", "s0c0t-1tc0sw3"):
            text = probe + level
            for call in (xq.GetLastBreakpointError, xq.ClearBreakpoint, xq.ResetBreakpoint):
                with self.subTest(level=level, call=call.__name__):
                    self.assertFails(XQscript.TargetInvalid, "Invalid Target Identifier: " + text,
                                     call, text + "b1")
            with self.subTest(level=level, call="SelectTarget"):
                self.assertFails(XQscript.TargetInvalid, "Invalid Target", xq.SelectTarget, text)

    def test_the_soc_and_the_probe_read_back(self):
        # Without a core they hold no threads and so no breakpoints: their names read, and name
        # no breakpoint.
        xq = self.xq
        probe = self.probe_text()
        for level in ("s0c-1t-2", "s-1c-1t-2", "s-1c-1t-1", "s-2147483648c-1t-2"):
            text = probe + level
            with self.subTest(level=level):
                self.assertEqual(xq.GetLastBreakpointError(text + "b1"), "")
                self.assertFails(XQscript.BreakpointError, "Failed to clear breakpoint",
                                 xq.ClearBreakpoint, text + "b1")
                self.assertFails(XQscript.TargetInvalid, "Invalid Target", xq.SelectTarget, text)

    def test_texts_of_no_identifier_are_refused(self):
        xq = self.xq
        probe = self.probe_text()
        for level in ("s0c0t-3", "s0c0t--1", "s0c0t0tc-1", "s+0c0t0", "s0c0t-", "s-2147483649c0t0"):
            text = probe + level
            with self.subTest(level=level):
                self.assertFails(XQscript.InvalidArgError,
                                 "Badly formatted breakpoint identifier: %sb1 in parameter "
                                 "'BreakID'" % text, xq.GetLastBreakpointError, text + "b1")
                self.assertFails(XQscript.TargetInvalid,
                                 "Badly formatted thread identifier : " + text,
                                 xq.SelectTarget, text)


if __name__ == "__main__":
    unittest.main()

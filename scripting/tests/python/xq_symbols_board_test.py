"""XQ's symbol, type, source line and call frame operations from python3 over XQ-sim serving the
simulated board, with the deliverable module and no program file loaded: the failures of
the operations that need symbol tables, the handle texts read before them, the answers that need
none, and the call stack of a halted core."""
import unittest

import XQscript
from xq_sim_fixture import BoardTargetPerTest, message_of

HANDLE = "##0x" + "00000001" + "0000000000000007"
NO_PROGRAM_FILE = "No program file with symbols is loaded on the target."


class XQSymbolsBoardTest(BoardTargetPerTest, unittest.TestCase):
    def assertFails(self, call, error_class, text):
        with self.assertRaises(error_class) as caught:
            call()
        self.assertEqual(type(caught.exception), error_class)
        self.assertEqual(message_of(caught.exception), text)

    def test_without_a_program_file(self):
        xq = self.xq
        for handle in (HANDLE, HANDLE[4:]):
            with self.subTest(handle=handle):
                for call in (lambda: xq.TypeMembers(handle), lambda: xq.TypeBases(handle),
                             lambda: xq.TypeEnumMembers(handle),
                             lambda: xq.MacroValue(handle, 1, "M"),
                             lambda: xq.GetSourceLineInformation(handle, 1, 0)):
                    self.assertFails(call, XQscript.Error, NO_PROGRAM_FILE)
        for call in (xq.AllGlobals, xq.GetAllSourceFiles,
                     lambda: xq.SourceFileInfoAt(0x80000000)):
            self.assertFails(call, XQscript.Error, NO_PROGRAM_FILE)
        self.assertFails(lambda: xq.GetSourceLineInformation(HANDLE + " "),
                         XQscript.InvalidArgError,
                         "'%s ' is a badly formatted handle." % HANDLE)
        self.assertEqual(xq.FindNearestValidSourceLine("start.S", 1), -1)
        self.assertFails(lambda: xq.FindEnclosingFunction(0x80000000), XQscript.Error,
                         "Unable to find a preceding label.")
        with self.assertRaises(XQscript.InvalidArgError) as caught:
            xq.LookUpSymbol(0x80000000)
        self.assertTrue(message_of(caught.exception).startswith("No symbol at address "))
        self.assertFalse(xq.SymbolExists("1 + 2"))

    def test_call_frames_of_a_halted_core(self):
        xq = self.xq
        xq.Stop()
        for call in (xq.FrameCount, lambda: xq.FrameDetails(0), xq.FrameAllDetails,
                     lambda: xq.FrameLocals(0)):
            self.assertFails(call, XQscript.Error, "No call stack data available")


if __name__ == "__main__":
    unittest.main()

"""XQ's symbol, type, source line and call frame operations from python3 on a demonstration
probe, whose target has no program file: the handle texts read with and without their prefix,
the failures of the operations that need symbol tables, the answers that need none, and a call
stack of one frame."""
import unittest

import XQscript
from xq_sim_fixture import TargetPerTest, message_of

PROBE = "demo ARM symbols"
HANDLE = "##0x" + "00000001" + "000000000000002a"
NO_PROGRAM_FILE = "No program file with symbols is loaded on the target."


class XQSymbolsTest(TargetPerTest, unittest.TestCase):
    probe = PROBE

    def assertFails(self, call, error_class, text, argument=None):
        with self.assertRaises(error_class) as caught:
            call()
        self.assertEqual(type(caught.exception), error_class)
        self.assertEqual(message_of(caught.exception), text)
        if argument is not None:
            self.assertIn(" in parameter '%s'" % argument, str(caught.exception))

    def test_operations_that_need_symbol_tables(self):
        xq = self.xq
        for handle in (HANDLE, HANDLE[4:]):
            with self.subTest(handle=handle):
                for call in (lambda: xq.TypeMembers(handle), lambda: xq.TypeBases(handle),
                             lambda: xq.TypeEnumMembers(handle),
                             lambda: xq.MacroValue(handle, 0, "VERSION"),
                             lambda: xq.GetSourceLineInformation(handle),
                             lambda: xq.GetSourceLineInformation(handle, 3),
                             lambda: xq.GetSourceLineInformation(handle, 3, 0)):
                    self.assertFails(call, XQscript.Error, NO_PROGRAM_FILE)
        for call in (xq.AllGlobals, xq.GetAllSourceFiles, lambda: xq.SourceFileInfoAt(0x100),
                     lambda: xq.SymbolComplete(""), lambda: xq.SymbolComplete("m", True),
                     lambda: xq.SymbolComplete("m", False, True, False, True)):
            self.assertFails(call, XQscript.Error, NO_PROGRAM_FILE)

    def test_file_handles_are_read_before_the_tables_are_needed(self):
        xq = self.xq
        for text in (HANDLE + " ", HANDLE[:-1], "##0x", "", "0x" + HANDLE[4:], HANDLE[:-1] + "g"):
            with self.subTest(text=text):
                expected = "'%s' is a badly formatted handle." % text
                self.assertFails(lambda: xq.MacroValue(text, 1, "M"), XQscript.InvalidArgError,
                                 expected, "FileHandle")
                self.assertFails(lambda: xq.GetSourceLineInformation(text),
                                 XQscript.InvalidArgError, expected, "FileHandle")

    def test_answers_without_symbols(self):
        xq = self.xq
        self.assertEqual(xq.FindNearestValidSourceLine("main.c", 10), -1)
        self.assertFalse(xq.SymbolExists(""))
        self.assertFalse(xq.SymbolExists("1 + 2"))
        self.assertFalse(xq.SymbolExists("no_such_variable"))
        with self.assertRaises(XQscript.InvalidArgError) as caught:
            xq.LookUpSymbol(0x100)
        self.assertTrue(message_of(caught.exception).startswith("No symbol at address "))
        self.assertIn("100", message_of(caught.exception))
        self.assertIn(" in parameter 'Address'", str(caught.exception))
        self.assertFails(lambda: xq.FindEnclosingFunction(0x100), XQscript.Error,
                         "Unable to find a preceding label.")
        self.assertFails(lambda: xq.FindEnclosingFunction(0x100, True), XQscript.Error,
                         "Unable to find a preceding label.")

    def test_the_one_frame_of_a_demonstration_thread(self):
        xq = self.xq
        # The demonstration thread's stack knows only its innermost frame.
        self.assertEqual(xq.FrameGetCurrent(), 0)
        self.assertEqual(xq.FrameCount(), 1)
        self.assertEqual(xq.FrameSetCurrent(0), 0)
        details = xq.FrameDetails(0)
        self.assertEqual(xq.FrameAllDetails(), [details])
        self.assertFails(lambda: xq.FrameSetCurrent(1), XQscript.InvalidArgError,
                         "Unable to set frame 1", "Level")
        self.assertFails(lambda: xq.FrameDetails(1), XQscript.InvalidArgError,
                         "Unable to set frame 1", "Level")
        self.assertFails(lambda: xq.FrameLocals(0), XQscript.Error, NO_PROGRAM_FILE)
        self.assertEqual(xq.FrameGetCurrent(), 0)


if __name__ == "__main__":
    unittest.main()

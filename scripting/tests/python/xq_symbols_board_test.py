"""XQ's symbol, type, source line and call frame operations from python3 over XQ-sim serving the
simulated board, with the deliverable module and no program file loaded: the failures of
the operations that need symbol tables, the handle texts read before them, the answers that need
none, and the call stack of a halted core."""
import unittest

import XQscript
from xq_sim_fixture import BoardTargetPerTest, core_address, message_of

HANDLE = "##0x" + "00000001" + "0000000000000007"
NO_PROGRAM_FILE = "No program file with symbols is loaded on the target."
# The texts that read as handles: 8 digits (an index of the first file), 16 (the owner in the
# high half, the index in the low one) and 24 (owner and index as XQ prints them), each with or
# without the prefix and in either case, among them the file handles that no file made.
HANDLE_TEXTS = ["0000002a", "##0x0000002A", "000000030000002a", "##0xFFFFFFFE00000007", HANDLE,
                HANDLE[4:], "##0x" + HANDLE[4:].upper(), "##0x0000000A00000000000000Ff",
                "##0xfffffffffffffffffffffffc", "fffffffffffffffffffffffe"]
# And those that do not: lengths between the forms, a 0x prefix, blanks, a letter that is no
# digit, a doubled prefix, and the texts of owner 0, which no table gives out (the null handle's
# among them).
BAD_HANDLE_TEXTS = ["", "##0x", "0x0000002a", "000000002a", "0000002", "##0x000000030000002",
                    HANDLE + " ", " " + HANDLE[4:], HANDLE[:-1] + "g", "##0x" + HANDLE,
                    "00000000ffffffffffffffff", "000000000000002a"]
# Options of LoadProgramFileEx: read the program file's symbols.
SYMBOLS = 0x2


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

    def assertBadlyFormatted(self, call, text, argument):
        with self.assertRaises(XQscript.InvalidArgError) as caught:
            call()
        self.assertEqual(message_of(caught.exception), "'%s' is a badly formatted handle." % text)
        self.assertIn(" in parameter '%s'" % argument, str(caught.exception))

    def test_handle_texts_in_every_form_are_read_before_the_tables(self):
        """Without a program file a file handle text of any form the handles read gets as far as
        the tables, which are missing; any other text is refused as badly formatted first."""
        xq = self.xq
        for text in HANDLE_TEXTS:
            with self.subTest(text=text):
                self.assertFails(lambda: xq.GetSourceLineInformation(text, 1, 0), XQscript.Error,
                                 NO_PROGRAM_FILE)
                self.assertFails(lambda: xq.MacroValue(text, 1, "M"), XQscript.Error,
                                 NO_PROGRAM_FILE)
        for text in BAD_HANDLE_TEXTS:
            with self.subTest(text=text):
                self.assertBadlyFormatted(lambda: xq.GetSourceLineInformation(text), text,
                                          "FileHandle")
                self.assertBadlyFormatted(lambda: xq.MacroValue(text, 1, "M"), text,
                                          "FileHandle")

    def test_handle_texts_against_the_tables_of_a_loaded_program(self):
        """With the board program's symbols loaded (it has no debug information, so its tables
        know no source file and no type), every handle text of a readable form reaches the tables,
        which name it no file or type of theirs; the other texts are refused as badly formatted,
        file and type handles alike."""
        xq = self.xq
        xq.Stop()
        xq.LoadProgramFileEx(self.board.elf, False, SYMBOLS)
        self.assertEqual(xq.GetProgramFileName(), self.board.elf)
        self.assertEqual(list(xq.GetAllSourceFiles()), [])
        for text in HANDLE_TEXTS:
            with self.subTest(text=text):
                self.assertFails(lambda: xq.GetSourceLineInformation(text, 1, 0),
                                 XQscript.InvalidArgError,
                                 "'%s' is not a valid file handle." % text)
                for call in (xq.TypeMembers, xq.TypeBases, xq.TypeEnumMembers):
                    self.assertFails(lambda: call(text), XQscript.InvalidArgError,
                                     "'%s' is not a valid type handle." % text)
        for text in BAD_HANDLE_TEXTS:
            with self.subTest(text=text):
                self.assertBadlyFormatted(lambda: xq.GetSourceLineInformation(text), text,
                                          "FileHandle")
                self.assertBadlyFormatted(lambda: xq.TypeMembers(text), text, "TypeHandle")

    def test_call_frames_of_a_halted_core(self):
        xq = self.xq
        xq.Stop()
        # The innermost frame at the PC, which no symbol names without a program file.
        self.assertEqual(xq.FrameCount(), 1)
        details = xq.FrameDetails(0)
        # The pc as the MIPS32 core holds it, the frame's address as the 64-bit thread that
        # serves it holds addresses: the same address sign-extended.
        pc = xq.ReadRegister("pc")
        self.assertEqual(pc >> 32, 0, hex(pc))
        self.assertEqual(list(details[:3]), [core_address(pc), "", 0])
        self.assertEqual(xq.FrameAllDetails(), [details])
        self.assertFails(lambda: xq.FrameLocals(0), XQscript.Error, NO_PROGRAM_FILE)
        self.assertFails(lambda: xq.FrameDetails(1), XQscript.InvalidArgError,
                         "Unable to set frame 1")


if __name__ == "__main__":
    unittest.main()

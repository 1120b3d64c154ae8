"""Shared-library messages from python3: a dynamically linked MIPS program, loaded onto the
demonstration probe's MIPS core, names a dynamic loader of our own, and what the debugger has to
say about following it reaches the logger that SetSharedLibLogger registered for the target, as
one str per message; a logger switched off hears nothing more."""
import os
import tempfile
import unittest

import XQscript

PROBE = "demo mips"
FIXTURES = os.environ.get("XQ_SHARED_LIBRARY_FIXTURES", "")
PROGRAM = os.path.join(FIXTURES, "xq_dynamic_program")
NO_PATHS = ("No shared library search paths defined, symbols for shared libs will not be "
            "loaded.\n")
# LoadProgramFileEx's option that loads the symbols alone.
SYMBOLS_ONLY = 0x2
NOT_FOUND = ("Unable to find dynamic loader library - /lib/xq-ld.so.1, debug information for "
             "shared libraries will not be loaded\n")


class Writer:
    def __init__(self):
        self.texts = []

    def write(self, text):
        self.texts.append(text)


class XQSharedLibraryLoggerTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.path.exists(PROGRAM), "the dynamic program was not built: " + PROGRAM)
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.AddTarget(PROBE)
        self.xq.UseTargetSpecificSharedLibraryPaths(False)
        self.xq.SetSharedLibraryPath([], True)

    def tearDown(self):
        self.xq.SetSharedLibLogger(None)
        self.xq.SetSharedLibraryPath([], True)
        self.xq.Disconnect()
        self.xq.RemoveTarget(PROBE)

    def test_the_loaders_messages_reach_the_logger(self):
        xq = self.xq
        with tempfile.TemporaryDirectory() as empty:
            cases = [([], NO_PATHS), ([empty], NOT_FOUND)]
            for paths, text in cases:
                with self.subTest(paths=paths):
                    writer = Writer()
                    xq.SetSharedLibLogger(writer)
                    xq.SetSharedLibraryPath(paths, True)
                    self.assertEqual(xq.GetSharedLibraryPath(), paths)
                    xq.LoadProgramFileEx(PROGRAM, False, SYMBOLS_ONLY)
                    self.assertEqual(writer.texts, [text])
                    self.assertIsInstance(writer.texts[0], str)
                    # The notifier is not installed, so every load tries again.
                    xq.LoadProgramFileEx(PROGRAM, False, SYMBOLS_ONLY)
                    self.assertEqual(writer.texts, [text, text])
                    xq.SetSharedLibLogger(None)
                    xq.LoadProgramFileEx(PROGRAM, False, SYMBOLS_ONLY)
                    self.assertEqual(writer.texts, [text, text])

    def test_a_program_without_an_interpreter_says_nothing(self):
        writer = Writer()
        self.xq.SetSharedLibLogger(writer)
        self.xq.LoadProgramFileEx(os.path.join(FIXTURES, "xq-ld.so.1"), False, SYMBOLS_ONLY)
        self.assertEqual(writer.texts, [])


if __name__ == "__main__":
    unittest.main()

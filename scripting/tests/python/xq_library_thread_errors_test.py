"""Script exceptions met on a library thread reach the script at its next XQ call. Each class
that the handler operations copy is raised and caught on a thread of its own, which hands it to
the process's handler there (the test build's xq_test_fail_on_library_thread, as a script
callback on a program load's worker does); the next call raises it with its own class, under its
base, with its text and argument name, and only once. Of two failures the first is kept. The
module is the test build, for that function only: everything else is the deliverable's."""
import board_module  # noqa: F401  (first: every XQscript below is the test build)
import ctypes
import os
import subprocess
import unittest

import XQscript
from program_environment import program_environment

# The classes, each with its base.
CLASSES = [
    ("BreakpointError", "Error"),
    ("ExecutionStateError", "Error"),
    ("ProfilerError", "Error"),
    ("AssertionFailed", "TargetError"),
    ("CoreDisabled", "TargetError"),
    ("CoreOffline", "TargetError"),
    ("ExpressionEvaluationError", "InvalidArgError"),
    ("ResetOccurred", "TargetError"),
    ("TargetAlreadyConnected", "TargetError"),
    ("TargetDisconnected", "TargetError"),
    ("TargetInvalid", "TargetError"),
    ("UnrecoverableMemoryFault", "TargetError"),
]


def library_thread_failure():
    """The test build's way to make a library thread fail, called under the interpreter lock."""
    library = ctypes.PyDLL(XQscript._XQscript.__file__)
    fail = library.xq_test_fail_on_library_thread
    fail.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]
    fail.restype = ctypes.c_int
    return lambda name, message, argument: fail(name.encode(), message.encode(),
                                                argument.encode())


class LibraryThreadErrorsTest(unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.fail = library_thread_failure()
        # Nothing parked from before: a call that needs no target goes through.
        self.xq.GetDebuggerSettings()

    def raised_by_next_call(self):
        with self.assertRaises(XQscript.Error) as raised:
            self.xq.GetDebuggerSettings()
        return raised.exception

    def test_each_class_comes_back_with_its_class_text_and_argument_name(self):
        for name, base in CLASSES:
            for argument, text in (("Address", "%s on a worker in parameter 'Address'"),
                                   ("", "%s on a worker")):
                with self.subTest(name=name, argument=argument):
                    self.assertEqual(self.fail(name, "%s on a worker" % name, argument), 0)
                    error = self.raised_by_next_call()
                    self.assertIs(type(error), getattr(XQscript, name))
                    self.assertIsInstance(error, getattr(XQscript, base))
                    self.assertEqual(str(error), text % name)
                    # Raised once: the next call goes through.
                    self.xq.GetDebuggerSettings()

    def test_the_first_of_two_failures_is_kept(self):
        self.assertEqual(self.fail("CoreOffline", "first", "core"), 0)
        self.assertEqual(self.fail("ProfilerError", "second", ""), 0)
        error = self.raised_by_next_call()
        self.assertIs(type(error), XQscript.CoreOffline)
        self.assertEqual(str(error), "first in parameter 'core'")
        self.xq.GetDebuggerSettings()

    def test_a_class_the_thread_does_not_raise_is_refused(self):
        self.assertEqual(self.fail("NoSuchClass", "text", ""), -1)
        self.xq.GetDebuggerSettings()


class ModuleBuildsTest(unittest.TestCase):
    def test_the_test_build_adds_the_failure_and_no_thread_model_or_announcer(self):
        def symbols(directory, *options):
            return subprocess.run(["nm", "-C"] + list(options)
                                  + [os.path.join(directory, "_XQscript.so")],
                                  check=True, stdout=subprocess.PIPE, text=True,
                                  env=program_environment()).stdout

        test_build = board_module.directory()
        deliverable = os.path.join(os.path.dirname(test_build), "python")
        self.assertEqual(os.path.dirname(os.path.abspath(XQscript.__file__)), test_build)
        exported = symbols(test_build, "-D", "--defined-only")
        self.assertIn(" T xq_test_fail_on_library_thread\n", exported)
        # Assertions reach the script from the program's own requests, in the deliverable.
        self.assertNotIn("xq_test_announce_assertion", exported)
        self.assertNotIn("xq_test_", symbols(deliverable, "-D", "--defined-only"))
        for directory in (test_build, deliverable):
            with self.subTest(directory=directory):
                listing = symbols(directory)
                self.assertNotIn("facade_board::", listing)
                # The board's cores are the product's MIPS thread classes in both, served by
                # the MIPS file server.
                self.assertIn("CThreadMIPS64::", listing)
                self.assertIn("MipsFileServer::DecodeRequest", listing)
        # Neither has a thread model of the tests, the test build no way to serve one.
        for directory in (test_build, deliverable):
            with self.subTest(directory=directory):
                self.assertNotIn("xq_test::model_thread", symbols(directory))
        self.assertNotIn("xq_test_serve_korva_cores", exported)


if __name__ == "__main__":
    unittest.main()

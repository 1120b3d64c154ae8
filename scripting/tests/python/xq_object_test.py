"""The script object: CreateXQ over the process's one handler, the free functions beside it and
the module's exception tree."""
import os
import subprocess
import sys
import textwrap
import unittest

import _XQscript
import XQscript

THREAD_INVALID_TEXT = ("XQscript or XQtinyscript was called from the wrong system thread.\n\n"
                       "    This exception will only be called when thread checking has been enabled.")

# Every class of the library's failures, with its base in the module.
EXCEPTION_TREE = [
    ("Error", Exception),
    ("NoScriptSupport", "Error"),
    ("BreakpointError", "Error"),
    ("ExecutionStateError", "Error"),
    ("InvalidArgError", "Error"),
    ("ArgumentNotSuppliedError", "InvalidArgError"),
    ("CallBackError", "InvalidArgError"),
    ("ExpressionEvaluationError", "InvalidArgError"),
    ("InvalidConversion", "InvalidArgError"),
    ("NotAnELF", "Error"),
    ("OperationCancelled", "Error"),
    ("ProfilerError", "Error"),
    ("ProgramFileError", "Error"),
    ("TargetError", "Error"),
    ("AssertionFailed", "TargetError"),
    ("CoreDisabled", "TargetError"),
    ("CoreOffline", "TargetError"),
    ("FailedToConnectToProbe", "TargetError"),
    ("LoadProgramFileError", "TargetError"),
    ("LoadProgramFileNonFatalError", "LoadProgramFileError"),
    ("ResetOccurred", "TargetError"),
    ("TargetAlreadyConnected", "TargetError"),
    ("TargetDisconnected", "TargetError"),
    ("TargetInvalid", "TargetError"),
    ("TargetNotFound", "TargetError"),
    ("UnrecoverableMemoryFault", "TargetError"),
    ("ThreadInvalidError", "Error"),
]


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, env=os.environ, timeout=120)


class XQObjectTest(unittest.TestCase):
    def test_exception_tree(self):
        for name, base in EXCEPTION_TREE:
            with self.subTest(name=name):
                cls = getattr(_XQscript, name)
                self.assertEqual(cls.__name__, name)
                self.assertIs(getattr(XQscript, name), cls)
                expected = base if isinstance(base, type) else getattr(_XQscript, base)
                self.assertIn(expected, cls.__bases__)
                self.assertTrue(issubclass(cls, _XQscript.Error))

    def test_one_handler_behind_every_object(self):
        first = XQscript.CreateXQ()
        second = XQscript.CreateXQ()
        third = XQscript.CreateXQ(5)
        self.assertIsInstance(first, XQscript.XQ)
        self.assertEqual(int(first.this), int(second.this))
        self.assertEqual(int(first.this), int(third.this))
        self.assertEqual(first.GetVersion(), "8.6.5")
        self.assertEqual(first.GetName(), "RE-dadozi")
        # The build's own version stays beside the script API's.
        self.assertRegex(XQscript.ModuleVersion(), r"^\d+\.\d+\.\d+$")
        # Deleting one object disconnects; the handler and the other objects stay.
        del second
        self.assertEqual(first.GetVersion(), "8.6.5")
        first.Disconnect()
        first.Disconnect()
        self.assertEqual(third.GetName(), "RE-dadozi")
        self.assertIsNone(XQscript.SetThreadName("script main"))

    def test_concurrent_first_calls_share_one_handler(self):
        # In a fresh process, so that these are the first calls; the interpreter lock is
        # released during each, so the threads really meet in the library.
        result = run_python("""
            import threading, XQscript
            start = threading.Barrier(8)
            made = []
            def create():
                start.wait()
                made.append(XQscript.CreateXQ())
            threads = [threading.Thread(target=create) for _ in range(8)]
            for t in threads: t.start()
            for t in threads: t.join()
            print(len(set(int(x.this) for x in made)), len(made))
        """)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.split(), ["1", "8"])

    def test_declared_calling_thread(self):
        # The declaration is process-wide and cannot be undone, so it runs in a child.
        cases = [
            # (exempt names, operation from another thread, its outcome)
            ([], "xq.GetVersion()", "ThreadInvalidError"),
            ([], "XQscript.CreateXQ()", "ThreadInvalidError"),
            ([], "XQscript.SetCallingThread([])", "ThreadInvalidError"),
            ([], "__import__('_XQscript').delete_XQ(xq)", "ThreadInvalidError"),
            (["Scripting::Handler::GetVersion"], "xq.GetVersion()", "8.6.5"),
            (["Scripting::Handler::GetVersion()"], "xq.GetVersion()", "8.6.5"),
            (["Scripting::Handler::GetVersion"], "xq.GetName()", "ThreadInvalidError"),
            (["CreateXQ"], "XQscript.CreateXQ(1).GetName", "ok"),
        ]
        for exempt, operation, outcome in cases:
            with self.subTest(exempt=exempt, operation=operation):
                result = run_python("""
                    import threading, XQscript
                    xq = XQscript.CreateXQ()
                    XQscript.SetCallingThread(%r)
                    seen = []
                    def other():
                        global xq
                        try:
                            value = %s
                            seen.append(value if isinstance(value, str) else "ok")
                        except XQscript.Error as e:
                            seen.append(type(e).__name__)
                            assert str(e) == %r, str(e)
                    t = threading.Thread(target=other)
                    t.start(); t.join()
                    print(seen[0])
                    # The declared thread itself may still call.
                    assert xq.GetVersion() == "8.6.5"
                """ % (exempt, operation, THREAD_INVALID_TEXT))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.strip(), outcome)


if __name__ == "__main__":
    unittest.main()

"""XQ's standard I/O, logger and callback registrations from python3 on demonstration probes:
which objects are taken as writers and readers, the script logger in the registry's logger tee
(it hears the scans), its levels read again on request, and a failing logger raising once on the
next call."""
import os
import unittest

import XQscript

PROBE = "demo ARM io %d" % os.getpid()
OTHER = "demo ARM io other %d" % os.getpid()

WRITER_MEMBERS = ("A Writer callback needs to be an object with the following members : \n"
                  "    void write(string data)\n in parameter 'callback'")
READER_MEMBERS = ("A Reader callback needs to be an object with the following members : \n"
                  "  string read(integer size)\n in parameter 'reader'")


class Writer:
    def __init__(self):
        self.texts = []

    def write(self, text):
        self.texts.append(text)


class Reader:
    def read(self, size):
        return "x" * size


class Logger:
    """A logging.Logger-like object: records lines at or above its level and how often its level
    was asked for."""

    def __init__(self, level=0):
        self.level = level
        self.level_queries = 0
        self.lines = []

    def log(self, level, text):
        self.lines.append((level, text))

    def getEffectiveLevel(self):
        self.level_queries += 1
        return self.level

    def getChild(self, name):
        return self


class FailingLogger(Logger):
    def log(self, level, text):
        raise ValueError("logger broke")


class XQStandardIOTest(unittest.TestCase):
    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.SetLogger(None)

    def tearDown(self):
        self.xq.SetLogger(None)
        self.xq.Disconnect()

    def test_writer_and_reader_registrations_take_objects_and_drop_on_false_values(self):
        xq = self.xq
        xq.AddTarget(PROBE)
        writer = Writer()
        registrations = [xq.SetStandardOutput, xq.SetStandardError, xq.SetThreadExitHandler,
                         xq.SetSharedLibLogger, xq.SetLogF]
        for register in registrations:
            with self.subTest(register=register.__name__):
                self.assertIsNone(register(writer))
                # A new object replaces the first; false values switch the writer off.
                self.assertIsNone(register(Writer()))
                for off in (None, False, 0, ""):
                    self.assertIsNone(register(off))
                with self.assertRaises(XQscript.InvalidArgError) as caught:
                    register(Reader())
                self.assertEqual(str(caught.exception), WRITER_MEMBERS)
        for register in (xq.SetStandardOutput, xq.SetStandardError, xq.SetThreadExitHandler,
                         xq.SetLogF):
            self.assertIsNone(register())
        self.assertIsNone(xq.SetStandardInput(Reader()))
        self.assertIsNone(xq.SetStandardInput(None))
        self.assertIsNone(xq.SetStandardInput())
        with self.assertRaises(XQscript.InvalidArgError) as caught:
            xq.SetStandardInput(writer)
        self.assertEqual(str(caught.exception), READER_MEMBERS)
        # Nothing waits for input: the answer goes nowhere.
        self.assertIsNone(xq.SetStdinput("typed", 1))
        self.assertIsNone(xq.SetStdinput("", 0))
        self.assertEqual(writer.texts, [])

    def test_registrations_need_a_current_target(self):
        xq = self.xq
        calls = [lambda: xq.SetStandardOutput(Writer()), xq.SetStandardError,
                 lambda: xq.SetThreadExitHandler(None), lambda: xq.SetSharedLibLogger(Writer()),
                 lambda: xq.SetLogF(Writer()), lambda: xq.SetStandardInput(Reader()),
                 lambda: xq.SetStdinput("text", 1)]
        for call in calls:
            with self.assertRaises(XQscript.TargetInvalid) as caught:
                call()
            self.assertEqual(str(caught.exception), "Invalid Target")
        # Delayed input belongs to the module, not to a target; switching it on twice is fine.
        self.assertIsNone(xq.EnableDelayedStdInput())
        self.assertIsNone(xq.EnableDelayedStdInput())

    def test_script_logger_hears_the_registry_until_replaced_or_removed(self):
        xq = self.xq
        first = Logger()
        xq.SetLogger(first)
        xq.AddTarget(PROBE)
        self.assertTrue(first.lines)
        heard = len(first.lines)

        # A replacement takes over; the first hears nothing more.
        second = Writer()
        xq.SetLogger(second)
        xq.RemoveTarget(PROBE)
        xq.AddTarget(PROBE)
        self.assertEqual(len(first.lines), heard)
        self.assertTrue(second.texts)
        self.assertTrue(all(text.endswith("\n") for text in second.texts))

        # An object that is neither a logger nor a writer is refused, and the old one is gone.
        with self.assertRaises(XQscript.InvalidArgError):
            xq.SetLogger(Reader())
        written = len(second.texts)
        xq.AddTarget(OTHER)
        self.assertEqual(len(second.texts), written)

        # An empty value only removes.
        third = Logger()
        xq.SetLogger(third)
        xq.SetLogger(None)
        xq.RemoveTarget(OTHER)
        xq.AddTarget(OTHER)
        self.assertEqual(third.lines, [])

    def test_logger_levels_are_read_again_on_request(self):
        xq = self.xq
        logger = Logger(level=0)
        xq.SetLogger(logger)
        queries = logger.level_queries
        self.assertGreaterEqual(queries, 1)
        xq.RefreshLoggerLevels()
        self.assertGreater(logger.level_queries, queries)
        # Above every level the scan uses: nothing more arrives.
        logger.level = 100
        xq.RefreshLoggerLevels()
        xq.AddTarget(PROBE)
        self.assertEqual(logger.lines, [])
        # Without a logger there is nothing to refresh.
        xq.SetLogger(None)
        xq.RefreshLoggerLevels()

    def test_failing_logger_raises_once_on_the_next_call(self):
        xq = self.xq
        xq.SetLogger(FailingLogger())
        # The scan completes; the logger's failure waits for the next call that looks for it.
        self.assertEqual(xq.AddTarget(PROBE), [PROBE + " s0c0t0"])
        with self.assertRaises(ValueError) as caught:
            xq.GetCurrentTarget()
        self.assertIn("logger broke", str(caught.exception))
        self.assertEqual(xq.GetCurrentTarget(), PROBE + " s0c0t0")


if __name__ == "__main__":
    unittest.main()

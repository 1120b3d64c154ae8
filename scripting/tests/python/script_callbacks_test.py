"""Python objects as the library's loggers, progress reporters, writers and readers, called from a
library thread by the operations of the test module script_values_probe."""
import gc
import io
import itertools
import logging
import threading
import unittest
import weakref
from unittest import mock

import script_values_probe as probe

PLAIN, BINARY, BINARY_FROM_PLAIN = 0, 1, 2
PROGRESS_TABLE = (" boolean should_continue()\n"
                  "    void set_percentage(float percentage)\n"
                  "    void add_message(string message)\n"
                  "    void enable_progress(boolean enable)")
_names = itertools.count()


def missing_members(kind, table):
    return "A %s callback needs to be an object with the following members : \n%s\n" % (kind, table)


class Records(logging.Handler):
    """Keeps (logger name, level, message, thread) of every record."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []

    def emit(self, record):
        self.records.append((record.name, record.levelno, record.getMessage(), threading.get_ident()))


def fresh_logger(level):
    """A logger of its own name, whose records and those of its children stay in its handler."""
    logger = logging.getLogger("callbacks%d" % next(_names))
    logger.setLevel(level)
    logger.propagate = False
    handler = Records()
    logger.addHandler(handler)
    return logger, handler


class Recorder:
    """Records every member call as (name, arguments..., thread)."""

    def __init__(self, members, answers=None):
        self.calls = []
        self.threads = set()
        answers = answers or {}
        for name in members:
            setattr(self, name, self._member(name, answers.get(name)))

    def _member(self, name, answer):
        def member(*arguments):
            self.calls.append((name,) + arguments)
            self.threads.add(threading.get_ident())
            return answer(len(self.calls)) if callable(answer) else answer
        return member

    def names(self):
        return [call[0] for call in self.calls]


PROGRESS = ("should_continue", "set_percentage", "add_message", "enable_progress")
BIN_PROGRESS = PROGRESS + ("set_bin_percentage", "enable_bin_progress")


def progress_recorder(members=PROGRESS, should_continue=True):
    return Recorder(members, {"should_continue": should_continue})


class LoggerTest(unittest.TestCase):
    def test_logging_logger_gets_the_messages_its_level_passes_on_child_channels(self):
        cases = [
            (logging.INFO, [(20, "", "hello"), (10, "", "debug is below"), (40, "", "bad")],
             [("", 20, "hello"), ("", 40, "bad")]),
            (logging.WARNING, [(20, "", "dropped"), (30, "a.b", "warn \u00e9\u20ac"), (35, "a", "x")],
             [(".a.b", 30, "warn \u00e9\u20ac"), (".a", 35, "x")]),
            (logging.DEBUG, [(10, "net", "d"), (10, "net.tx", "e")],
             [(".net", 10, "d"), (".net.tx", 10, "e")]),
        ]
        for level, messages, expected in cases:
            with self.subTest(level=level, messages=messages):
                logger, handler = fresh_logger(level)
                self.assertEqual(probe.LogOnWorker(logger, messages), level)
                self.assertEqual([(name, lv, text) for name, lv, text, _ in handler.records],
                                 [(logger.name + suffix, lv, text) for suffix, lv, text in expected])
                threads = {thread for *_, thread in handler.records}
                self.assertNotIn(threading.get_ident(), threads, "called from a library thread")

    def test_a_channel_is_looked_up_once_and_kept(self):
        logger, handler = fresh_logger(logging.INFO)
        with mock.patch.object(logger, "getChild", wraps=logger.getChild) as get_child:
            probe.LogOnWorker(logger, [(20, "a.b", "one"), (20, "a.b", "two"), (20, "a", "three")])
        self.assertEqual(get_child.call_args_list, [mock.call("a")])
        self.assertEqual([(name, text) for name, _, text, _ in handler.records],
                         [(logger.name + ".a.b", "one"), (logger.name + ".a.b", "two"),
                          (logger.name + ".a", "three")])

    def test_the_level_is_read_once_and_again_on_flush(self):
        logger, _ = fresh_logger(logging.ERROR)
        levels = probe.LevelsAroundFlush(logger, lambda: logger.setLevel(logging.DEBUG))
        self.assertEqual(levels, [40, 40, 10])

    def test_a_level_that_cannot_be_read_lets_every_message_pass(self):
        def no_level():
            raise LookupError("no level")

        for get_level in (no_level, lambda: "high", None):
            with self.subTest(get_level=get_level):
                logger = Recorder(["log"])
                if get_level is not None:
                    logger.getEffectiveLevel = get_level
                self.assertEqual(probe.LevelsAroundFlush(logger, lambda: None), [0, 0, 0])
                self.assertEqual(probe.LogOnWorker(logger, [(1, "", "low")]), 0)
                self.assertEqual(logger.calls, [("log", 1, "low")])

    def test_a_failing_child_lookup_warns_on_the_parent_which_takes_the_message(self):
        class NoChildren:
            def __init__(self):
                self.logged = []

            def log(self, level, message):
                self.logged.append((level, message))

            def getEffectiveLevel(self):
                return 20

            def getChild(self, name):
                raise KeyError("no children here")

        parent = NoChildren()
        probe.LogOnWorker(parent, [(40, "a", "message")])
        self.assertEqual(len(parent.logged), 2)
        level, warning = parent.logged[0]
        self.assertEqual(level, 30)
        self.assertTrue(warning.startswith("Failed to call getChild on logging object: "), warning)
        self.assertIn("no children here", warning)
        self.assertEqual(parent.logged[1], (40, "message"))

    def test_a_raising_log_is_raised_to_the_script_and_later_messages_are_dropped(self):
        class Broken(Recorder):
            def log(self, level, message):
                self.calls.append(("log", level, message))
                raise RuntimeError("handler broke")

        broken = Broken(["getEffectiveLevel"], {"getEffectiveLevel": 10})
        with self.assertRaises(RuntimeError) as raised:
            probe.LogOnWorker(broken, [(20, "", "one"), (20, "", "two")])
        self.assertEqual(str(raised.exception), "handler broke")
        self.assertEqual(broken.calls, [("getEffectiveLevel",), ("log", 20, "one")])

    def test_a_writer_serves_as_logger_and_none_as_a_logger_that_drops_everything(self):
        out = io.StringIO()
        self.assertEqual(probe.LogOnWorker(out, [(20, "", "first"), (10, "", "below"),
                                                 (40, "x.y", "second \u00e9")]), 20)
        self.assertEqual(out.getvalue(), "first\nsecond \u00e9\n")
        self.assertEqual(probe.LogOnWorker(None, [(40, "", "nowhere")]), 20)

    def test_an_object_with_neither_log_nor_write_is_refused_as_a_logger(self):
        with self.assertRaises(probe.InvalidArgError) as raised:
            probe.LogOnWorker(Recorder(["read"]), [])
        self.assertEqual(str(raised.exception),
                         missing_members("logger", "    void log(int level, string message)")
                         + " in parameter 'logger'")
        self.assertTrue(issubclass(probe.InvalidArgError, probe.Error))


class ProgressTest(unittest.TestCase):
    def test_each_report_reaches_its_member_from_a_library_thread(self):
        cases = [
            (PLAIN, PROGRESS, False),
            (BINARY, BIN_PROGRESS, True),
            (BINARY_FROM_PLAIN, PROGRESS, False),
            (BINARY_FROM_PLAIN, BIN_PROGRESS, False),
        ]
        for kind, members, binary_reports in cases:
            with self.subTest(kind=kind, members=members):
                progress = progress_recorder(members)
                self.assertEqual(probe.RunProgress(progress, 3, kind), 3)
                expected = [("enable_progress", True)]
                for step in (1, 2, 3):
                    expected += [("should_continue",), ("set_percentage", 100.0 * step / 3)]
                    if binary_reports:
                        expected.append(("set_bin_percentage", 100.0 * step / 3))
                    expected.append(("add_message", "step %d" % step))
                expected.append(("enable_progress", False))
                self.assertEqual(progress.calls, expected)
                self.assertNotIn(threading.get_ident(), progress.threads)

    def test_messages_are_marked_as_warnings_and_errors_by_level(self):
        progress = progress_recorder()
        probe.LogToProgress(progress, [(35, "", "a"), (40, "", "b"), (30, "", "c"), (25, "ch", "d"),
                                       (20, "", "e"), (10, "", "below the level")])
        self.assertEqual(progress.calls, [("add_message", "Error: a"), ("add_message", "Error: b"),
                                          ("add_message", "Warning: c"),
                                          ("add_message", "Warning: d"), ("add_message", "e")])

    def test_should_continue_answering_false_stops_the_work(self):
        progress = progress_recorder(should_continue=lambda calls: calls < 5)
        self.assertEqual(probe.RunProgress(progress, 10, PLAIN), 1)
        self.assertEqual(progress.names()[-2:], ["should_continue", "enable_progress"])

    def test_a_raising_should_continue_stops_the_work_and_no_further_callback_is_made(self):
        cases = [(1, 0), (2, 1), (4, 3)]
        for raising_call, steps_done in cases:
            with self.subTest(raising_call=raising_call):
                progress = progress_recorder(BIN_PROGRESS)
                answers = iter([True] * (raising_call - 1))

                def should_continue():
                    progress.calls.append(("should_continue",))
                    if next(answers, None) is None:
                        raise ValueError("cancelled in call %d" % raising_call)
                    return True

                progress.should_continue = should_continue
                with self.assertRaises(ValueError) as raised:
                    probe.RunProgress(progress, 10, BINARY)
                self.assertEqual(str(raised.exception), "cancelled in call %d" % raising_call)
                self.assertEqual(progress.names().count("should_continue"), raising_call)
                self.assertEqual(progress.names()[-1], "should_continue")
                self.assertEqual(progress.names().count("add_message"), steps_done)

    def test_an_answer_that_is_no_bool_stops_the_work_with_invalid_conversion(self):
        progress = progress_recorder(should_continue="perhaps")
        with self.assertRaises(probe.InvalidConversion):
            probe.RunProgress(progress, 5, PLAIN)
        self.assertEqual(progress.names(), ["enable_progress", "should_continue"])
        self.assertTrue(issubclass(probe.InvalidConversion, probe.InvalidArgError))

    def test_values_that_are_not_objects_give_a_progress_that_never_stops_the_work(self):
        for value in (None, 7, "text", [1, 2]):
            for kind in (PLAIN, BINARY, BINARY_FROM_PLAIN):
                with self.subTest(value=value, kind=kind):
                    self.assertEqual(probe.RunProgress(value, 4, kind), 4)

    def test_a_progress_lacking_a_member_is_refused_with_the_member_table(self):
        bin_table = (PROGRESS_TABLE + "\n    void set_bin_percentage(float percentage)"
                     "\n    void enable_bin_progress(boolean enable)")
        cases = [
            (PROGRESS[:3], PLAIN, missing_members("Progress", PROGRESS_TABLE)),
            (PROGRESS, BINARY, missing_members("BinaryProgress", bin_table)),
            (PROGRESS[1:], BINARY_FROM_PLAIN, missing_members("Progress", PROGRESS_TABLE)),
        ]
        for members, kind, message in cases:
            with self.subTest(members=members, kind=kind):
                with self.assertRaises(probe.InvalidArgError) as raised:
                    probe.RunProgress(Recorder(members), 1, kind)
                self.assertEqual(str(raised.exception), message + " in parameter 'progress'")

    def test_the_object_is_released_when_the_operation_ends(self):
        progress = progress_recorder()
        released = weakref.ref(progress)
        probe.RunProgress(progress, 2, PLAIN)
        del progress
        gc.collect()
        self.assertIsNone(released())


class WriterReaderTest(unittest.TestCase):
    def test_texts_reach_the_writer(self):
        for texts in ([], ["one"], ["a", "\u00e9\u20ac\n", "", "tail"]):
            with self.subTest(texts=texts):
                out = io.StringIO()
                probe.WriteOnWorker(out, texts)
                self.assertEqual(out.getvalue(), "".join(texts))

    def test_a_failing_writer_is_raised_and_not_called_again(self):
        closed = io.StringIO()
        closed.close()
        with self.assertRaises(ValueError):
            probe.WriteOnWorker(closed, ["a", "b"])

        writer = Recorder(["write"])

        def write(text):
            writer.calls.append(("write", text))
            if text == "b":
                raise OSError("disk full")

        writer.write = write
        with self.assertRaisesRegex(OSError, "disk full"):
            probe.WriteOnWorker(writer, ["a", "b", "c"])
        self.assertEqual(writer.calls, [("write", "a"), ("write", "b")])

    def test_the_reader_is_read_to_its_end(self):
        cases = [
            (io.StringIO("hello world"), 4, "hello world"),
            (io.StringIO("\u00e9t\u00e9 \u20ac"), 1, "\u00e9t\u00e9 \u20ac"),
            (io.StringIO(""), 16, ""),
            (io.BytesIO(b"raw \xff\xfe"), 3, "raw \udcff\udcfe"),
        ]
        for reader, size, text in cases:
            with self.subTest(reader=reader, size=size):
                self.assertEqual(probe.ReadOnWorker(reader, size), text)

    def test_a_result_that_is_no_text_gives_its_printed_text(self):
        answers = iter([42, 1.5, ""])
        reader = Recorder(["read"], {"read": lambda calls: next(answers)})
        self.assertEqual(probe.ReadOnWorker(reader, 8), "421.5")
        self.assertEqual(reader.calls, [("read", 8)] * 3)

    def test_a_failing_reader_is_raised_and_not_called_again(self):
        def read(calls):
            if calls == 2:
                raise EOFError("stream broke")
            return "x"

        reader = Recorder(["read"], {"read": read})
        with self.assertRaisesRegex(EOFError, "stream broke"):
            probe.ReadOnWorker(reader, 8)
        self.assertEqual(len(reader.calls), 2)

    def test_writer_and_reader_need_their_member(self):
        cases = [
            (probe.WriteOnWorker, (["x"],), missing_members("Writer", "    void write(string data)"),
             "writer"),
            (probe.ReadOnWorker, (8,), missing_members("Reader", "  string read(integer size)"),
             "reader"),
        ]
        for operation, arguments, message, parameter in cases:
            for value in (None, 3, Recorder(["log"])):
                with self.subTest(operation=operation.__name__, value=value):
                    with self.assertRaises(probe.InvalidArgError) as raised:
                        operation(value, *arguments)
                    self.assertEqual(str(raised.exception),
                                     message + " in parameter '%s'" % parameter)


if __name__ == "__main__":
    unittest.main()

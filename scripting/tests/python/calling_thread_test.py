"""The declared calling thread: once a script declares one, every other thread is refused but for
the operations it exempts. The declaration cannot be undone, so it has a process of its own."""
import threading
import unittest

import script_values_probe as probe

THREAD_INVALID_TEXT = ("XQscript or XQtinyscript was called from the wrong system thread.\n\n"
                       "    This exception will only be called when thread checking has been enabled.")


def on_thread(call):
    """Runs call on a new Python thread; returns its result or the exception it raised."""
    outcome = {}

    def run():
        try:
            outcome["result"] = call()
        except Exception as error:  # handed back to the test
            outcome["error"] = error

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    return outcome


class CallingThreadTest(unittest.TestCase):
    def test_declared_thread_exempt_operations_and_a_move(self):
        # Before any declaration every thread may call.
        self.assertEqual(on_thread(lambda: probe.Echo(1)), {"result": 1})

        probe.SetCallingThread(["script_values_probe::TypeWord()", "Scripting::SetCallingThread"])
        self.assertEqual(probe.Echo(2), 2)
        refused = on_thread(lambda: probe.Echo(3))["error"]
        self.assertIs(type(refused), probe.ThreadInvalidError)
        self.assertIsInstance(refused, probe.Error)
        self.assertEqual(str(refused), THREAD_INVALID_TEXT)
        # The argument lists do not matter on either side.
        self.assertEqual(on_thread(lambda: probe.TypeWord(5)), {"result": 0x28204})

        # The declaration is itself checked: exempt here, it may come from another thread, which
        # then becomes the only one. A single text is a list of one.
        moved = on_thread(lambda: probe.SetCallingThread("script_values_probe::Echo"))
        self.assertEqual(moved, {"result": None})
        with self.assertRaises(probe.ThreadInvalidError):
            probe.TypeWord(5)
        self.assertEqual(probe.Echo(4), 4)


if __name__ == "__main__":
    unittest.main()

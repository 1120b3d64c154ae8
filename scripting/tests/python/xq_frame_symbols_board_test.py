"""XQ's frame argument, evaluation and assignment operations from python3 over XQ-sim serving the
simulated board, with the deliverable module and no program file: a halted core's thread has its
innermost frame alone (its code has no caller to return to), so each operation answers at level
0 and says that level 1 cannot be had, with and without its optional arguments."""
import unittest

import XQscript
from xq_sim_fixture import BoardTargetPerTest, message_of

UNREACHABLE = "Unable to set frame 1"
# The argument registers of the thread's ABI while no program file chose one.
ARGUMENT_REGISTERS = ["a%d" % number for number in range(8)]
INCOMPLETE_FRAME = "Failed to evaluate expression due to incomplete callstack frame"


class XQFrameSymbolsBoardTest(BoardTargetPerTest, unittest.TestCase):
    def test_the_innermost_frame_alone(self):
        xq = self.xq
        xq.Stop()
        # Level 0: without a program file the frame's arguments are the MIPS argument
        # registers by name, with no values; a constant evaluates.
        self.assertEqual([entry[1] for entry in xq.FrameArguments(0)], ARGUMENT_REGISTERS)
        named, texts, valued = xq.FrameArguments(0, 0, 0, False)
        self.assertEqual([entry[1] for entry in named], ARGUMENT_REGISTERS)
        self.assertEqual((len(texts), valued), (len(ARGUMENT_REGISTERS), False), texts)
        self.assertEqual(xq.FrameEvaluateSymbol(0, "1")[1], 1)
        self.assertEqual([answer[1] for answer in xq.FrameEvaluateSymbol(
            0, ["1", "2"], [0, 0], [0, 0], [0, 0])], [1, 2])
        calls = {
            "FrameArguments": (lambda: xq.FrameArguments(1), XQscript.InvalidArgError,
                               UNREACHABLE),
            "FrameArguments with texts": (lambda: xq.FrameArguments(1, 0, 0, False),
                                          XQscript.InvalidArgError, UNREACHABLE),
            "FrameEvaluateSymbol": (lambda: xq.FrameEvaluateSymbol(1, "1"), XQscript.Error,
                                    INCOMPLETE_FRAME),
            "FrameEvaluateSymbol of a list": (
                lambda: xq.FrameEvaluateSymbol(1, ["1", "2"], [0, 0], [0, 0], [0, 0]),
                XQscript.Error, INCOMPLETE_FRAME),
            "FrameAssignSymbol": (lambda: xq.FrameAssignSymbol(1, "x", "1"),
                                  XQscript.InvalidArgError, UNREACHABLE),
        }
        for name, (call, error, text) in calls.items():
            with self.subTest(operation=name):
                with self.assertRaises(error) as caught:
                    call()
                self.assertEqual(type(caught.exception), error)
                self.assertEqual(message_of(caught.exception), text)

if __name__ == "__main__":
    unittest.main()

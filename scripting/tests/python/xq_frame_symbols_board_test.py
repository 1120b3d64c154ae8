"""XQ's frame argument, evaluation and assignment operations from python3 over XQ-sim serving the
simulated board, with the deliverable module: the board's threads carry no call stack to
walk, so each operation says so, with and without its optional arguments."""
import unittest

import XQscript
from xq_sim_fixture import BoardTargetPerTest, message_of

NO_CALL_STACK = "No call stack data available"


class XQFrameSymbolsBoardTest(BoardTargetPerTest, unittest.TestCase):
    def test_without_a_call_stack(self):
        xq = self.xq
        xq.Stop()
        calls = {
            "FrameArguments": lambda: xq.FrameArguments(0),
            "FrameArguments with texts": lambda: xq.FrameArguments(0, 0, 0, False),
            "FrameEvaluateSymbol": lambda: xq.FrameEvaluateSymbol(0, "1"),
            "FrameEvaluateSymbol of a list": lambda: xq.FrameEvaluateSymbol(0, ["1", "2"],
                                                                            [0, 0], [0, 0], [0]),
            "FrameAssignSymbol": lambda: xq.FrameAssignSymbol(0, "x", "1"),
        }
        for name, call in calls.items():
            with self.subTest(operation=name):
                with self.assertRaises(XQscript.Error) as caught:
                    call()
                self.assertEqual(type(caught.exception), XQscript.Error)
                self.assertEqual(message_of(caught.exception), NO_CALL_STACK)


if __name__ == "__main__":
    unittest.main()

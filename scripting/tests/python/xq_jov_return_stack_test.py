"""Call stacks of a Jov thread from python3 with the deliverable module, over XQ-sim serving the
chain model's Quv system. The chain server's description fills the core's hardware return stack
(its eight slots and its depth and top); the chain server's state line confirms what the core
holds. The frames FrameCount and FrameAllDetails give are the stack's entries from the most
recent down: frame n + 1 takes slot top - n - 1 (wrapped into 0 to 7) while n is below the depth,
its call address is the slot's return address less one, and its pc the return address; its
arguments are the saved argument pointer and, on cores after version 309, the saved status
word. Frame 0 is the live pc and has no arguments."""
import unittest

import XQscript
from quv_chain_board import QuvChainBoard, on_stopped_thread
from xq_sim_fixture import message_of

PC = 5
# Generation 2 is a Jov 230, which saves no status word; generation 3 a Jov 310, which does.
GENERATIONS = {2: ["ArgPtr"], 3: ["ArgPtr", "Status"]}


def return_address(k):
    return 0x100 + 0x10 * k


def slot_items():
    return ["stack=%d:0x%x:0x%x:0x%x" % (k, return_address(k), 0x1230 + k, 0xABCD0000 + k)
            for k in range(8)]


# (depth, top, the slots of frames 1, 2, ...).
CASES = [(0, 0, []), (0, 5, []), (1, 1, [0]), (3, 1, [0, 7, 6]), (2, 0, [7, 6]),
         (5, 7, [6, 5, 4, 3, 2]), (8, 3, [2, 1, 0, 7, 6, 5, 4, 3]),
         (9, 0, [7, 6, 5, 4, 3, 2, 1, 0])]


class XQJovReturnStackTest(unittest.TestCase):
    def check(self, xq, slots, names):
        count = xq.FrameCount()
        every = xq.FrameAllDetails()
        self.assertEqual(count, len(slots) + 1)
        self.assertEqual([(entry[0], entry[6]) for entry in every],
                         [(PC, PC)] + [(return_address(k) - 1, return_address(k) - 1)
                                       for k in slots])
        with self.assertRaises(XQscript.InvalidArgError) as refused:
            xq.FrameDetails(count)
        self.assertEqual(message_of(refused.exception), "Unable to set frame %d" % count)
        self.assertEqual(list(xq.FrameArguments(0, 0, 0)[0]), [])
        for level in range(1, count):
            arguments = xq.FrameArguments(level, 0, 0)[0]
            self.assertEqual([argument[1] for argument in arguments], names, level)

    def test_the_frames_are_the_return_stack_entries(self):
        for generation, names in GENERATIONS.items():
            for depth, top, slots in CASES:
                with self.subTest(generation=generation, depth=depth, top=top):
                    board = QuvChainBoard(generation, pc=PC, items=slot_items() + [
                        "stackuse=%d:%d" % (depth, top)]).start()
                    state = board.state()
                    self.assertEqual(state["stackuse"], depth << 16 | top)
                    self.assertEqual([(state["stackra%d" % k], state["stackarg%d" % k],
                                       state["stackst%d" % k]) for k in range(8)],
                                     [(return_address(k), 0x1230 + k, 0xABCD0000 + k)
                                      for k in range(8)])
                    on_stopped_thread(self, board, lambda xq: self.check(xq, slots, names))


if __name__ == "__main__":
    unittest.main()

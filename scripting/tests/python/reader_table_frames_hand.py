"""The reader-table group frames_hand: the frame rules of the hand-written functions of
frames.S (a return address and a callee-saved register kept in another register, a CFA
counted from t8) against readelf, as reader_table_frames.py compares those of the compiled
ones."""
import unittest

import reader_table_frames


class FramesHandTableTest(reader_table_frames.FramesTableTest):
    hand_written = True


if __name__ == "__main__":
    unittest.main()

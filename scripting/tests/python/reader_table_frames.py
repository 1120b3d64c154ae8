"""The reader-table group frames: the frame rules of the copies of the reader-table fixtures
linked for the simulated board, at each instruction of the compiled functions that the program
runs through (reader_tables.SteppedFrames), as readelf --debug-dump=frames-interp prints them
and as the unwinder of the core running the program reads the caller's frame. The o32 programs
run on the board's MIPS32 core, whose 32-bit registers are compared in their low halves (the
64-bit thread class sign-extends some), the n64 ones on its MIPS64 core. The hand-written
functions of frames.S are the group frames_hand (reader_table_frames_hand.py)."""
import re
import unittest

import reader_tables
import xq_sim_fixture

# Download the program into the board's memory and read its symbols.
DOWNLOAD_AND_SYMBOLS = 0x3
HAND_WRITTEN = ("ra_in_register", "cfa_on_t8", "s0_in_register")


def board_of(name):
    """The core, the byte order and whether its registers are 64 bits wide, by the name."""
    wide = "_r6" in name
    big = re.search(r"_(r6)?be_", name) is not None
    return ("mips64" if wide else "mips32"), big, wide


def stepped_rows(name, path, hand_written):
    """The expected and answered rows of the fixture's compiled or hand-written functions."""
    core, big, wide = board_of(name)
    endian = "big" if big else "little"
    start = xq_sim_fixture.program64_elf("dbu_counter", endian) if wide else \
        xq_sim_fixture.demo_elf(endian)
    symbols = reader_tables.nm_rows(path)
    mask = (1 << 64) - 1 if wide else 0xFFFFFFFF
    hand = [(value & mask, (value + size) & mask) for symbol, _, value, size in symbols
            if symbol in HAND_WRITTEN]
    entry = [value for symbol, _, value, _ in symbols if symbol == "_start"][0]

    def chosen(pc):
        return any(low <= pc < high for low, high in hand) == hand_written

    def check(xq, _):
        xq.LoadProgramFileEx(path, False, DOWNLOAD_AND_SYMBOLS)
        return reader_tables.SteppedFrames(xq, wide, big).rows(path, entry, chosen)

    return xq_sim_fixture.on_halted_board(endian, core, start, check)


class FramesTableTest(unittest.TestCase):
    maxDiff = None
    hand_written = False

    def test_frame_rules_are_readelfs(self):
        for name, path in reader_tables.fixtures(board=True):
            expected, answered = stepped_rows(name, path, self.hand_written)
            if self.hand_written and not expected:
                continue
            with self.subTest(fixture=name):
                self.assertGreater(len(expected), 4)
                self.assertEqual(len(expected), len(answered))
                self.assertEqual([(reader_tables.hexed(e), reader_tables.hexed(a)) for e, a in
                                  reader_tables.differences(expected, answered)], [])


if __name__ == "__main__":
    unittest.main()

"""The reader-table group lines_O0 against the tools (reader_tables.py)."""
import unittest

import reader_tables


class LinesO0TableTest(reader_tables.GroupTest):
    group = "lines_O0"


if __name__ == "__main__":
    unittest.main()

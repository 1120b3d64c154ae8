"""The reader-table group lines_O2 against the tools (reader_tables.py)."""
import unittest

import reader_tables


class LinesO2TableTest(reader_tables.GroupTest):
    group = "lines_O2"


if __name__ == "__main__":
    unittest.main()

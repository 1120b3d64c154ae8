"""The reader-table group split against the tools (reader_tables.py)."""
import unittest

import reader_tables


class SplitTableTest(reader_tables.GroupTest):
    group = "split"


if __name__ == "__main__":
    unittest.main()

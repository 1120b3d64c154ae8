"""The reader-table group declarations against the tools (reader_tables.py)."""
import unittest

import reader_tables


class DeclarationsTableTest(reader_tables.GroupTest):
    group = "declarations"


if __name__ == "__main__":
    unittest.main()

"""The reader-table group blocks against the tools (reader_tables.py)."""
import unittest

import reader_tables


class BlocksTableTest(reader_tables.GroupTest):
    group = "blocks"


if __name__ == "__main__":
    unittest.main()

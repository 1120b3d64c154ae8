"""The reader-table group symbols_cxx against the tools (reader_tables.py)."""
import unittest

import reader_tables


class SymbolsCxxTableTest(reader_tables.GroupTest):
    group = "symbols_cxx"


if __name__ == "__main__":
    unittest.main()

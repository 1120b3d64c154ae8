"""The reader-table group symbols_c against the tools (reader_tables.py)."""
import unittest

import reader_tables


class SymbolsCTableTest(reader_tables.GroupTest):
    group = "symbols_c"


if __name__ == "__main__":
    unittest.main()

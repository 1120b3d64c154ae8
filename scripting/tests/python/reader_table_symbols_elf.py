"""The reader-table group symbols_elf against the tools (reader_tables.py)."""
import unittest

import reader_tables


class SymbolsElfTableTest(reader_tables.GroupTest):
    group = "symbols_elf"


if __name__ == "__main__":
    unittest.main()

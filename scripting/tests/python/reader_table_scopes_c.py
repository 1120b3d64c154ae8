"""The reader-table group scopes_c against the tools (reader_tables.py)."""
import unittest

import reader_tables


class ScopesCTableTest(reader_tables.GroupTest):
    group = "scopes_c"


if __name__ == "__main__":
    unittest.main()

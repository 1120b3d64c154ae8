"""The reader-table group scopes_cxx against the tools (reader_tables.py)."""
import unittest

import reader_tables


class ScopesCxxTableTest(reader_tables.GroupTest):
    group = "scopes_cxx"


if __name__ == "__main__":
    unittest.main()

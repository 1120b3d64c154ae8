"""The reader-table group whatis: each fixed-address variable of the copies of the reader-table
fixtures linked for the simulated board, as gdb's whatis prints its type and as the expression
evaluator types the variable's name (the type text of FrameEvaluateSymbol, the script-visible
text that keeps typedef names as gdb does). The declaration text of c_declaration() resolves
typedefs and is compared with gdb's ptype instead (the group declarations). A variable gdb
cannot name (a function's static, a member of the unnamed namespace) has no row.

gdb writes a C++ tag by its name alone; the declaration-text rule, which the evaluator's type
texts follow in every language, writes a structure or class as "struct " and its tag, a union
as "union " and an enumeration as "enum ". The expected text is gdb's with that keyword put
before each bare tag name of a C++ unit (with_tag_keywords)."""
import re
import unittest

import XQscript

import reader_tables
import xq_sim_fixture
from reader_table_frames import board_of

# Download the program into the board's memory and read its symbols.
DOWNLOAD_AND_SYMBOLS = 0x3


TAG_KEYWORDS = {"DW_TAG_structure_type": "struct", "DW_TAG_class_type": "struct",
                "DW_TAG_union_type": "union", "DW_TAG_enumeration_type": "enum"}
KEYWORDS = {"struct", "union", "enum", "class"}


def cxx_tags(path):
    """The keyword of each named tag of the C++ units, by qualified name."""
    tags = {}
    for entries in reader_tables.dwarf_units(path):
        for entry in entries.values():
            root = entry
            while root.parent is not None:
                root = root.parent
            keyword = TAG_KEYWORDS.get(entry.tag)
            if keyword and "DW_AT_name" in entry.attributes and \
                    "C_plus_plus" in root.attributes.get("DW_AT_language", ""):
                tags[reader_tables.qualified_name(entries, entry)] = keyword
    return tags


def with_tag_keywords(text, tags):
    """gdb's text with the declaration-text keyword before each tag it writes bare."""
    words = list(re.finditer(r"[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*", text))
    out, last = [], 0
    for index, word in enumerate(words):
        before = words[index - 1].group(0) if index > 0 else ""
        out.append(text[last:word.start()])
        if word.group(0) in tags and before not in KEYWORDS:
            out.append(tags[word.group(0)] + " ")
        out.append(word.group(0))
        last = word.end()
    return "".join(out) + text[last:]


def whatis_rows(name, path):
    """The expected and answered (variable, type text) rows of one fixture."""
    core, big, wide = board_of(name)
    endian = "big" if big else "little"
    start = xq_sim_fixture.program64_elf("dbu_counter", endian) if wide else \
        xq_sim_fixture.demo_elf(endian)
    names = sorted({variable for variable, _ in reader_tables.dwarf_variables(path)})
    printed = reader_tables.gdb_answers(path, ["whatis '%s'" % n for n in names])
    tags = cxx_tags(path)
    wanted = [(n, with_tag_keywords(text[len("type = "):], tags))
              for n, text in zip(names, printed) if text.startswith("type = ")]
    entry = [value for symbol, _, value, _ in reader_tables.nm_rows(path) if symbol == "_start"][0]

    def check(xq, _):
        xq.LoadProgramFileEx(path, False, DOWNLOAD_AND_SYMBOLS)
        xq.WriteRegister("pc", reader_tables.extend(entry))
        answered = []
        for variable, _ in wanted:
            try:
                answered.append((variable, xq.FrameEvaluateSymbol(0, variable)[0][0]))
            except XQscript.Error as error:
                answered.append((variable, "error: %s" % error))
        return answered

    return wanted, xq_sim_fixture.on_halted_board(endian, core, start, check)


class WhatisTableTest(unittest.TestCase):
    maxDiff = None

    def test_type_texts_are_gdbs_whatis(self):
        for name, path in reader_tables.fixtures(board=True):
            expected, answered = whatis_rows(name, path)
            with self.subTest(fixture=name):
                self.assertNotEqual(expected, [])
                self.assertEqual(reader_tables.differences(expected, answered), [])


if __name__ == "__main__":
    unittest.main()

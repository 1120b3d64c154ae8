#!/usr/bin/python3
"""What pyelftools knows of DWARF, for the unit-index tests.

  unit_oracle.py constants        every DW_TAG, DW_AT and DW_FORM name with its code:
                                  "TAG DW_TAG_variable 52"
  unit_oracle.py pairs FILE       every (attribute, form) of the abbreviation tables that the
                                  units of FILE use, with the unit's version:
                                  "5 3 14" (version, attribute code, form code), each once
"""
import sys

from elftools.dwarf.enums import ENUM_DW_AT, ENUM_DW_FORM, ENUM_DW_TAG
from elftools.elf.elffile import ELFFile


def constants():
    for prefix, table in (("TAG", ENUM_DW_TAG), ("AT", ENUM_DW_AT), ("FORM", ENUM_DW_FORM)):
        for name, code in sorted(table.items()):
            if not name.startswith("_"):
                print(prefix, name, code)


def pairs(path):
    seen = set()
    with open(path, "rb") as f:
        dwarf = ELFFile(f).get_dwarf_info()
        for unit in dwarf.iter_CUs():
            version = unit["version"]
            table = dwarf.get_abbrev_table(unit["debug_abbrev_offset"])
            # The whole table: this pyelftools does not read the entries of DWARF 5 type units.
            for declaration in table._abbrev_map.values():
                for pair in declaration["attr_spec"]:
                    seen.add((version, ENUM_DW_AT.get(pair.name, pair.name),
                              ENUM_DW_FORM.get(pair.form, pair.form)))
    for version, attribute, form in sorted(seen, key=str):
        print(version, attribute, form)


if __name__ == "__main__":
    if sys.argv[1] == "constants":
        constants()
    else:
        pairs(sys.argv[2])

#!/usr/bin/env python3
"""Lists the location expressions of a program's .debug_info as pyelftools reads them: one line
"E <entry offset> <attribute> <bytes in hexadecimal>" for each attribute held in a block or
exprloc form, and "L <entry offset> <attribute> <.debug_loc offset>" for each location list.

Usage: expression_blocks.py <program>
"""
import sys

from elftools.elf.elffile import ELFFile

BLOCKS = {"DW_FORM_exprloc", "DW_FORM_block1", "DW_FORM_block2", "DW_FORM_block4",
          "DW_FORM_block"}
LISTED = {"DW_AT_location", "DW_AT_frame_base", "DW_AT_data_member_location",
          "DW_AT_vtable_elem_location", "DW_AT_string_length", "DW_AT_return_addr",
          "DW_AT_static_link", "DW_AT_use_location", "DW_AT_segment"}


def main():
    with open(sys.argv[1], "rb") as f:
        dwarf = ELFFile(f).get_dwarf_info()
        for unit in dwarf.iter_CUs():
            version = unit["version"]
            for die in unit.iter_DIEs():
                for attribute in die.attributes.values():
                    name = attribute.name
                    if not isinstance(name, str):
                        continue
                    if attribute.form in BLOCKS:
                        print("E %x %s %s" % (die.offset, name, bytes(attribute.value).hex()))
                    elif name in LISTED and (attribute.form == "DW_FORM_sec_offset" or
                                             (version < 4 and attribute.form in
                                              ("DW_FORM_data4", "DW_FORM_data8"))):
                        print("L %x %s %x" % (die.offset, name, attribute.value))


if __name__ == "__main__":
    main()

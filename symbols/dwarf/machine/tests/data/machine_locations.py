#!/usr/bin/python3
"""Prints the location expressions of a program's functions as python3-pyelftools reads them:
"FRAMEBASE <function> <low> <high> <hex bytes>" for each range of a function's frame base (one
range over all addresses for a single expression) and "LOCAL <function> <name> <hex bytes>" for
each parameter and variable, in lexical blocks too, whose location is a single expression; and
"DEBUGFRAME <hex bytes>", the program's .debug_frame section.

Usage: machine_locations.py <program>
"""
import sys

from elftools.elf.elffile import ELFFile

EXPRESSION_FORMS = {"DW_FORM_exprloc", "DW_FORM_block", "DW_FORM_block1", "DW_FORM_block2",
                    "DW_FORM_block4"}
ALL = (1 << 64) - 1


def frame_bases(die, lists, base):
    attribute = die.attributes.get("DW_AT_frame_base")
    if attribute is None:
        return
    if attribute.form in EXPRESSION_FORMS:
        yield 0, ALL, bytes(attribute.value)
        return
    for entry in lists.get_location_list_at_offset(attribute.value):
        if hasattr(entry, "loc_expr"):
            yield base + entry.begin_offset, base + entry.end_offset, bytes(entry.loc_expr)
        elif hasattr(entry, "base_address"):
            base = entry.base_address


def locals_of(die):
    for child in die.iter_children():
        if child.tag in ("DW_TAG_variable", "DW_TAG_formal_parameter"):
            location = child.attributes.get("DW_AT_location")
            name = child.attributes.get("DW_AT_name")
            if location is not None and name is not None and location.form in EXPRESSION_FORMS:
                yield name.value.decode(), bytes(location.value)
        elif child.tag == "DW_TAG_lexical_block":
            yield from locals_of(child)


def main():
    with open(sys.argv[1], "rb") as f:
        elf = ELFFile(f)
        frames = elf.get_section_by_name(".debug_frame")
        if frames is not None:
            print("DEBUGFRAME " + frames.data().hex())
        dwarf = elf.get_dwarf_info()
        lists = dwarf.location_lists()
        for unit in dwarf.iter_CUs():
            top = unit.get_top_DIE()
            low = top.attributes.get("DW_AT_low_pc")
            base = low.value if low is not None else 0
            for die in unit.iter_DIEs():
                name = die.attributes.get("DW_AT_name")
                if die.tag != "DW_TAG_subprogram" or name is None:
                    continue
                function = name.value.decode()
                for low_pc, high_pc, expression in frame_bases(die, lists, base):
                    print("FRAMEBASE %s %x %x %s" % (function, low_pc, high_pc, expression.hex()))
                for local, expression in locals_of(die):
                    print("LOCAL %s %s %s" % (function, local, expression.hex()))


main()

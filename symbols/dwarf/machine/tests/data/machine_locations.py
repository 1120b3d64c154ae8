#!/usr/bin/python3
"""Prints the location expressions of a program's functions as python3-pyelftools reads them:
"FRAMEBASE <function> <low> <high> <hex bytes>" for each range of a function's frame base and
"LOCAL <function> <name> <low> <high> <hex bytes>" for each range of the location of each
parameter and variable, in lexical blocks too (a single expression over the function's own
addresses); "PARAMETER <function> <name>" for each parameter; and
"DEBUGFRAME <hex bytes>", the program's .debug_frame section.

A function inlined into another (DW_TAG_inlined_subroutine, at any depth) is listed under its own
name as gdb shows it at a stop inside it: its frame base is that of the function it is inlined
into, over the inlined code's addresses, and its locals are its own (those of the functions
inlined into it are listed under theirs).

Usage: machine_locations.py <program>
"""
import sys

from elftools.elf.elffile import ELFFile

EXPRESSION_FORMS = {"DW_FORM_exprloc", "DW_FORM_block", "DW_FORM_block1", "DW_FORM_block2",
                    "DW_FORM_block4"}
ALL = (1 << 64) - 1


def code_ranges(die, dwarf, base):
    """The [low, high) address ranges of a function's or an inlined function's code; one over
    all addresses when they are not given in a form read here."""
    low = die.attributes.get("DW_AT_low_pc")
    high = die.attributes.get("DW_AT_high_pc")
    if low is not None and high is not None:
        end = high.value if high.form == "DW_FORM_addr" else low.value + high.value
        return [(low.value, end)]
    listed = die.attributes.get("DW_AT_ranges")
    if listed is not None and listed.form in ("DW_FORM_sec_offset", "DW_FORM_data4"):
        lists = dwarf.range_lists()
        found = []
        try:
            for entry in lists.get_range_list_at_offset(listed.value, cu=die.cu):
                if hasattr(entry, "begin_offset"):
                    start = 0 if getattr(entry, "is_absolute", False) else base
                    found.append((start + entry.begin_offset, start + entry.end_offset))
                elif hasattr(entry, "base_address"):
                    base = entry.base_address
        except Exception:  # a list form this pyelftools does not read
            return [(0, ALL)]
        return found
    return [(0, ALL)]


def clipped(entries, code):
    """The (low, high, expression) entries cut to the code's ranges."""
    for low, high, expression in entries:
        for start, end in code:
            if max(low, start) < min(high, end):
                yield max(low, start), min(high, end), expression


def ranges(die, name, lists, base, code=((0, ALL),)):
    attribute = die.attributes.get(name)
    if attribute is None:
        return
    if attribute.form in EXPRESSION_FORMS:
        for low, high in code:
            yield low, high, bytes(attribute.value)
        return
    # DWARF 5 lists are read in the unit of the entry, and may give absolute addresses.
    for entry in lists.get_location_list_at_offset(attribute.value, die):
        if hasattr(entry, "loc_expr"):
            start = 0 if getattr(entry, "is_absolute", False) else base
            yield start + entry.begin_offset, start + entry.end_offset, bytes(entry.loc_expr)
        elif hasattr(entry, "base_address"):
            base = entry.base_address


def name_of(die):
    """The entry's name, or that of the entry it is a concrete instance of."""
    for attribute in ("DW_AT_name", "DW_AT_abstract_origin", "DW_AT_specification"):
        if attribute not in die.attributes:
            continue
        if attribute == "DW_AT_name":
            return die.attributes[attribute].value.decode()
        return name_of(die.get_DIE_from_attribute(attribute))
    return None


def locals_of(die):
    for child in die.iter_children():
        if child.tag in ("DW_TAG_variable", "DW_TAG_formal_parameter"):
            name = name_of(child)
            if name is not None:
                yield name, child
        elif child.tag == "DW_TAG_lexical_block":
            yield from locals_of(child)


def inlined_in(die):
    """The inlined functions inside a function, at any depth, outermost first."""
    for child in die.iter_children():
        if child.tag == "DW_TAG_inlined_subroutine":
            yield child
        if child.tag in ("DW_TAG_lexical_block", "DW_TAG_inlined_subroutine"):
            yield from inlined_in(child)


def print_function(function, die, frame_base, code, lists, base):
    for low_pc, high_pc, expression in frame_base:
        print("FRAMEBASE %s %x %x %s" % (function, low_pc, high_pc, expression.hex()))
    for local, child in locals_of(die):
        if child.tag == "DW_TAG_formal_parameter":
            print("PARAMETER %s %s" % (function, local))
        for low_pc, high_pc, expression in ranges(child, "DW_AT_location", lists, base, code):
            print("LOCAL %s %s %x %x %s" % (function, local, low_pc, high_pc, expression.hex()))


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
                function = name_of(die) if die.tag == "DW_TAG_subprogram" else None
                if function is None or "DW_AT_low_pc" not in die.attributes:
                    continue
                code = code_ranges(die, dwarf, base)
                frame_base = list(ranges(die, "DW_AT_frame_base", lists, base, code))
                print_function(function, die, frame_base, code, lists, base)
                for inlined in inlined_in(die):
                    name = name_of(inlined)
                    if name is not None:
                        inlined_code = code_ranges(inlined, dwarf, base)
                        print_function(name, inlined, list(clipped(frame_base, inlined_code)),
                                       inlined_code, lists, base)


main()

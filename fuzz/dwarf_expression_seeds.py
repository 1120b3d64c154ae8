#!/usr/bin/python3
"""Writes seeds for dwarf_expression_fuzz from real programs: every distinct DWARF expression of
their entries (exprloc and block attributes: locations, frame bases, member locations, bounds)
and of their location lists, each behind the four choice bytes of the fuzz program (byte order,
address size, GNU producer, MIPS family; an entry context with a local variable, a frame base and
a call-frame address rule), as python3-pyelftools reads them.

Usage: dwarf_expression_seeds.py <corpus folder> <program>...
"""
import hashlib
import os
import sys

from elftools.elf.elffile import ELFFile

EXPRESSION_FORMS = {"DW_FORM_exprloc", "DW_FORM_block", "DW_FORM_block1", "DW_FORM_block2",
                    "DW_FORM_block4"}
EXPRESSION_ATTRIBUTES = {"DW_AT_location", "DW_AT_frame_base", "DW_AT_data_member_location",
                         "DW_AT_upper_bound", "DW_AT_lower_bound", "DW_AT_count",
                         "DW_AT_GNU_call_site_value", "DW_AT_call_value",
                         "DW_AT_use_location", "DW_AT_vtable_elem_location"}


def expressions(elf):
    dwarf = elf.get_dwarf_info()
    lists = dwarf.location_lists()
    for unit in dwarf.iter_CUs():
        for die in unit.iter_DIEs():
            for attribute in die.attributes.values():
                if attribute.name not in EXPRESSION_ATTRIBUTES:
                    continue
                if attribute.form in EXPRESSION_FORMS:
                    yield bytes(attribute.value)
                elif attribute.form in ("DW_FORM_sec_offset", "DW_FORM_data4") and lists:
                    try:
                        entries = lists.get_location_list_at_offset(attribute.value)
                    except Exception:
                        continue
                    for entry in entries:
                        if hasattr(entry, "loc_expr"):
                            yield bytes(entry.loc_expr)


def main():
    corpus, programs = sys.argv[1], sys.argv[2:]
    os.makedirs(corpus, exist_ok=True)
    # Each expression once, from the first program that has it.
    seen = set()
    for program in programs:
        with open(program, "rb") as f:
            elf = ELFFile(f)
            big = 1 if not elf.little_endian else 0
            address8 = 2 if elf.elfclass == 64 else 0
            order = big | address8 | (1 << 2) | (4 << 5)
            head = bytes([order, 0x5c, 0x33, 0x04])
            for expression in expressions(elf):
                if expression in seen:
                    continue
                seen.add(expression)
                data = head + expression
                name = "%s_%s" % (os.path.splitext(os.path.basename(program))[0],
                                  hashlib.sha1(data).hexdigest()[:12])
                with open(os.path.join(corpus, name), "wb") as out:
                    out.write(data)


if __name__ == "__main__":
    main()

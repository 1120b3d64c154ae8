#!/usr/bin/python3
"""Lists the DWARF expressions of a program as python3-pyelftools reads them, one per line,
tab-separated:
  E  <entry offset>  <attribute>  <expression bytes in hex>  <operation names, comma-separated>
     (every expression of an entry's attribute and of its location list entries)
  F  <function name>  <low_pc>  <frame base bytes in hex>
  V  <function name>  <variable or parameter name>  <location bytes in hex>
     (the variables and parameters directly inside a function, with an expression location)

Usage: expression_table.py <program>
"""
import sys

from elftools.dwarf.dwarf_expr import DWARFExprParser
from elftools.dwarf.locationlists import LocationParser
from elftools.elf.elffile import ELFFile

BLOCK_FORMS = {"DW_FORM_exprloc", "DW_FORM_block", "DW_FORM_block1", "DW_FORM_block2",
               "DW_FORM_block4"}
LOCATION_ATTRIBUTES = {"DW_AT_location", "DW_AT_frame_base", "DW_AT_data_member_location",
                       "DW_AT_upper_bound", "DW_AT_lower_bound", "DW_AT_count",
                       "DW_AT_GNU_call_site_value", "DW_AT_call_value", "DW_AT_call_target",
                       "DW_AT_GNU_call_site_target", "DW_AT_use_location",
                       "DW_AT_vtable_elem_location"}


def names(parser, expression):
    try:
        return ",".join(op.op_name for op in parser.parse_expr(expression))
    except Exception:
        return "unparsed"


def main():
    with open(sys.argv[1], "rb") as f:
        elf = ELFFile(f)
        dwarf = elf.get_dwarf_info()
        locations = LocationParser(dwarf.location_lists())
        out = []
        for unit in dwarf.iter_CUs():
            parser = DWARFExprParser(unit.structs)
            version = unit.header["version"]
            for die in unit.iter_DIEs():
                for attribute in die.attributes.values():
                    if attribute.name not in LOCATION_ATTRIBUTES:
                        continue
                    expressions = []
                    if attribute.form in BLOCK_FORMS:
                        expressions = [bytes(attribute.value)]
                    elif attribute.name in ("DW_AT_location", "DW_AT_frame_base") and \
                            attribute.form in ("DW_FORM_sec_offset", "DW_FORM_data4",
                                               "DW_FORM_loclistx"):
                        try:
                            entries = locations.parse_from_attribute(attribute, version, die)
                        except Exception:
                            entries = []
                        expressions = [bytes(e.loc_expr) for e in entries
                                       if hasattr(e, "loc_expr")]
                    for expression in expressions:
                        out.append("E\t%x\t%s\t%s\t%s" % (die.offset, attribute.name,
                                                          expression.hex(),
                                                          names(parser, expression)))
                if die.tag == "DW_TAG_subprogram" and "DW_AT_frame_base" in die.attributes \
                        and "DW_AT_low_pc" in die.attributes and "DW_AT_name" in die.attributes:
                    base = die.attributes["DW_AT_frame_base"]
                    if base.form not in BLOCK_FORMS:
                        continue
                    function = die.attributes["DW_AT_name"].value.decode()
                    out.append("F\t%s\t%x\t%s" % (function, die.attributes["DW_AT_low_pc"].value,
                                                  bytes(base.value).hex()))
                    for child in die.iter_children():
                        if child.tag not in ("DW_TAG_variable", "DW_TAG_formal_parameter"):
                            continue
                        location = child.attributes.get("DW_AT_location")
                        name = child.attributes.get("DW_AT_name")
                        if location is None or name is None or location.form not in BLOCK_FORMS:
                            continue
                        out.append("V\t%s\t%s\t%s" % (function, name.value.decode(),
                                                      bytes(location.value).hex()))
        print("\n".join(out))


if __name__ == "__main__":
    main()

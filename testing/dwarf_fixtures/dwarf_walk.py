#!/usr/bin/python3
"""Writes the DIE tree of an ELF file's .debug_info, as pyelftools reads it, as the walk that the
DIE decoder gives the symbol processor: one step a line (see
symbols/dwarf/tests/support/symbol_walk_support.h). Every DIE becomes a record of its kind; DIEs
of other kinds, and the units themselves, are ignorable records, so that their children have a
parent.

    dwarf_walk.py <elf file> <walk file>
"""

import sys
import urllib.parse

from elftools.elf.elffile import ELFFile

KINDS = {
    "DW_TAG_array_type": "array",
    "DW_TAG_structure_type": "struct",
    "DW_TAG_class_type": "class",
    "DW_TAG_union_type": "union",
    "DW_TAG_enumeration_type": "enum",
    "DW_TAG_formal_parameter": "parm",
    "DW_TAG_subprogram": "func",
    "DW_TAG_variable": "var",
    "DW_TAG_label": "label",
    "DW_TAG_lexical_block": "block",
    "DW_TAG_member": "member",
    "DW_TAG_pointer_type": "pointer",
    "DW_TAG_reference_type": "reference",
    "DW_TAG_rvalue_reference_type": "reference",
    "DW_TAG_subroutine_type": "functype",
    "DW_TAG_typedef": "typedef",
    "DW_TAG_unspecified_parameters": "ellipsis",
    "DW_TAG_inheritance": "inherit",
    "DW_TAG_inlined_subroutine": "inlined",
    "DW_TAG_namespace": "namespace",
    "DW_TAG_subrange_type": "subrange",
    "DW_TAG_ptr_to_member_type": "ptrmember",
    "DW_TAG_base_type": "base",
    "DW_TAG_unspecified_type": "unspecified",
    "DW_TAG_constant": "constant",
    "DW_TAG_enumerator": "enumerator",
    "DW_TAG_call_site": "call_site",
    "DW_TAG_GNU_call_site": "call_site",
    "DW_TAG_call_site_parameter": "call_parm",
    "DW_TAG_GNU_call_site_parameter": "call_parm",
    "DW_TAG_const_type": "const",
    "DW_TAG_volatile_type": "volatile",
    "DW_TAG_restrict_type": "restrict",
    "DW_TAG_atomic_type": "atomic",
}

REFERENCE_FORMS = {"DW_FORM_ref1", "DW_FORM_ref2", "DW_FORM_ref4", "DW_FORM_ref8",
                   "DW_FORM_ref_udata"}
DW_OP_addr = 0x03


def escape(text):
    if isinstance(text, bytes):
        text = text.decode("utf-8", "replace")
    return urllib.parse.quote(text, safe="!$&'()*+,-./:;<>?@[]^_`{|}~")


def reference(die, name):
    attribute = die.attributes.get(name)
    if attribute is None:
        return None
    if attribute.form in REFERENCE_FORMS:
        return attribute.value + die.cu.cu_offset
    if attribute.form == "DW_FORM_ref_addr":
        return attribute.value
    return None


def number(die, name):
    attribute = die.attributes.get(name)
    if attribute is None or not isinstance(attribute.value, int):
        return None
    return attribute.value


def flag(die, name):
    attribute = die.attributes.get(name)
    return attribute is not None and bool(attribute.value)


def location(die, name, keys):
    """The value kind of a location attribute: 1 a constant, 2 a static address, 3 any other."""
    attribute = die.attributes.get(name)
    if attribute is None:
        return
    value = attribute.value
    if isinstance(value, int) and attribute.form not in ("DW_FORM_sec_offset",
                                                        "DW_FORM_loclistx"):
        keys["vk"] = 1
        keys["value"] = value
    elif isinstance(value, list) and len(value) == 1 + die.cu.structs.address_size \
            and value[0] == DW_OP_addr:
        keys["vk"] = 2
        raw = bytes(value[1:])
        order = "little" if die.dwarfinfo.config.little_endian else "big"
        keys["value"] = int.from_bytes(raw, order)
        keys["value2"] = 0
    else:
        keys["vk"] = 3


def keys_of(die, kind):
    keys = {}
    for attribute, key in (("DW_AT_name", "name"), ("DW_AT_linkage_name", "link"),
                           ("DW_AT_MIPS_linkage_name", "link")):
        if attribute in die.attributes:
            keys[key] = escape(die.attributes[attribute].value)
    for attribute, key in (("DW_AT_type", "type"), ("DW_AT_specification", "spec"),
                           ("DW_AT_abstract_origin", "origin")):
        target = reference(die, attribute)
        if target is not None:
            keys[key] = target
    for attribute, key in (("DW_AT_byte_size", "size"), ("DW_AT_bit_size", "bits"),
                           ("DW_AT_encoding", "enc"), ("DW_AT_decl_file", "file"),
                           ("DW_AT_decl_line", "line")):
        value = number(die, attribute)
        if value is not None:
            keys[key] = value
    if "file" in keys and "line" not in keys:
        keys["line"] = 0
    for attribute, key in (("DW_AT_declaration", "decl"), ("DW_AT_external", "ext"),
                           ("DW_AT_enum_class", "flag")):
        if flag(die, attribute):
            keys[key] = 1
    low = number(die, "DW_AT_low_pc")
    if low is not None and kind in ("func", "block", "inlined", "label"):
        keys["value"] = low
        keys["value2"] = 0
        high = die.attributes.get("DW_AT_high_pc")
        if high is not None and isinstance(high.value, int):
            keys["end"] = high.value if high.form == "DW_FORM_addr" else low + high.value
    if kind in ("func", "block", "inlined"):
        write_ranges(die, keys)
    if kind == "func" and "DW_AT_inline" in die.attributes:
        keys["inlined"] = 1
    if kind in ("member", "inherit"):
        location(die, "DW_AT_data_member_location", keys)
        if kind == "member" and "vk" not in keys and (keys.get("decl") or keys.get("ext")):
            keys["static"] = 1
    if kind in ("parm", "var", "constant"):
        location(die, "DW_AT_location", keys)
        if "DW_AT_const_value" in die.attributes:
            location(die, "DW_AT_const_value", keys)
        if kind == "constant" and keys.get("ext"):
            keys["global"] = 1
    if kind == "subrange":
        if "DW_AT_upper_bound" in die.attributes:
            location(die, "DW_AT_upper_bound", keys)
        elif number(die, "DW_AT_count") is not None:
            keys["vk"] = 1
            keys["value"] = number(die, "DW_AT_count") - 1
    if kind == "enumerator":
        value = number(die, "DW_AT_const_value")
        if value is not None:
            keys["value"] = value & 0xFFFFFFFFFFFFFFFF
    return keys


# The attributes that give a unit's macro information, with the kind each one stands for: the
# attribute code.
MACRO_ATTRIBUTES = (("DW_AT_macro_info", 0x43), ("DW_AT_GNU_macros", 0x2119), ("DW_AT_macros", 0x79))
LANGUAGE_CLASSES = {"DW_LANG_C89": 1, "DW_LANG_C": 1, "DW_LANG_C99": 1, "DW_LANG_C11": 1,
                    "DW_LANG_C17": 1, "DW_LANG_C_plus_plus": 2, "DW_LANG_C_plus_plus_03": 2,
                    "DW_LANG_C_plus_plus_11": 2, "DW_LANG_C_plus_plus_14": 2,
                    "DW_LANG_C_plus_plus_17": 2, "DW_LANG_Mips_Assembler": 3}


def range_list(die):
    """The DIE's address ranges as (start, end) pairs, from its range list; the unit's low address
    is the list's first base address."""
    attribute = die.attributes.get("DW_AT_ranges")
    if attribute is None:
        return []
    lists = die.dwarfinfo.range_lists()
    if lists is None:
        return []
    if attribute.form == "DW_FORM_rnglistx":
        return []
    base = number(die.cu.get_top_DIE(), "DW_AT_low_pc") or 0
    pairs = []
    for entry in lists.get_range_list_at_offset(attribute.value, cu=die.cu):
        if hasattr(entry, "base_address"):
            base = entry.base_address
            continue
        absolute = getattr(entry, "is_absolute", False)
        start = entry.begin_offset if absolute else base + entry.begin_offset
        end = entry.end_offset if absolute else base + entry.end_offset
        if start != end:
            pairs.append((start, end))
    return pairs


def write_ranges(die, keys):
    ranges = range_list(die)
    if ranges:
        keys["ranges"] = ",".join("0x%x-0x%x" % r for r in ranges)


def unit_keys(die, keys):
    """What the decoder gives of a unit: directory, addresses, range list, line and macro
    offsets and language class."""
    if "DW_AT_comp_dir" in die.attributes:
        keys["dir"] = escape(die.attributes["DW_AT_comp_dir"].value)
    low = number(die, "DW_AT_low_pc")
    high = die.attributes.get("DW_AT_high_pc")
    if low is not None and high is not None and isinstance(high.value, int):
        keys["value"] = low
        keys["end"] = high.value if high.form == "DW_FORM_addr" else low + high.value
    write_ranges(die, keys)
    stmt = number(die, "DW_AT_stmt_list")
    if stmt is not None:
        keys["stmt"] = stmt
    for attribute, kind in MACRO_ATTRIBUTES:
        offset = number(die, attribute)
        if offset is not None:
            keys["macro"] = offset
            keys["mkind"] = kind
    language = die.attributes.get("DW_AT_language")
    if language is not None:
        from elftools.dwarf.enums import ENUM_DW_LANG
        names = {v: k for k, v in ENUM_DW_LANG.items()}
        keys["lang"] = LANGUAGE_CLASSES.get(names.get(language.value, ""), 0)


def producer_kind(top):
    producer = top.attributes.get("DW_AT_producer")
    text = producer.value if producer is not None else b""
    if isinstance(text, bytes):
        text = text.decode("utf-8", "replace")
    return 1 if "GNU" in text else 4


class Walk:
    def __init__(self, out):
        self.out = out
        self.count = 0

    def die(self, die, depth, parent, more):
        kind = KINDS.get(die.tag, "ignore")
        if die.tag in ("DW_TAG_compile_unit", "DW_TAG_partial_unit"):
            kind = "ignore"
        keys = keys_of(die, kind) if kind != "ignore" else {}
        if kind == "ignore" and "DW_AT_name" in die.attributes:
            keys["name"] = escape(die.attributes["DW_AT_name"].value)
        if die.tag == "DW_TAG_compile_unit":
            unit_keys(die, keys)
        keys["parent"] = "-1" if parent is None else "0x%x" % parent
        keys["tag"] = die.tag
        words = ["D", kind, "0x%x" % die.offset, str(depth)]
        for key, value in keys.items():
            words.append("%s=%s" % (key, hex(value) if isinstance(value, int) else value))
        self.out.write(" ".join(words) + "\n")
        index = self.count
        self.count += 1
        children = list(die.iter_children()) if die.has_children else []
        if children:
            self.out.write("O\n")
            for i, child in enumerate(children):
                self.die(child, depth + 1, die.offset, i + 1 < len(children))
        self.out.write("L %d %d\n" % (index, 1 if more else 0))


def main():
    elf_path, walk_path = sys.argv[1], sys.argv[2]
    with open(elf_path, "rb") as f, open(walk_path, "w") as out:
        info = ELFFile(f).get_dwarf_info()
        units = list(info.iter_CUs())
        walk = Walk(out)
        for i, unit in enumerate(units):
            top = unit.get_top_DIE()
            out.write("P %d\n" % producer_kind(top))
            walk.die(top, 0, None, i + 1 < len(units))
        out.write("R\n")


if __name__ == "__main__":
    main()

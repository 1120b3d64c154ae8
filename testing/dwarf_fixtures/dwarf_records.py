#!/usr/bin/python3
"""Writes, for every DIE of an ELF file's .debug_info in section order, as pyelftools reads it,
the line that the entry reader's record of the DIE prints in the main-pass tests: the record's
class, the DIE offset, its depth, its parent's offset, and the fields the class keeps (name,
declaration, addresses, ranges, value kind and value, bounds, references).

    dwarf_records.py <elf file>
"""

import sys
import urllib.parse

from elftools.elf.elffile import ELFFile

MASK = 0xFFFFFFFFFFFFFFFF
NO_ADDRESS = MASK

CLASSES = {
    0x01: "CArrayType", 0x02: "CStructureUnionClass", 0x04: "CEnumerationType",
    0x05: "CFormalParm", 0x0A: "CLabel", 0x0B: "CLexicalBlock", 0x0D: "CMember",
    0x0F: "CPointerReference", 0x10: "CPointerReference", 0x11: "CCompileUnit",
    0x13: "CStructureUnionClass", 0x15: "CFunctionType", 0x16: "CTypedef",
    0x17: "CStructureUnionClass", 0x18: "CUnspecifiedParms", 0x1C: "CInheritance",
    0x1D: "CInlinedFunction", 0x1F: "CPointerToMember", 0x21: "CSubrange", 0x24: "CBaseType",
    0x25: "CLexicalBlock", 0x26: "CModifierType", 0x27: "CConstant", 0x28: "CEnumerator",
    0x2E: "CFunction", 0x32: "CLexicalBlock", 0x34: "CVariable", 0x35: "CModifierType",
    0x37: "CModifierType", 0x39: "CNamespace", 0x3B: "CUnspecifiedType",
    0x41: "CTypeUnit", 0x42: "CPointerReference", 0x47: "CModifierType",
    0x4109: "CCallSite", 0x410A: "CCallSiteParm",
}
# The classes that keep a name, the declaration coordinates, an origin, a type reference.
NAMED = {"CStructureUnionClass", "CCompileUnit", "CEnumerationType", "CEnumerator", "CFormalParm",
         "CFunction", "CVariable", "CLabel", "CMember", "CPointerReference", "CFunctionType",
         "CTypedef", "CInlinedFunction", "CNamespace", "CPointerToMember", "CBaseType",
         "CUnspecifiedType", "CConstant", "COverlayBranch"}
DECLARED = {"CArrayType", "CStructureUnionClass", "CEnumerationType", "CFormalParm", "CFunction",
            "CVariable", "CLabel", "CMember", "CFunctionType", "CTypedef", "CInheritance",
            "CPointerToMember", "CNamespace", "CSubrange", "CUnspecifiedType", "CConstant",
            "CEnumerator", "CModifierType"}
WITH_ORIGIN = {"CStructureUnionClass", "CEnumerationType", "CFormalParm", "CFunction", "CVariable",
               "CLabel", "CPointerReference", "CInlinedFunction"}
TYPED = {"CFormalParm", "CFunction", "CVariable", "CMember", "CPointerReference", "CFunctionType",
         "CTypedef", "CInheritance", "CPointerToMember", "CConstant", "CModifierType"}
RANGED = {"CFunction", "CLexicalBlock", "CInlinedFunction"}

REFERENCE_FORMS = {"DW_FORM_ref1", "DW_FORM_ref2", "DW_FORM_ref4", "DW_FORM_ref8",
                   "DW_FORM_ref_udata", "DW_FORM_ref_addr"}
DATA_FORMS = {"DW_FORM_data1", "DW_FORM_data2", "DW_FORM_data4", "DW_FORM_data8",
              "DW_FORM_sdata", "DW_FORM_udata", "DW_FORM_sec_offset", "DW_FORM_implicit_const",
              "DW_FORM_loclistx", "DW_FORM_rnglistx"}
BLOCK_FORMS = {"DW_FORM_block1", "DW_FORM_block2", "DW_FORM_block4", "DW_FORM_block",
               "DW_FORM_exprloc"}
ADDRESS_FORMS = {"DW_FORM_addr", "DW_FORM_addrx"}


def escape(text):
    if isinstance(text, bytes):
        text = text.decode("utf-8", "replace")
    return urllib.parse.quote(text, safe="!$&'()*+,-./:;<>?@[]^_`{|}~")


def producer_is_gnu(top):
    attribute = top.attributes.get("DW_AT_producer")
    if attribute is None:
        return False
    text = attribute.value.decode("utf-8", "replace") if isinstance(attribute.value, bytes) \
        else str(attribute.value)
    # clang's text names neither GNU nor LLVM; the tests read it as the LLVM producer it is.
    return any(word in text for word in ("GNU", "ACE", "DRUX")) or "llvm" in text.lower() or \
        "clang" in text


def class_of(tag, gnu):
    if not gnu and tag > 0x35:
        # The tags of producers of no known kind stop at DW_TAG_volatile_type.
        return "CIgnorable"
    return CLASSES.get(tag, "CIgnorable")


def block_integer(data, big):
    return int.from_bytes(bytes(data), "big" if big else "little")


def constant(attribute):
    if attribute.form == "DW_FORM_sdata" or attribute.form == "DW_FORM_implicit_const":
        return attribute.value & MASK
    return attribute.value


class Unit:
    def __init__(self, cu, elf, gnu):
        self.cu = cu
        self.big = not elf.little_endian
        self.wide = elf.elfclass == 64
        self.gnu = gnu
        self.base = 0


def reference(unit, attribute):
    if attribute.form == "DW_FORM_ref_addr":
        return attribute.value
    return attribute.value + unit.cu.cu_offset


def address(attribute, mips=True):
    return attribute.value & ~1 if mips else attribute.value


def ranges_of(dwarf, unit, value, form):
    if form not in ("DW_FORM_sec_offset", "DW_FORM_data4"):
        return None
    lists = dwarf.range_lists()
    if lists is None:
        return []
    base = unit.base
    pairs = set()
    for entry in lists.get_range_list_at_offset(value, cu=unit.cu):
        if hasattr(entry, "base_address"):
            base = entry.base_address
            continue
        if getattr(entry, "is_absolute", False):
            pairs.add((entry.begin_offset, entry.end_offset))
        elif entry.end_offset == 0 and unit.cu["version"] < 5:
            # In .debug_ranges an entry ending at 0 is kept as written.
            pairs.add((entry.begin_offset, 0))
        else:
            pairs.add(((entry.begin_offset + base) & MASK, (entry.end_offset + base) & MASK))
    return sorted(pairs)


def fields(dwarf, unit, die, cls):
    keys = {}
    low, high, high_offset, ranges = NO_ADDRESS, 0, None, None
    vk, value = 0, 0
    bound_kind, count = 0, -1
    for name, attribute in die.attributes.items():
        form = attribute.form
        if name == "DW_AT_name" and cls in NAMED:
            keys["name"] = attribute.value
        elif name in ("DW_AT_decl_file", "DW_AT_decl_line") and cls in DECLARED:
            keys["file" if name == "DW_AT_decl_file" else "line"] = constant(attribute)
        elif name in ("DW_AT_specification", "DW_AT_abstract_origin") and cls in WITH_ORIGIN:
            keys["origin"] = reference(unit, attribute)
        elif name == "DW_AT_type" and cls in TYPED:
            if form in REFERENCE_FORMS:
                keys["type"] = reference(unit, attribute)
        elif name == "DW_AT_low_pc" and (cls in RANGED or cls in ("CLabel", "CCompileUnit")):
            low = address(attribute)
        elif name == "DW_AT_high_pc" and (cls in RANGED or cls == "CCompileUnit"):
            if form in DATA_FORMS:
                high_offset = constant(attribute)
            else:
                high, high_offset = address(attribute), None
        elif name == "DW_AT_ranges" and cls in RANGED:
            ranges = ranges_of(dwarf, unit, attribute.value, form)
        elif name == "DW_AT_location" and cls == "CVariable":
            if vk != 0:
                continue
            if form in BLOCK_FORMS:
                size = 8 if unit.wide else 4
                # A static address only when the address is the whole expression.
                if len(attribute.value) == 1 + size and attribute.value[0] == 0x03:
                    vk, value = 2, block_integer(attribute.value[1:1 + size], unit.big)
                else:
                    vk = 3
            elif form in DATA_FORMS:
                vk = 3
            elif form in ADDRESS_FORMS:
                vk, value = 2, attribute.value
        elif name in ("DW_AT_location", "DW_AT_data_member_location") and \
                cls in ("CFormalParm", "CMember", "CInheritance"):
            if name == "DW_AT_location" or cls != "CFormalParm":
                vk = 3
        elif name == "DW_AT_const_value" and cls in ("CVariable", "CMember", "CConstant",
                                                     "CEnumerator", "CFormalParm"):
            if cls == "CFormalParm" and vk != 0:
                continue
            if form in DATA_FORMS:
                vk, value = 1, constant(attribute)
            elif form in BLOCK_FORMS:
                if len(attribute.value) <= 8:
                    vk, value = 1, block_integer(attribute.value, unit.big)
                else:
                    vk = 0 if cls == "CVariable" else 1
            elif form in ADDRESS_FORMS and cls == "CFormalParm":
                vk, value = 2, address(attribute)
            else:
                vk = 0
        elif name in ("DW_AT_upper_bound", "DW_AT_count") and cls == "CSubrange":
            extra = 1 if name == "DW_AT_upper_bound" else 0
            if form in DATA_FORMS:
                n = (constant(attribute) + extra) & MASK
                bound_kind, count = (1, n if n < 0x80000000 else n - 0x100000000) \
                    if n <= 0xFFFFFFFF else (0, -1)
            elif form in BLOCK_FORMS:
                ops = attribute.value
                literal = None
                if len(ops) == 1 and 0x30 <= ops[0] <= 0x4F:
                    literal = ops[0] - 0x30
                elif len(ops) == 2 and ops[0] == 0x08:
                    literal = ops[1]
                bound_kind, count = (1, (literal + extra) & 0xFFFFFFFF) if literal is not None \
                    else (3, -1)
            elif form in REFERENCE_FORMS:
                bound_kind, count = 3, -1
            else:
                bound_kind, count = 0, -1
        elif name == "DW_AT_byte_size" and cls in ("CStructureUnionClass", "CEnumerationType",
                                                   "CBaseType"):
            keys["size"] = constant(attribute) & 0xFFFFFFFF
        elif name == "DW_AT_encoding" and cls == "CBaseType":
            keys["enc"] = 5 if attribute.value == 0x10 else attribute.value
    if high_offset is not None:
        high = (low + high_offset) & MASK
    if cls == "CCompileUnit" and low == NO_ADDRESS:
        low = 0
    if cls in RANGED or cls in ("CLabel", "CCompileUnit"):
        if low != NO_ADDRESS:
            keys["low"] = low
        if high != 0 and cls != "CLabel":
            keys["high"] = high
    if ranges:
        keys["ranges"] = ",".join("%x-%x" % pair for pair in ranges)
    if cls in ("CVariable", "CFormalParm", "CMember", "CInheritance"):
        keys["vk"] = vk
    if cls in ("CVariable", "CFormalParm", "CMember", "CConstant", "CEnumerator") and value:
        keys["value"] = value & MASK
    if cls == "CSubrange":
        keys["bound"] = bound_kind
        keys["count"] = count
    return keys


def line(die, depth, parent, cls, keys):
    text = "%s %x %d %s" % (cls, die.offset, depth, "-" if parent is None else "%x" % parent)
    for key in ("name", "file", "line", "low", "high", "ranges", "vk", "value", "bound", "count",
                "size", "enc", "origin", "type"):
        if key not in keys:
            continue
        value = keys[key]
        if key == "name":
            if not value:
                continue
            value = escape(value)
        elif key in ("line", "size", "enc") and value == 0:
            continue
        elif key in ("low", "high", "value", "origin", "type"):
            value = "%x" % value
        text += " %s=%s" % (key, value)
    return text


def main():
    with open(sys.argv[1], "rb") as stream:
        elf = ELFFile(stream)
        dwarf = elf.get_dwarf_info()
        gnu = None
        for cu in dwarf.iter_CUs():
            top = cu.get_top_DIE()
            if gnu is None:
                gnu = producer_is_gnu(top)
            unit = Unit(cu, elf, gnu)
            low = top.attributes.get("DW_AT_low_pc")
            unit.base = address(low) if low is not None else 0
            stack = [(top, 0, None)]
            while stack:
                die, depth, parent = stack.pop()
                cls = class_of(tag_number(dwarf, die), gnu)
                print(line(die, depth, parent, cls, fields(dwarf, unit, die, cls)))
                children = [c for c in die.iter_children() if not c.is_null()]
                for child in reversed(children):
                    stack.append((child, depth + 1, die.offset))


TAG_NUMBERS = {}


def tag_number(dwarf, die):
    if isinstance(die.tag, int):
        return die.tag
    if not TAG_NUMBERS:
        from elftools.dwarf.enums import ENUM_DW_TAG
        TAG_NUMBERS.update(ENUM_DW_TAG)
    return TAG_NUMBERS.get(die.tag, 0)


if __name__ == "__main__":
    main()

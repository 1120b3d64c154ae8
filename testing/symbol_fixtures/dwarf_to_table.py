#!/usr/bin/python3
"""Writes what a program's DWARF describes as the text table that the fixture high-level table
of the tests loads (fixture_hi_table.h).

    dwarf_to_table.py <program.elf> <output.table>

One record a line, fields separated by tabs, names last (they may hold spaces):

    arch   <address bytes> <be|le>
    file   <id> <path>
    scope  <id> <kind> <outer> <file> <symbol> <start line> <end line> <ranges> <type>
    type   <id> <kind> <size> <target> <members> <count> <union> <name>
    sym    <id> <kind> <scope> <type> <has address> <address> <external> <file> <line> <value>
           <parent> <name>
    line   <address> <file> <line> <end of sequence>

Ids start at 0; -1 is none: the global scope for an outer scope or a symbol's scope, no type,
no file. Kinds are the numbers of the symbol layer's symbol, scope and basic-type kinds. A scope's type is
the structure or union type of a scope of kind 3, whose symbols are its members; its
ranges are "start-end" pairs in hexadecimal, end exclusive, separated by commas ("-" for none).
A type's members are the scope id whose symbols are the members of a structure or union, or the
symbol id of the first enumerator of an enumeration; for a function type, the parent field of
its parameters names the function's symbol. A symbol's parent is the structure type of a member,
the enumeration type of an enumerator, the function symbol of a parameter, or -1.
"""

import os
import sys

from elftools.elf.elffile import ELFFile

# The symbol layer's kinds (objfile/hi_symbol_table_types.h).
SK_TAG, SK_CONST, SK_PARM, SK_VAR, SK_MEMB, SK_ENUM_MEMB, SK_FUNC, SK_TYPEDEF = range(8)
SC_FILE, SC_FUNC, SC_BLOCK = 2, 4, 5
BT_VOID, BT_ENUM, BT_PTR, BT_ARRAY, BT_SUC, BT_FUNC = 0, 22, 24, 26, 27, 28
BASE_KINDS = {
    "char": 2, "signed char": 3, "unsigned char": 4, "short int": 5, "short unsigned int": 6,
    "int": 7, "unsigned int": 8, "long int": 9, "long unsigned int": 10, "_Bool": 11,
    "float": 12, "double": 13, "long double": 14, "long long int": 18,
    "long long unsigned int": 19,
}
# Bounds on the walks over the DIE tree: fixture programs are small.
MAX_DEPTH = 64
MAX_TYPE_CHAIN = 64


class Table:
    def __init__(self):
        self.files = []
        self.file_ids = {}
        self.scopes = []
        self.types = []
        self.syms = []
        self.lines = []

    def file_id(self, path):
        if path not in self.file_ids:
            self.file_ids[path] = len(self.files)
            self.files.append(path)
        return self.file_ids[path]


def attr(die, name, default=None):
    a = die.attributes.get(name)
    return default if a is None else a.value


def text(value):
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)


def joined(comp_dir, directory, name):
    """A file's path as its compile directory, its directory and its name make it."""
    return os.path.normpath(os.path.join(comp_dir, directory, name))


def pc_range(die):
    low = attr(die, "DW_AT_low_pc")
    high = die.attributes.get("DW_AT_high_pc")
    if low is None or high is None:
        return None
    end = high.value if high.form == "DW_FORM_addr" else low + high.value
    return (low, end)


class Unit:
    """One compile unit's DIEs turned into records of the table."""

    def __init__(self, table, dwarf, cu):
        self.table = table
        self.dwarf = dwarf
        self.cu = cu
        self.type_ids = {}
        self.line_files = self.line_file_names()

    def line_file_names(self):
        program = self.dwarf.line_program_for_CU(self.cu)
        top = self.cu.get_top_DIE()
        comp_dir = text(attr(top, "DW_AT_comp_dir", b""))
        dirs = [comp_dir] + [text(d) for d in program["include_directory"]]
        names = {}
        entries = program["file_entry"]
        first = 0 if program.header["version"] >= 5 else 1
        for n, entry in enumerate(entries):
            directory = dirs[entry.dir_index] if entry.dir_index < len(dirs) else ""
            names[n + first] = self.table.file_id(joined(comp_dir, directory, text(entry.name)))
        self.program = program
        return names

    def decl_file(self, die):
        index = attr(die, "DW_AT_decl_file")
        return self.line_files.get(index, -1) if index is not None else -1

    def type_of(self, die):
        ref = die.attributes.get("DW_AT_type")
        if ref is None:
            return -1
        return self.type_id(die.get_DIE_from_attribute("DW_AT_type"))

    def type_id(self, die, depth=0, scope=-1):
        if die.offset in self.type_ids:
            return self.type_ids[die.offset]
        if depth > MAX_TYPE_CHAIN:
            return -1
        tag = die.tag
        # Qualifiers and typedefs stand for the type they name; a typedef also gives a symbol.
        if tag in ("DW_TAG_const_type", "DW_TAG_volatile_type", "DW_TAG_typedef"):
            target = -1
            if "DW_AT_type" in die.attributes:
                target = self.type_id(die.get_DIE_from_attribute("DW_AT_type"), depth + 1)
            self.type_ids[die.offset] = target
            return target
        tid = len(self.table.types)
        record = {"kind": BT_VOID, "size": attr(die, "DW_AT_byte_size", 0), "target": -1,
                  "members": -1, "count": 0, "union": 0,
                  "name": text(attr(die, "DW_AT_name", b""))}
        self.table.types.append(record)
        self.type_ids[die.offset] = tid
        if tag == "DW_TAG_base_type":
            record["kind"] = BASE_KINDS.get(record["name"], 7)
        elif tag == "DW_TAG_pointer_type":
            record["kind"] = BT_PTR
            if "DW_AT_type" in die.attributes:
                record["target"] = self.type_id(die.get_DIE_from_attribute("DW_AT_type"),
                                                depth + 1)
        elif tag in ("DW_TAG_structure_type", "DW_TAG_union_type"):
            record["kind"] = BT_SUC
            record["union"] = 1 if tag == "DW_TAG_union_type" else 0
            members = len(self.table.scopes)
            self.table.scopes.append({"kind": 3, "outer": scope, "file": self.decl_file(die),
                                      "symbol": -1, "start": attr(die, "DW_AT_decl_line", 0),
                                      "end": attr(die, "DW_AT_decl_line", 0), "ranges": [],
                                      "type": tid})
            record["members"] = members
            for child in die.iter_children():
                if child.tag == "DW_TAG_member":
                    offset = attr(child, "DW_AT_data_member_location", 0)
                    self.add_sym(SK_MEMB, child, members, self.type_of(child),
                                 value=offset if isinstance(offset, int) else 0, parent=tid)
        elif tag == "DW_TAG_enumeration_type":
            record["kind"] = BT_ENUM
            record["members"] = len(self.table.syms)
        elif tag == "DW_TAG_array_type":
            record["kind"] = BT_ARRAY
            record["target"] = self.type_of(die)
            for child in die.iter_children():
                if child.tag == "DW_TAG_subrange_type":
                    if "DW_AT_count" in child.attributes:
                        record["count"] = attr(child, "DW_AT_count")
                    elif "DW_AT_upper_bound" in child.attributes:
                        record["count"] = attr(child, "DW_AT_upper_bound") + 1
            element = self.table.types[record["target"]] if record["target"] >= 0 else None
            if element is not None:
                record["size"] = element["size"] * record["count"]
        elif tag == "DW_TAG_subroutine_type":
            record["kind"] = BT_FUNC
            record["target"] = self.type_of(die)
        else:
            record["kind"] = 30
        return tid

    def add_sym(self, kind, die, scope, type_id, address=None, external=0, value=0, parent=-1,
                name=None):
        sid = len(self.table.syms)
        self.table.syms.append({
            "kind": kind, "scope": scope, "type": type_id,
            "has_address": 0 if address is None else 1, "address": address or 0,
            "external": external, "file": self.decl_file(die),
            "line": attr(die, "DW_AT_decl_line", 0), "value": value, "parent": parent,
            "name": name if name is not None else text(attr(die, "DW_AT_name", b""))})
        return sid

    def add_scope(self, kind, outer, die, ranges, symbol=-1, file=-1):
        sid = len(self.table.scopes)
        self.table.scopes.append({"kind": kind, "outer": outer,
                                  "file": file if file >= 0 else self.decl_file(die),
                                  "symbol": symbol, "start": attr(die, "DW_AT_decl_line", 0),
                                  "end": attr(die, "DW_AT_decl_line", 0), "ranges": ranges,
                                  "type": -1})
        return sid

    def static_address(self, die):
        location = die.attributes.get("DW_AT_location")
        if location is None or location.form != "DW_FORM_exprloc":
            return None
        expr = location.value
        # DW_OP_addr and the address in the byte order of the file.
        if not expr or expr[0] != 0x03:
            return None
        data = bytes(expr[1:])
        return int.from_bytes(data, "little" if self.dwarf.config.little_endian else "big")

    def ranges_of(self, die):
        r = pc_range(die)
        if r is not None:
            return [r]
        if "DW_AT_ranges" in die.attributes:
            ranges = self.dwarf.range_lists()
            base = attr(self.cu.get_top_DIE(), "DW_AT_low_pc", 0)
            out = []
            for entry in ranges.get_range_list_at_offset(attr(die, "DW_AT_ranges")):
                if hasattr(entry, "begin_offset"):
                    out.append((base + entry.begin_offset, base + entry.end_offset))
                elif hasattr(entry, "base_address"):
                    base = entry.base_address
            return out
        return []

    def walk(self):
        top = self.cu.get_top_DIE()
        name = text(attr(top, "DW_AT_name", b""))
        comp_dir = text(attr(top, "DW_AT_comp_dir", b""))
        path = joined(comp_dir, "", name)
        file_scope = self.add_scope(SC_FILE, -1, top, self.ranges_of(top),
                                    file=self.table.file_id(path))
        self.children(top, file_scope, file_scope, 0)
        self.add_lines()

    def children(self, die, scope, file_scope, depth):
        if depth > MAX_DEPTH:
            return
        for child in die.iter_children():
            tag = child.tag
            if tag == "DW_TAG_subprogram":
                self.function(child, scope, file_scope, depth)
            elif tag == "DW_TAG_variable":
                self.variable(child, scope, file_scope)
            elif tag == "DW_TAG_formal_parameter":
                pass
            elif tag == "DW_TAG_lexical_block":
                block = self.add_scope(SC_BLOCK, scope, child, self.ranges_of(child))
                self.table.scopes[block]["file"] = self.table.scopes[scope]["file"]
                self.children(child, block, file_scope, depth + 1)
            elif tag in ("DW_TAG_structure_type", "DW_TAG_union_type"):
                tid = self.type_id(child, scope=scope)
                if "DW_AT_name" in child.attributes:
                    self.add_sym(SK_TAG, child, scope, tid)
            elif tag == "DW_TAG_enumeration_type":
                tid = self.type_id(child)
                if "DW_AT_name" in child.attributes:
                    self.add_sym(SK_TAG, child, scope, tid)
                for e in child.iter_children():
                    if e.tag == "DW_TAG_enumerator":
                        sid = self.add_sym(SK_ENUM_MEMB, e, scope, tid,
                                           value=attr(e, "DW_AT_const_value", 0), parent=tid)
                        self.table.syms[sid]["file"] = self.decl_file(child)
                        self.table.syms[sid]["line"] = attr(child, "DW_AT_decl_line", 0)
            elif tag == "DW_TAG_typedef":
                self.add_sym(SK_TYPEDEF, child, scope, self.type_id(child))
            elif tag == "DW_TAG_label":
                address = attr(child, "DW_AT_low_pc")
                self.add_sym(SK_CONST, child, scope, -1, address=address)

    def variable(self, die, scope, file_scope):
        if attr(die, "DW_AT_declaration", False):
            return
        external = 1 if attr(die, "DW_AT_external", False) else 0
        holder = -1 if external and scope == file_scope else scope
        self.add_sym(SK_VAR, die, holder, self.type_of(die), address=self.static_address(die),
                     external=external)

    def function(self, die, scope, file_scope, depth):
        r = pc_range(die)
        if r is None or attr(die, "DW_AT_declaration", False):
            return
        external = 1 if attr(die, "DW_AT_external", False) else 0
        holder = -1 if external and scope == file_scope else scope
        ftype = len(self.table.types)
        self.table.types.append({"kind": BT_FUNC, "size": 0, "target": self.type_of(die),
                                 "members": -1, "count": 0, "union": 0, "name": ""})
        sym = self.add_sym(SK_FUNC, die, holder, ftype, address=r[0], external=external)
        self.table.types[ftype]["members"] = sym
        body = self.add_scope(SC_FUNC, scope, die, [r], symbol=sym)
        self.table.scopes[body]["file"] = self.table.scopes[file_scope]["file"]
        for child in die.iter_children():
            if child.tag == "DW_TAG_formal_parameter":
                self.add_sym(SK_PARM, child, body, self.type_of(child), parent=sym)
        self.children(die, body, file_scope, depth + 1)

    def add_lines(self):
        for entry in self.program.get_entries():
            state = entry.state
            if state is None:
                continue
            self.table.lines.append((state.address, self.line_files.get(state.file, -1),
                                     state.line, 1 if state.end_sequence else 0))


def ranges_text(ranges):
    return ",".join("%x-%x" % r for r in ranges) if ranges else "-"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    table = Table()
    with open(sys.argv[1], "rb") as f:
        elf = ELFFile(f)
        dwarf = elf.get_dwarf_info()
        for cu in dwarf.iter_CUs():
            Unit(table, dwarf, cu).walk()
        address_bytes = elf.elfclass // 8
        order = "le" if elf.little_endian else "be"
    out = ["arch\t%d\t%s" % (address_bytes, order)]
    out += ["file\t%d\t%s" % (n, p) for n, p in enumerate(table.files)]
    for n, s in enumerate(table.scopes):
        out.append("scope\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%s\t%d" % (
            n, s["kind"], s["outer"], s["file"], s["symbol"], s["start"], s["end"],
            ranges_text(s["ranges"]), s["type"]))
    for n, t in enumerate(table.types):
        out.append("type\t%d\t%d\t%d\t%d\t%d\t%d\t%d\t%s" % (
            n, t["kind"], t["size"], t["target"], t["members"], t["count"], t["union"],
            t["name"]))
    for n, s in enumerate(table.syms):
        out.append("sym\t%d\t%d\t%d\t%d\t%d\t%x\t%d\t%d\t%d\t%d\t%d\t%s" % (
            n, s["kind"], s["scope"], s["type"], s["has_address"], s["address"], s["external"],
            s["file"], s["line"], s["value"], s["parent"], s["name"]))
    out += ["line\t%x\t%d\t%d\t%d" % row for row in table.lines]
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()

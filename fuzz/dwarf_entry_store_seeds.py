#!/usr/bin/env python3
"""Writes seeds for dwarf_entry_store_fuzz from the debugging entries of the ELF fixtures, as
llvm-dwarfdump-14 lists them: one 56-byte record per entry, numbered in the order listed, with
its parent, sibling and child links from the nesting, its kind and type class from its tag, its
name as a number of the fuzz program's name table, and its references (specification, abstract
origin, type) as the values the program's entry reader stand-in answers.

Also the C++ program of the DWARF fixtures (classes, bases, namespaces, out-of-line and static
members) and its C program with functions split into hot and cold parts, from their manifest.

Usage: dwarf_entry_store_seeds.py <elf_fixtures.json> <corpus folder> <dwarf_fixtures.txt>
       (the fixtures built)
"""
import json
import os
import re
import struct
import subprocess
import sys

NO = 0xFFFFFFFF
# The program's name table (RecordNames of the tests' support).
NAMES = ["", "counter", "x", "compute", "scaled", "int", "table"]
# Record kind and type class of each tag.
TAGS = {
    "DW_TAG_compile_unit": (9, 40), "DW_TAG_subprogram": (6, 39), "DW_TAG_variable": (3, 40),
    "DW_TAG_formal_parameter": (2, 40), "DW_TAG_member": (4, 40),
    "DW_TAG_structure_type": (0, 38), "DW_TAG_union_type": (0, 47),
    "DW_TAG_class_type": (0, 38), "DW_TAG_enumeration_type": (0, 33),
    "DW_TAG_enumerator": (5, 33), "DW_TAG_typedef": (7, 40), "DW_TAG_lexical_block": (8, 40),
    "DW_TAG_base_type": (7, 7), "DW_TAG_pointer_type": (7, 35), "DW_TAG_array_type": (7, 37),
    "DW_TAG_const_type": (7, 41), "DW_TAG_subroutine_type": (7, 39),
    "DW_TAG_inlined_subroutine": (6, 39), "DW_TAG_namespace": (0, 40),
    "DW_TAG_inheritance": (4, 38), "DW_TAG_reference_type": (7, 34),
    "DW_TAG_volatile_type": (7, 42), "DW_TAG_ptr_to_member_type": (7, 36),
}
# Flag bits of the fourth flag byte that say which references the stand-in answers.
HAS_SPECIFICATION, HAS_ORIGIN, HAS_TYPE = 0x10, 0x20, 0x40


def entries(path):
    dump = subprocess.run(["llvm-dwarfdump-14", "--debug-info", path], capture_output=True,
                          text=True, check=True).stdout
    out = []
    stack = []  # (depth, entry number)
    for line in dump.splitlines():
        m = re.match(r"0x([0-9a-f]{8}):( +)(DW_TAG_\w+|NULL)", line)
        if m:
            depth = (len(m.group(2)) - 1) // 2
            while stack and stack[-1][0] >= depth:
                stack.pop()
            if m.group(3) == "NULL":
                continue
            kind, type_class = TAGS.get(m.group(3), (14, 40))
            e = {"offset": int(m.group(1), 16), "parent": stack[-1][1] if stack else NO,
                 "next": NO, "first": NO, "last": NO, "kind": kind, "type": type_class,
                 "name": 0, "refs": 0, "spec": 0, "origin": 0, "typeref": 0, "form": 0,
                 "modifiers": (2 << 6) if m.group(3) == "DW_TAG_namespace" else 0}
            number = len(out)
            if stack:
                p = out[stack[-1][1]]
                if p["first"] == NO:
                    p["first"] = number
                else:
                    out[p["last"]]["next"] = number
                p["last"] = number
            out.append(e)
            stack.append((depth, number))
            continue
        if not out:
            continue
        e = out[-1]
        if m := re.match(r"\s+DW_AT_name\s+\(\"([^\"]*)\"\)", line):
            name = m.group(1)
            e["name"] = NAMES.index(name) if name in NAMES else 1 + len(name) % (len(NAMES) - 1)
        elif m := re.match(r"\s+DW_AT_(specification|abstract_origin|type)\s+\(0x([0-9a-f]+)",
                           line):
            value = int(m.group(2), 16)
            if m.group(1) == "specification":
                e["refs"] |= HAS_SPECIFICATION
                e["spec"] = value
            elif m.group(1) == "abstract_origin":
                e["refs"] |= HAS_ORIGIN
                e["origin"] = value
            else:
                e["refs"] |= HAS_TYPE
                e["typeref"] = value
        elif re.match(r"\s+DW_AT_data_member_location", line):
            e["form"] = 3
    return out


def record(number, e):
    value = e["spec"] | (e["typeref"] << 32)
    flags = bytes([0x3F | (e["form"] << 6), 0x3E, 0x1E, e["refs"]])
    return struct.pack("<6I2QI4sI4B", e["offset"], number, e["parent"], e["next"], e["first"],
                       e["last"], value, e["origin"], NO, flags, e["name"], e["type"],
                       e["kind"], e["modifiers"], 0)


# The most entries the fuzz program takes from one input.
MOST_ENTRIES = 300


def write_seeds(corpus, name, path):
    listed = entries(path)[:MOST_ENTRIES]
    records = b"".join(record(i, e) for i, e in enumerate(listed))
    for header, suffix in ((0, "reading"), (1, "finished"), (2, "workspace")):
        with open(os.path.join(corpus, f"{name}_{suffix}"), "wb") as out:
            out.write(bytes([header]) + records)


def main():
    manifest, corpus, dwarf_manifest = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(corpus, exist_ok=True)
    with open(manifest) as f:
        fixtures = json.load(f)
    wanted = ["dwarf2_o32_be", "dwarf4_n64_le", "dwarf5_o32_le", "source_files_dwarf5"]
    for fixture in fixtures:
        if fixture["name"] in wanted:
            write_seeds(corpus, fixture["name"], fixture["path"])
    with open(dwarf_manifest) as f:
        for line in f:
            name, path = line.split()[:2]
            if name in ("cxx_be_dwarf4", "c_r6el_dwarf4_O2_split"):
                write_seeds(corpus, name, path)
    # Links that loop: a parent cycle, a child that is its own sibling, a specification cycle,
    # and a member whose type contains it.
    base = {"next": NO, "first": NO, "last": NO, "name": 0, "refs": 0, "spec": 0, "origin": 0,
            "typeref": 0, "form": 3, "modifiers": 2 << 6, "type": 38}
    loops = [dict(base, offset=0x10, parent=1, kind=0, first=2, last=2),
             dict(base, offset=0x20, parent=0, kind=0, refs=HAS_SPECIFICATION, spec=0x30),
             dict(base, offset=0x30, parent=0, kind=4, next=2, refs=HAS_SPECIFICATION | HAS_TYPE,
                  spec=0x20, typeref=0x10),
             dict(base, offset=0xA0000000, parent=NO, kind=6, modifiers=0)]
    records = b"".join(record(i, e) for i, e in enumerate(loops))
    with open(os.path.join(corpus, "loops"), "wb") as out:
        out.write(bytes([2]) + records)


if __name__ == "__main__":
    main()

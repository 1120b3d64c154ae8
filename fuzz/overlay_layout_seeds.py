#!/usr/bin/python3
"""Writes seeds for overlay_layout_fuzz: the section and program-header records of ELF fixtures,
in the fuzz program's input layout, as the ELF section table would hold them (its section kinds,
attributes and overlay fields), each under the machine and flags named below.

Usage: overlay_layout_seeds.py <fixtures folder> <overlay program> <corpus folder>
       (the fixtures built; needs python3-pyelftools)
"""
import os
import struct
import sys

from elftools.elf.elffile import ELFFile

# The fuzz program's machine indexes.
MACHINES = {8: 0, 10: 1, 95: 2, 174: 3, 19796: 4, 52445: 5, 62: 6, 40: 7}
FULL_ANALYSIS, FOLDING_TRANSLATOR = 1, 2
ANY = 0x80000000

# Section kinds of the section table.
INVALID, STANDARD, UNINITIALISED, SYMBOLS, STRINGS, RELOCATIONS, INFORMATION, DYNAMIC, HASH, \
    DEBUG, PHDR, INTERPRETER = range(12)
WRITABLE, ALLOCATED, EXECUTABLE, SEGMENT = 0x01, 0x02, 0x08, 0x40


def section_kind(section):
    kind, flags, size = section["sh_type"], section["sh_flags"], section["sh_size"]
    loaded = flags & 0x7
    if kind == "SHT_PROGBITS":
        if loaded:
            return STANDARD if size else UNINITIALISED
        return DEBUG if section.name.startswith(".debug") else INFORMATION
    if kind == "SHT_NOBITS":
        return UNINITIALISED
    if kind == "SHT_NOTE":
        return (STANDARD if size else UNINITIALISED) if flags & 2 else INFORMATION
    if kind == "SHT_MIPS_ABIFLAGS" and flags & 2:
        return STANDARD
    return {"SHT_SYMTAB": SYMBOLS, "SHT_DYNSYM": SYMBOLS, "SHT_STRTAB": STRINGS,
            "SHT_REL": RELOCATIONS, "SHT_RELA": RELOCATIONS, "SHT_HASH": HASH,
            "SHT_DYNAMIC": DYNAMIC}.get(kind, INVALID)


def record(kind, attributes, overlay, address, size, overlay_id, area):
    return struct.pack("<BBBQIqi", kind, attributes, overlay, address, size & 0xffffffff,
                       overlay_id, area if area != ANY else -0x80000000)


def records(path, overlay_ids):
    """The file's records; the sections named in overlay_ids are overlays with those IDs."""
    with open(path, "rb") as stream:
        elf = ELFFile(stream)
        out, count = [], elf.num_sections()
        for section in elf.iter_sections():
            flags = section["sh_flags"]
            attributes = (WRITABLE if flags & 1 else 0) | (ALLOCATED if flags & 2 else 0) | \
                (EXECUTABLE if flags & 4 else 0)
            overlay = section.name in overlay_ids
            out.append(record(section_kind(section), attributes, overlay, section["sh_addr"],
                              section["sh_size"], overlay_ids.get(section.name, ANY), ANY))
        for segment in elf.iter_segments():
            kind = {"PT_LOAD": STANDARD, "PT_DYNAMIC": DYNAMIC, "PT_INTERP": INTERPRETER,
                    "PT_PHDR": PHDR}.get(segment["p_type"], INVALID)
            flags = segment["p_flags"]
            attributes = SEGMENT | ALLOCATED | (EXECUTABLE if flags & 1 else 0) | \
                (WRITABLE if flags & 2 else 0)
            out.append(record(kind, attributes, 0, segment["p_vaddr"], segment["p_memsz"], -1, -1))
        return min(count, 255), b"".join(out)


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    fixtures, overlay_program, corpus = argv[1:]
    korva_ids = {".overlay_a": 0, ".overlay_b": 1, ".overlay_c": 2, ".overlay_d": 3,
                 ".overlay_e": 4}
    seeds = [("overlays_mips", overlay_program, 8, 0, {}),
             ("overlays_folded", overlay_program, 8, FOLDING_TRANSLATOR, {}),
             ("overlays_korva_simple", overlay_program, 95, 0, {}),
             ("overlays_korva_full", overlay_program, 174, FULL_ANALYSIS, {}),
             ("overlays_korva_marked", overlay_program, 19796, 0, korva_ids),
             ("overlays_quv", overlay_program, 52445, 0, {})]
    for name, machine in (("o32_be", 8), ("n64_le", 8), ("dynamic_be", 8), ("x86_64", 62)):
        seeds.append((name, os.path.join(fixtures, name + ".elf"), machine, 0, {}))
    os.makedirs(corpus, exist_ok=True)
    for name, path, machine, flags, overlay_ids in seeds:
        count, body = records(path, overlay_ids)
        with open(os.path.join(corpus, name), "wb") as stream:
            stream.write(bytes([MACHINES[machine], flags, count]) + body)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Writes damaged copies of a real ELF file, for a reader to refuse or read safely.

    elf_mutations.py FILE OUTDIR

Each copy differs from FILE in one way:
  cut_*               the file ends one byte before the end of a header (the ELF header, each
                      program header, each section header) or of the section name table, or
                      where the section headers start
  shentsize_*, phentsize_*, symtab_entsize_*  an entry size that does not fit its records
  shstrndx_out_of_range  e_shstrndx names no section
  sh_link_out_of_range   the symbol table links a section that is not there
  sh_name_past_strtab, sh_name_at_strtab_end  a section's name lies outside the name table
  dirty_null_section  section header 0 carries a type, an address and a size
  type_core           e_type is ET_CORE
  unknown_machine     e_machine is a number no machine has
OUTDIR/mutations.json lists them: [{"file", "kind", "size"}], in the order written.
"""

import json
import os
import struct
import sys

ET_CORE = 4
UNKNOWN_MACHINE = 0x7e7e

# Offsets and struct codes of the header fields changed here, for each class.
ELF_HEADER = {
    32: {"e_type": (16, "H"), "e_machine": (18, "H"), "e_phoff": (28, "I"), "e_shoff": (32, "I"),
         "e_ehsize": (40, "H"), "e_phentsize": (42, "H"), "e_phnum": (44, "H"),
         "e_shentsize": (46, "H"), "e_shnum": (48, "H"), "e_shstrndx": (50, "H")},
    64: {"e_type": (16, "H"), "e_machine": (18, "H"), "e_phoff": (32, "Q"), "e_shoff": (40, "Q"),
         "e_ehsize": (52, "H"), "e_phentsize": (54, "H"), "e_phnum": (56, "H"),
         "e_shentsize": (58, "H"), "e_shnum": (60, "H"), "e_shstrndx": (62, "H")},
}
SECTION_HEADER = {
    32: {"sh_name": (0, "I"), "sh_type": (4, "I"), "sh_addr": (12, "I"), "sh_offset": (16, "I"),
         "sh_size": (20, "I"), "sh_link": (24, "I"), "sh_entsize": (36, "I")},
    64: {"sh_name": (0, "I"), "sh_type": (4, "I"), "sh_addr": (16, "Q"), "sh_offset": (24, "Q"),
         "sh_size": (32, "Q"), "sh_link": (40, "I"), "sh_entsize": (56, "Q")},
}
SHT_PROGBITS = 1
SHT_SYMTAB = 2


class Image:
    """The bytes of an ELF file, with its header fields read and written in its byte order."""

    def __init__(self, data):
        if data[:4] != b"\x7fELF" or data[4] not in (1, 2) or data[5] not in (1, 2):
            raise ValueError("not an ELF file")
        self.data = bytearray(data)
        self.width = 32 if data[4] == 1 else 64
        self.order = "<" if data[5] == 1 else ">"

    def get(self, field, base=0, table=None):
        offset, code = (table or ELF_HEADER[self.width])[field]
        return struct.unpack_from(self.order + code, self.data, base + offset)[0]

    def set(self, field, value, base=0, table=None):
        offset, code = (table or ELF_HEADER[self.width])[field]
        struct.pack_into(self.order + code, self.data, base + offset, value)

    def section(self, index):
        return self.get("e_shoff") + index * self.get("e_shentsize")

    def section_field(self, index, field):
        return self.get(field, self.section(index), SECTION_HEADER[self.width])

    def set_section_field(self, index, field, value):
        self.set(field, value, self.section(index), SECTION_HEADER[self.width])

    def copy(self):
        return Image(bytes(self.data))


def mutations(original):
    """(kind, bytes) for each damaged copy."""
    image = Image(original)
    shnum = image.get("e_shnum")
    phnum = image.get("e_phnum")
    shentsize = image.get("e_shentsize")
    phentsize = image.get("e_phentsize")
    shstrndx = image.get("e_shstrndx")

    yield "cut_elf_header", original[:image.get("e_ehsize") - 1]
    for i in range(phnum):
        yield f"cut_program_header_{i}", original[:image.get("e_phoff") + (i + 1) * phentsize - 1]
    yield "cut_section_headers_start", original[:image.get("e_shoff")]
    for i in range(shnum):
        yield f"cut_section_header_{i}", original[:image.section(i + 1) - 1]
    strtab_end = image.section_field(shstrndx, "sh_offset") + image.section_field(shstrndx,
                                                                                  "sh_size")
    yield "cut_string_table", original[:strtab_end - 1]

    def edited(change):
        copy = image.copy()
        change(copy)
        return bytes(copy.data)

    yield "shentsize_small", edited(lambda c: c.set("e_shentsize", shentsize - 1))
    yield "shentsize_large", edited(lambda c: c.set("e_shentsize", shentsize + 8))
    yield "shentsize_zero", edited(lambda c: c.set("e_shentsize", 0))
    if phnum:
        yield "phentsize_small", edited(lambda c: c.set("e_phentsize", phentsize - 1))
        yield "phentsize_large", edited(lambda c: c.set("e_phentsize", phentsize + 8))
    yield "shstrndx_out_of_range", edited(lambda c: c.set("e_shstrndx", shnum))
    symtab = next((i for i in range(shnum) if image.section_field(i, "sh_type") == SHT_SYMTAB),
                  None)
    if symtab is not None:
        yield "sh_link_out_of_range", edited(
            lambda c: c.set_section_field(symtab, "sh_link", shnum + 5))
        yield "symtab_entsize_odd", edited(lambda c: c.set_section_field(symtab, "sh_entsize", 7))
        yield "symtab_entsize_zero", edited(lambda c: c.set_section_field(symtab, "sh_entsize", 0))
    strtab_size = image.section_field(shstrndx, "sh_size")
    yield "sh_name_past_strtab", edited(
        lambda c: c.set_section_field(1, "sh_name", strtab_size + 16))
    yield "sh_name_at_strtab_end", edited(lambda c: c.set_section_field(1, "sh_name", strtab_size))

    def dirty_null(copy):
        copy.set_section_field(0, "sh_type", SHT_PROGBITS)
        copy.set_section_field(0, "sh_addr", 0x1000)
        copy.set_section_field(0, "sh_size", 0x40)

    yield "dirty_null_section", edited(dirty_null)
    yield "type_core", edited(lambda c: c.set("e_type", ET_CORE))
    yield "unknown_machine", edited(lambda c: c.set("e_machine", UNKNOWN_MACHINE))


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    source, outdir = argv[1], argv[2]
    with open(source, "rb") as stream:
        original = stream.read()
    os.makedirs(outdir, exist_ok=True)
    stem = os.path.basename(source).rsplit(".", 1)[0]
    manifest = []
    try:
        for kind, data in mutations(original):
            name = f"{stem}.{kind}"
            with open(os.path.join(outdir, name), "wb") as stream:
                stream.write(data)
            manifest.append({"file": name, "kind": kind, "size": len(data)})
    except (ValueError, struct.error) as error:
        print(f"elf_mutations: {source}: {error}", file=sys.stderr)
        return 1
    with open(os.path.join(outdir, "mutations.json"), "w") as stream:
        json.dump(manifest, stream, indent=1)
        stream.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

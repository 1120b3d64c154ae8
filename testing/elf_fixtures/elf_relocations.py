#!/usr/bin/env python3
"""Lists the relocations of a relocatable ELF file's debug sections, with the values they patch in.

    elf_relocations.py FILE [--base ADDRESS] [--place SECTION=ADDRESS]...

Each relocation of a section named .debug* (from readelf -r -W, its symbol from readelf -s -W)
comes with the value expected at its offset once the file's sections are laid out: the address
of the symbol's section + the symbol's value + the addend, cut to the width of the relocation's
type. The addend is the relocation's own (RELA) or the value stored at the offset (REL).

Sections lie at their sh_addr (0 in a relocatable file) unless laid out: --base lays the
allocated sections out one after the other, each at its alignment, from ADDRESS; --place puts
one section at ADDRESS. Debug sections stay at 0, so a reference into one is its offset.

Prints one JSON object: {"file", "layout": {section: address}, "relocations": [...]}.
"""

import argparse
import json
import re
import sys

import elf_oracle

# The width in bytes of the value each relocation type patches.
WIDTHS = {"R_MIPS_32": 4, "R_MIPS_64": 8}

RELOCATION_LINE = re.compile(r"^([0-9a-f]+)\s+([0-9a-f]+)\s+(\S+)\s*(.*)$")


def layout_of(sections, base, places):
    addresses = {section["index"]: section["addr"] for section in sections}
    if base is not None:
        address = base
        for section in sections:
            if section["index"] and "A" in section["flag_letters"]:
                align = max(section["align"], 1)
                address = (address + align - 1) // align * align
                addresses[section["index"]] = address
                address += section["size"]
    by_name = {section["name"]: section["index"] for section in sections}
    for name, address in places.items():
        if name not in by_name:
            raise elf_oracle.OracleError(f"no section {name} to place")
        addresses[by_name[name]] = address
    return addresses


def readelf_relocations(path):
    """{relocation section name: [(offset, info, type, rest of the line)]}"""
    tables = {}
    current = None
    for line in elf_oracle.run(elf_oracle.READELF, "-r", "-W", path).splitlines():
        header = re.match(r"^Relocation section '([^']*)'", line)
        if header:
            current = tables.setdefault(header.group(1), [])
            continue
        compound = re.match(r"^\s+Type[23]:\s+(\S+)", line)
        if compound and current:
            if compound.group(1) != "R_MIPS_NONE":
                raise elf_oracle.OracleError(f"compound relocation not handled: {line.strip()}")
            continue
        match = RELOCATION_LINE.match(line)
        if match and current is not None:
            current.append((int(match.group(1), 16), int(match.group(2), 16), match.group(3),
                            match.group(4).strip()))
    return tables


def relocations(path, base=None, places=None):
    header = elf_oracle.readelf_fields(elf_oracle.run(elf_oracle.READELF, "-h", "-W", path))
    if not header["Type"].startswith("REL"):
        raise elf_oracle.OracleError(f"{path} is not a relocatable file")
    width = 64 if header["Class"] == "ELF64" else 32
    byteorder = "little" if "little endian" in header["Data"] else "big"
    sections = elf_oracle.readelf_sections(path)
    addresses = layout_of(sections, base, places or {})
    symbols = elf_oracle.readelf_symbols(path).get(".symtab", [])
    with open(path, "rb") as stream:
        contents = stream.read()
    listed = []
    for table_name, entries in readelf_relocations(path).items():
        table = next(section for section in sections if section["name"] == table_name)
        target = sections[table["info"]]
        if not target["name"].startswith(".debug"):
            continue
        for offset, info, kind, rest in entries:
            if kind == "R_MIPS_NONE":
                continue
            if kind not in WIDTHS:
                raise elf_oracle.OracleError(f"{table_name}: relocation type {kind} not handled")
            size = WIDTHS[kind]
            symbol = symbols[info >> 32 if width == 64 else info >> 8]
            words = rest.split()
            if table["type"] == "RELA":
                addend = int(words[-1], 16) * (-1 if len(words) >= 2 and words[-2] == "-" else 1)
            else:
                start = target["offset"] + offset
                addend = int.from_bytes(contents[start:start + size], byteorder)
            if words and words[0] != "+" and len(words) > 1:
                value_shown = int(words[0], 16)
                if value_shown != symbol["value"]:
                    raise elf_oracle.OracleError(f"{table_name}+{offset:#x}: symbol value "
                                                 f"{value_shown:#x}, table {symbol['value']:#x}")
            ndx = symbol["ndx"]
            section_address = addresses.get(int(ndx), 0) if ndx.isdigit() else 0
            expected = (section_address + symbol["value"] + addend) % (1 << (8 * size))
            listed.append({"section": target["name"], "offset": offset, "type": kind,
                           "width": size, "symbol": symbol["name"],
                           "symbol_section": sections[int(ndx)]["name"] if ndx.isdigit() else ndx,
                           "symbol_value": symbol["value"], "addend": addend,
                           "expected": expected})
    layout = {section["name"]: addresses[section["index"]] for section in sections
              if section["index"] and addresses[section["index"]]}
    return {"file": path, "layout": layout, "relocations": listed}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("file")
    parser.add_argument("--base", type=lambda text: int(text, 0))
    parser.add_argument("--place", action="append", default=[], metavar="SECTION=ADDRESS")
    arguments = parser.parse_args(argv[1:])
    places = {}
    for place in arguments.place:
        name, _, address = place.partition("=")
        places[name] = int(address, 0)
    try:
        listing = relocations(arguments.file, arguments.base, places)
    except elf_oracle.OracleError as error:
        print(f"elf_relocations: {error}", file=sys.stderr)
        return 1
    json.dump(listing, sys.stdout, indent=1, sort_keys=True)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

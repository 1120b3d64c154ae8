#!/usr/bin/env python3
"""Describes an ELF file as Debian's tools see it, as one JSON object on stdout.

    elf_oracle.py FILE

The description comes from readelf (-h -S -l -A -s -p .interp, all with -W), nm and pyelftools.
Where two of them give the same field, they must agree: a disagreement is reported on stderr
and the exit status is 1 (the oracle itself would be wrong). Numbers are JSON integers.
"""

import json
import re
import struct
import subprocess
import sys

from elftools.elf.elffile import ELFFile

READELF = "readelf"
NM = "nm"

# The architecture levels of EF_MIPS_ARCH (the top four bits of e_flags).
MIPS_ARCH_LEVELS = {0: "mips1", 1: "mips2", 2: "mips3", 3: "mips4", 4: "mips5", 5: "mips32",
                    6: "mips64", 7: "mips32r2", 8: "mips64r2", 9: "mips32r6", 10: "mips64r6"}
MIPS_ABIS = {1: "o32", 2: "o64", 3: "eabi32", 4: "eabi64"}
EF_MIPS_ABI2 = 0x20
EF_MIPS_MICROMIPS = 0x02000000
EF_MIPS_ARCH_ASE_M16 = 0x04000000

# The ASE bits of .MIPS.abiflags, by the names readelf -A gives them.
MIPS_ASES = {0x1: "DSP ASE", 0x2: "DSP R2 ASE", 0x4: "Enhanced VA Scheme",
             0x8: "MCU (MicroController) ASE", 0x10: "MDMX ASE", 0x20: "MIPS-3D ASE",
             0x40: "MT ASE", 0x80: "SmartMIPS ASE", 0x100: "VZ ASE", 0x200: "MSA ASE",
             0x400: "MIPS16 ASE", 0x800: "MICROMIPS ASE", 0x1000: "XPA ASE",
             0x2000: "DSP R3 ASE", 0x4000: "MIPS16e2 ASE"}
# The floating-point ABIs of .MIPS.abiflags, by the names readelf -A gives them.
MIPS_FP_ABIS = {0: "Hard or soft float", 1: "Hard float (double precision)",
                2: "Hard float (single precision)", 3: "Soft float",
                4: "Hard float (MIPS32r2 64-bit FPU 12 callee-saved)",
                5: "Hard float (32-bit CPU, Any FPU)", 6: "Hard float (32-bit CPU, 64-bit FPU)",
                7: "Hard float compat (32-bit CPU, 64-bit FPU)"}
# The register sizes of .MIPS.abiflags, in bits.
MIPS_REG_SIZES = {0: 0, 1: 32, 2: 64, 3: 128}

# Processor-specific section and segment types that pyelftools may give as bare numbers.
MIPS_SECTION_TYPES = {0x70000006: "MIPS_REGINFO", 0x7000000d: "MIPS_OPTIONS",
                      0x7000001e: "MIPS_DWARF", 0x7000002a: "MIPS_ABIFLAGS",
                      0x70000029: "MIPS_XHASH"}
# The GNU symbol-version sections, which pyelftools names after their SHT_GNU_ constants.
GNU_SECTION_TYPES = {"SHT_GNU_versym": "VERSYM", "SHT_GNU_verneed": "VERNEED",
                     "SHT_GNU_verdef": "VERDEF"}
MIPS_SEGMENT_TYPES = {0x70000000: "REGINFO", 0x70000001: "RTPROC", 0x70000002: "OPTIONS",
                      0x70000003: "ABIFLAGS"}

# readelf's letters for section flags.
SECTION_FLAG_LETTERS = [(0x1, "W"), (0x2, "A"), (0x4, "X"), (0x10, "M"), (0x20, "S"),
                        (0x40, "I"), (0x80, "L"), (0x100, "O"), (0x200, "G"), (0x400, "T"),
                        (0x800, "C"), (0x80000000, "E")]

# The instruction mode marks of st_other on MIPS.
STO_MIPS16 = 0xf0
STO_MICROMIPS = 0x80


class OracleError(Exception):
    pass


def run(*command):
    """The standard output of a Debian tool, in the C locale."""
    result = subprocess.run(command, capture_output=True, text=True, env={"LC_ALL": "C"},
                            check=False)
    if result.returncode != 0:
        raise OracleError(f"{' '.join(command)} failed: {result.stderr.strip()}")
    return result.stdout


class Agreement:
    """Collects the fields on which two sources disagree."""

    def __init__(self):
        self.errors = []

    def check(self, what, readelf_value, other_value, other="pyelftools"):
        if readelf_value != other_value:
            self.errors.append(f"{what}: readelf says {readelf_value!r}, {other} {other_value!r}")

    def fields(self, what, readelf_record, pyelftools_record, pairs):
        """Checks readelf's fields against pyelftools' ones, (readelf name, pyelftools name)."""
        for field, key in pairs:
            self.check(f"{what} {field}", readelf_record[field], pyelftools_record[key])


def readelf_fields(text):
    """The 'Name: value' lines of readelf -h."""
    fields = {}
    for line in text.splitlines():
        name, sep, value = line.partition(":")
        if sep:
            fields[name.strip()] = value.strip()
    return fields


def readelf_sections(path):
    """The section headers as readelf -S -W lists them, in index order."""
    sections = []
    for line in run(READELF, "-S", "-W", path).splitlines():
        match = re.match(r"^\s*\[\s*(\d+)\] (.*)$", line)
        if not match:
            continue
        rest = match.group(2)
        if rest[:17].strip() == "":
            name, tokens = "", rest.split()
        else:
            name, *tokens = rest.split()
        if tokens and tokens[0] == "Name":
            continue
        if len(tokens) == 8:
            tokens.insert(5, "")
        if len(tokens) != 9:
            raise OracleError(f"readelf -S line not understood: {line!r}")
        kind, addr, offset, size, entsize, flags, link, info, align = tokens
        sections.append({"index": int(match.group(1)), "name": name, "type": kind,
                         "addr": int(addr, 16), "offset": int(offset, 16), "size": int(size, 16),
                         "entsize": int(entsize, 16), "flag_letters": flags, "link": int(link),
                         "info": int(info), "align": int(align)})
    return sections


def readelf_segments(path):
    """The program headers as readelf -l -W lists them."""
    segments = []
    for line in run(READELF, "-l", "-W", path).splitlines():
        tokens = line.split()
        if len(tokens) < 7 or not tokens[1].startswith("0x") or tokens[0] == "Entry":
            continue
        kind, offset, vaddr, paddr, filesz, memsz = tokens[:6]
        segments.append({"type": kind, "offset": int(offset, 16), "vaddr": int(vaddr, 16),
                         "paddr": int(paddr, 16), "filesz": int(filesz, 16),
                         "memsz": int(memsz, 16), "flag_letters": "".join(tokens[6:-1]),
                         "align": int(tokens[-1], 16)})
    return segments


SYMBOL_LINE = re.compile(r"^\s*(\d+): ([0-9a-f]+)\s+(\S+)\s+(\S+)\s+(\S+)\s+(\S+)"
                         r"((?:\s+\[[^\]]*\])*)\s+(\S+)(?: (.*))?$")


def readelf_symbols(path, dynamic=False):
    """The symbol tables as readelf -s -W (or --dyn-syms) lists them: {table name: [symbols]}."""
    tables = {}
    current = None
    for line in run(READELF, "--dyn-syms" if dynamic else "-s", "-W", path).splitlines():
        header = re.match(r"^Symbol table '([^']*)'", line)
        if header:
            current = tables.setdefault(header.group(1), [])
            continue
        match = SYMBOL_LINE.match(line)
        if match and current is not None:
            marks = re.findall(r"\[([^\]]*)\]", match.group(7))
            current.append({"index": int(match.group(1)), "value": int(match.group(2), 16),
                            "size": int(match.group(3), 0), "type": match.group(4),
                            "bind": match.group(5), "visibility": match.group(6),
                            "marks": marks, "ndx": match.group(8),
                            "name": match.group(9) or ""})
    return tables


def section_flag_letters(flags):
    return {letter for bit, letter in SECTION_FLAG_LETTERS if flags & bit}


def raw_headers(stream, elf, agree, what, rows, table):
    """The headers of a table (a section or program header table) read straight from the file,
    as struct unpacks them; readelf's rows and pyelftools' count of them must agree."""
    count, offset, size, layout32, layout64 = table
    agree.check(f"{what} count", len(rows), count)
    order = "<" if elf.little_endian else ">"
    fields = order + (layout32 if elf.elfclass == 32 else layout64)
    records = []
    for i in range(len(rows)):
        stream.seek(offset + i * size)
        records.append(struct.unpack(fields, stream.read(struct.calcsize(fields))))
    return records


def describe_header(elf, readelf_h, agree):
    e_flags = elf["e_flags"]
    machine = elf["e_machine"]
    width = 64 if elf.elfclass == 64 else 32
    header = {"class": width, "data": "le" if elf.little_endian else "be",
              "type": elf["e_type"], "machine": machine, "flags": e_flags,
              "entry": elf["e_entry"], "phnum": elf["e_phnum"], "shnum": elf["e_shnum"],
              "shstrndx": elf["e_shstrndx"], "machine_name": readelf_h["Machine"]}
    agree.check("class", readelf_h["Class"], f"ELF{width}")
    agree.check("data", "little endian" in readelf_h["Data"], elf.little_endian)
    agree.check("type", readelf_h["Type"].split()[0], elf["e_type"][3:])
    agree.check("entry", int(readelf_h["Entry point address"], 16), elf["e_entry"])
    flag_words = readelf_h["Flags"].replace(",", " ").split()
    agree.check("flags", int(flag_words[0], 16), e_flags)
    agree.check("program headers", int(readelf_h["Number of program headers"]), elf["e_phnum"])
    agree.check("section headers", int(readelf_h["Number of section headers"]), elf["e_shnum"])
    if machine == "EM_MIPS":
        isa = MIPS_ARCH_LEVELS.get(e_flags >> 28, f"arch{e_flags >> 28}")
        if e_flags & EF_MIPS_ABI2:
            abi = "n32"
        elif width == 64:
            abi = "n64"
        else:
            abi = MIPS_ABIS.get((e_flags >> 12) & 0xf, "none")
        agree.check("architecture level", isa in flag_words, True, "e_flags")
        agree.check("ABI2", "abi2" in flag_words, bool(e_flags & EF_MIPS_ABI2), "e_flags")
        agree.check("o32", "o32" in flag_words, abi == "o32", "e_flags")
        header["micromips"] = bool(e_flags & EF_MIPS_MICROMIPS)
        header["mips16"] = bool(e_flags & EF_MIPS_ARCH_ASE_M16)
        agree.check("microMIPS flag", "micromips" in flag_words, header["micromips"], "e_flags")
        agree.check("MIPS16 flag", "mips16" in flag_words, header["mips16"], "e_flags")
    else:
        isa = {"EM_X86_64": "x86-64", "EM_386": "i386"}.get(machine, machine)
        abi = "none"
    header["abi"] = abi
    header["isa"] = isa
    return header


def describe_sections(path, elf, stream, agree):
    readelf = readelf_sections(path)
    raw = raw_headers(stream, elf, agree, "section", readelf,
                      (elf.num_sections(), elf["e_shoff"], elf["e_shentsize"], "IIIIIIIIII",
                       "IIQQQQIIQQ"))
    sections = []
    for ours, section, record in zip(readelf, elf.iter_sections(), raw):
        name = ours["name"]
        agree.check("section name", name, section.name)
        type_value = record[1]
        pyelftools_type = section["sh_type"]
        if isinstance(pyelftools_type, str):
            agree.check(f"section {name} type", ours["type"],
                        GNU_SECTION_TYPES.get(pyelftools_type, pyelftools_type[4:]))
        else:
            agree.check(f"section {name} type", ours["type"],
                        MIPS_SECTION_TYPES.get(pyelftools_type, pyelftools_type))
        agree.fields(f"section {name}", ours, section,
                     (("addr", "sh_addr"), ("offset", "sh_offset"), ("size", "sh_size"),
                      ("link", "sh_link"), ("info", "sh_info"), ("align", "sh_addralign"),
                      ("entsize", "sh_entsize")))
        flags = section["sh_flags"]
        agree.check(f"section {name} flags", set(ours["flag_letters"]) - {"p", "o", "x"},
                    section_flag_letters(flags))
        sections.append({"name": name, "type": ours["type"], "type_value": type_value,
                         "flags": flags, "addr": ours["addr"], "offset": ours["offset"],
                         "size": ours["size"], "link": ours["link"], "info": ours["info"],
                         "align": ours["align"], "entsize": ours["entsize"]})
    return sections


def describe_segments(path, elf, stream, agree):
    if elf["e_phnum"] == 0:
        return []
    readelf = readelf_segments(path)
    raw = raw_headers(stream, elf, agree, "segment", readelf,
                      (elf.num_segments(), elf["e_phoff"], elf["e_phentsize"], "IIIIIIII",
                       "IIQQQQQQ"))
    segments = []
    for ours, segment, record in zip(readelf, elf.iter_segments(), raw):
        pyelftools_type = segment["p_type"]
        if isinstance(pyelftools_type, str):
            name = pyelftools_type[3:]
            name = name[5:] if name.startswith("MIPS_") else name
        else:
            name = MIPS_SEGMENT_TYPES.get(pyelftools_type, pyelftools_type)
        agree.check("segment type", ours["type"], name)
        agree.fields(f"segment {ours['type']}", ours, segment,
                     (("offset", "p_offset"), ("vaddr", "p_vaddr"), ("paddr", "p_paddr"),
                      ("filesz", "p_filesz"), ("memsz", "p_memsz"), ("align", "p_align")))
        flags = segment["p_flags"]
        letters = "".join(letter for bit, letter in ((4, "R"), (2, "W"), (1, "E")) if flags & bit)
        agree.check(f"segment {ours['type']} flags", ours["flag_letters"], letters)
        segments.append({"type": ours["type"], "type_value": record[0], "flags": flags,
                         "offset": ours["offset"], "vaddr": ours["vaddr"], "paddr": ours["paddr"],
                         "filesz": ours["filesz"], "memsz": ours["memsz"], "align": ours["align"]})
    return segments


def describe_abiflags(path, elf, agree):
    """.MIPS.abiflags, decoded from its bytes and checked against readelf -A."""
    section = elf.get_section_by_name(".MIPS.abiflags")
    if section is None:
        return None
    order = "<" if elf.little_endian else ">"
    (version, isa_level, isa_rev, gpr, cpr1, cpr2, fp_abi, isa_ext, ases, flags1,
     flags2) = struct.unpack(order + "HBBBBBBIIII", section.data()[:24])
    flags = {"version": version, "isa_level": isa_level, "isa_rev": isa_rev,
             "gpr_size": MIPS_REG_SIZES.get(gpr, gpr), "cpr1_size": MIPS_REG_SIZES.get(cpr1, cpr1),
             "cpr2_size": MIPS_REG_SIZES.get(cpr2, cpr2), "fp_abi": fp_abi, "isa_ext": isa_ext,
             "ases": ases, "flags1": flags1, "flags2": flags2}
    text = run(READELF, "-A", "-W", path)
    fields = readelf_fields(text)
    isa = f"MIPS{isa_level}" + (f"r{isa_rev}" if isa_rev > 1 else "")
    agree.check("ABI flags version", int(fields["MIPS ABI Flags Version"]), version, "the section")
    agree.check("ABI flags ISA", fields["ISA"], isa, "the section")
    agree.check("ABI flags GPR size", int(fields["GPR size"]), flags["gpr_size"], "the section")
    agree.check("ABI flags CPR1 size", int(fields["CPR1 size"]), flags["cpr1_size"], "the section")
    agree.check("ABI flags CPR2 size", int(fields["CPR2 size"]), flags["cpr2_size"], "the section")
    agree.check("ABI flags FLAGS 1", int(fields["FLAGS 1"], 16), flags1, "the section")
    agree.check("ABI flags FLAGS 2", int(fields["FLAGS 2"], 16), flags2, "the section")
    ase_lines = text.split("ASEs:", 1)[1].split("FLAGS 1:", 1)[0].split("\n")
    ase_names = [line.strip() for line in ase_lines if line.strip() and line.strip() != "None"]
    agree.check("ABI flags ASEs", ase_names,
                [name for bit, name in MIPS_ASES.items() if ases & bit], "the section")
    if fp_abi in MIPS_FP_ABIS:
        agree.check("ABI flags FP ABI", fields["FP ABI"], MIPS_FP_ABIS[fp_abi], "the section")
    if isa_ext == 0:
        agree.check("ABI flags ISA extension", fields["ISA Extension"], "None", "the section")
    flags["fp_abi_name"] = fields["FP ABI"]
    flags["isa_ext_name"] = fields["ISA Extension"]
    flags["ase_names"] = ase_names
    return flags


def describe_loader(path, elf, agree):
    section = elf.get_section_by_name(".interp")
    if section is None:
        return None
    name = section.data().split(b"\0", 1)[0].decode()
    dump = run(READELF, "-W", "-p", ".interp", path)
    strings = re.findall(r"^\s*\[\s*[0-9a-f]+\]\s+(.*)$", dump, re.MULTILINE)
    agree.check("loader name", strings[:1], [name])
    for segment in elf.iter_segments():
        if segment["p_type"] == "PT_INTERP":
            agree.check("loader name (PT_INTERP)", name, segment.get_interp_name(), "the segment")
    return name


def instruction_mode(machine, other):
    if machine != "EM_MIPS":
        return "standard"
    if other & STO_MIPS16 == STO_MIPS16:
        return "mips16"
    if other & 0xc0 == STO_MICROMIPS:
        return "micromips"
    return "standard"


def nm_agrees(letter, bind, kind):
    """Whether nm's letter for a defined symbol fits its binding and type."""
    if bind == "WEAK":
        return letter in "WwVv"
    if kind == "STT_FUNC" and letter.lower() != "t":
        return False
    return letter.isupper() == (bind == "GLOBAL")


def describe_symbols(path, elf, agree):
    """The functions and data objects of the symbol table (.symtab, or else .dynsym)."""
    table = elf.get_section_by_name(".symtab") or elf.get_section_by_name(".dynsym")
    if table is None:
        return [], []
    readelf = readelf_symbols(path, dynamic=table.name == ".dynsym").get(table.name, [])
    agree.check(f"{table.name} size", len(readelf), table.num_symbols())
    data = table.data()
    entsize = table["sh_entsize"]
    other_at = 13 if elf.elfclass == 32 else 5
    nm_lines = run(NM, "-D" if table.name == ".dynsym" else "-a", path).splitlines()
    nm = {}
    for line in nm_lines:
        tokens = line.split()
        if len(tokens) == 3:
            nm.setdefault(tokens[2], set()).add((int(tokens[0], 16), tokens[1]))
    functions, objects = [], []
    for ours, symbol in zip(readelf, table.iter_symbols()):
        name = symbol.name
        if symbol["st_info"]["type"] == "STT_SECTION" and isinstance(symbol["st_shndx"], int):
            # readelf names a section's symbol after the section.
            name = name or elf.get_section(symbol["st_shndx"]).name
        agree.check("symbol name", ours["name"], name)
        agree.check(f"symbol {name} value", ours["value"], symbol["st_value"])
        agree.check(f"symbol {name} size", ours["size"], symbol["st_size"])
        agree.check(f"symbol {name} type", ours["type"], symbol["st_info"]["type"][4:])
        agree.check(f"symbol {name} bind", ours["bind"], symbol["st_info"]["bind"][4:])
        kind = symbol["st_info"]["type"]
        if kind not in ("STT_FUNC", "STT_OBJECT") or symbol["st_shndx"] == "SHN_UNDEF":
            continue
        other = data[ours["index"] * entsize + other_at]
        mode = instruction_mode(elf["e_machine"], other)
        marks = {"micromips": ["MICROMIPS"], "mips16": ["MIPS16"]}.get(mode, [])
        agree.check(f"symbol {name} mode", [m for m in ours["marks"] if m in
                                             ("MICROMIPS", "MIPS16")], marks)
        section = symbol["st_shndx"]
        entry = {"name": name, "value": symbol["st_value"], "size": symbol["st_size"],
                 "bind": ours["bind"], "section": section if isinstance(section, int) else -1}
        letters = {letter for value, letter in nm.get(name, ()) if value == symbol["st_value"]}
        if kind == "STT_FUNC":
            entry["mode"] = mode
            functions.append(entry)
        else:
            objects.append(entry)
        if not any(nm_agrees(letter, ours["bind"], kind) for letter in letters):
            agree.errors.append(f"symbol {name}: {ours['bind']} {kind[4:]} at "
                                f"{symbol['st_value']:#x} by readelf, nm lists "
                                f"{sorted(nm.get(name, ()))}")
    return functions, objects


def describe(path):
    """The description of the file, and the list of disagreements between the tools."""
    agree = Agreement()
    with open(path, "rb") as stream:
        elf = ELFFile(stream)
        readelf_h = readelf_fields(run(READELF, "-h", "-W", path))
        description = {"file": path, "header": describe_header(elf, readelf_h, agree)}
        description["sections"] = describe_sections(path, elf, stream, agree)
        description["segments"] = describe_segments(path, elf, stream, agree)
        if elf["e_machine"] == "EM_MIPS":
            description["abiflags"] = describe_abiflags(path, elf, agree)
        description["loader"] = describe_loader(path, elf, agree)
        functions, objects = describe_symbols(path, elf, agree)
        description["functions"] = functions
        description["objects"] = objects
    return description, agree.errors


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        description, errors = describe(argv[1])
    except OracleError as error:
        print(f"elf_oracle: {error}", file=sys.stderr)
        return 1
    for error in errors:
        print(f"elf_oracle: {argv[1]}: {error}", file=sys.stderr)
    json.dump(description, sys.stdout, indent=1, sort_keys=True)
    print()
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

"""The views of a program file from python3, on the DWARF fixtures (C and C++, o32 and n64, both
byte orders, DWARF 2 to 5, -O0 and -O2, gcc and clang), the ELF fixtures and the board's
programs, each view against a Debian tool reading the same file:
- sections() and segments() against readelf -S and -l: names, kinds, flags, addresses, sizes,
  alignment and the text layout; contents() against objcopy's dump of the section (a section
  without bytes in the file gives empty bytes, a segment that runs past the end of the file only
  the bytes there are); contains() against readelf's section-to-segment mapping;
- source_at_address() and instances() against addr2line and the rows of llvm-dwarfdump-14
  --debug-line: addr2line names an address's last row, the view too but where a statement row
  there comes before a last row that is none, which the statement's line states (gdb's answer);
  at -O0 scope_at_address() names the function addr2line -f names;
- the symbols of function scopes and of the blocks they enclose against gdb-multiarch's
  info scope, with their sizes;
- global symbols, symbol_at_address and symbols_at_address against nm -S; value() of functions
  and globals against nm, of a variable kept in one register (DW_OP_reg* in llvm-dwarfdump) its
  register number, and of gcc's frame-based locals the error of their location form;
- c_declaration() against gdb's ptype, exactly, and the symbol's as C declares a name of it,
  declaration_coordinates() against DW_AT_decl_file and DW_AT_decl_line, types (kind, const and
  volatile, referenced_type() chains) against ptype;
- the look-ups by name in all scopes and in one scope, and the error texts of every view;
- on the board's MIPS64 core, the 64-bit C program that XQ.LoadProgramFile loaded: its ELF symbols
  against nm -S and readelf -s, its sections against readelf -SW, every line-table row against
  addr2line (through the view and SourceFileInfoAt), and a breakpoint by name hit at nm's address."""
import gc
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import XQscript
import reader_tables
from program_environment import program_environment
from xq_sim_fixture import (BoardTargetPerTest, core_address, demo_elf, halts, on_mips64_board,
                             program64_elf, program_elf)

DWARF_MANIFEST = os.environ["XQ_DWARF_FIXTURES_MANIFEST"]

# Script kinds of sections, symbols, scopes and types.
UNINITIALISED, SYMBOL_TABLE, STRING_TABLE, DEBUG_INFO = 2, 3, 4, 9
CONSTANT, PARAMETER, VARIABLE, FUNCTION = 2, 3, 4, 7
FUNCTION_SCOPE, BLOCK_SCOPE = 5, 6
ARRAY_TYPE, POINTER_TYPE, STRUCT_TYPE = 25, 23, 26
CONST, VOLATILE = 1, 2
# The sections whose bytes the ELF section table does not keep.
UNKEPT = {".comment", ".macinfo", ".debug_aranges", ".debug_pubnames"}


def dwarf_fixtures():
    """(name, path) of every DWARF fixture."""
    with open(DWARF_MANIFEST, encoding="utf-8") as manifest:
        return [tuple(line.split()[:2]) for line in manifest if line.strip()]


def o0_fixtures():
    return [(name, path) for name, path in dwarf_fixtures()
            if "_O0" in name or name.startswith("cxx_") or name.startswith("clang_")]


def gcc_o0_c_fixtures():
    return [(name, path) for name, path in dwarf_fixtures()
            if "_O0" in name and name.startswith("c_")]


def tool(*command, check=True):
    return subprocess.run(list(command), check=check, stdout=subprocess.PIPE, text=True,
                          env=program_environment()).stdout


def gdb_answers(elf, commands):
    """gdb-multiarch's output for each command over the ELF file, in order; empty for a command
    gdb refuses (its error goes to its standard error)."""
    command = ["gdb-multiarch", "-nx", "-batch"]
    for each in commands:
        command += ["-ex", "echo @@\\n", "-ex", each]
    output = subprocess.run(command + [elf], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True, env=program_environment()).stdout
    return [chunk.strip() for chunk in output.split("@@\n")[1:]]


def ptype_head(answer):
    """The type of a ptype answer, without the body of a structure or enumeration (nor the blank
    that goes with it: "struct point {...} *" is "struct point *")."""
    text = answer.split("type = ", 1)[1]
    return re.sub(r"\s*\{.*\}", "", text, flags=re.S).strip()


def pointer_qualifiers_as_c(gdb_text):
    """gdb's type text with a pointer's qualifiers written as the declarations write them, as C
    source does: gdb's "char * const" is "char *const"."""
    return re.sub(r"\* (?=(?:const|volatile|restrict)\b)", "*", gdb_text)


def declared_as(type_text, name):
    """A C declaration of the name with the type of the text, as C writes one: the name after a
    pointer's "*", before an array's or a function's brackets, else after a blank."""
    if type_text.endswith("*"):
        return type_text + name
    found = re.search(r" [(\[]", type_text)
    if found:
        return type_text[:found.start() + 1] + name + type_text[found.start() + 1:]
    return type_text + " " + name


def readelf_sections(elf):
    """readelf -SW's sections after the null one: name, type, address, offset, size, flags and
    alignment."""
    sections = []
    for line in tool("readelf", "-SW", elf).splitlines():
        found = re.match(r"^\s*\[\s*(\d+)\]\s+(.*)$", line)
        if not found or found.group(1) == "0":
            continue
        fields = found.group(2).split()
        flags = fields[6] if len(fields) == 10 else ""
        sections.append({"name": fields[0], "type": fields[1], "address": int(fields[2], 16),
                         "offset": int(fields[3], 16), "size": int(fields[4], 16),
                         "flags": flags, "align": int(fields[-1])})
    return sections


def readelf_segments(elf):
    """readelf -lW's program headers and its section-to-segment mapping."""
    text = tool("readelf", "-lW", elf)
    segments = []
    for line in text.splitlines():
        found = re.match(r"^\s+([A-Z_][A-Za-z0-9_+]*)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+"
                         r"0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(.{3})\s+"
                         r"(0x[0-9a-f]+|\d+)",
                         line)
        if found:
            segments.append({"type": found.group(1), "offset": int(found.group(2), 16),
                             "vaddr": int(found.group(3), 16), "paddr": int(found.group(4), 16),
                             "filesz": int(found.group(5), 16), "memsz": int(found.group(6), 16),
                             "flags": found.group(7), "align": int(found.group(8), 0)})
    mapping = []
    if "Section to Segment mapping" in text:
        for line in text.split("Section to Segment mapping:", 1)[1].splitlines()[2:]:
            found = re.match(r"^\s+(\d+)\s*(.*)$", line)
            if found:
                mapping.append(set(found.group(2).split()))
    return segments, mapping


def line_rows(elf):
    """The rows of llvm-dwarfdump-14 --debug-line: (address, line) for each row that starts code
    (end_sequence rows left out)."""
    rows = []
    for line in tool("llvm-dwarfdump-14", "--debug-line", elf).splitlines():
        found = re.match(r"^0x([0-9a-f]{16})\s+(\d+)\s+\d+\s+\d+\s+\d+\s+\d+\s+(.*)$", line)
        if found and "end_sequence" not in found.group(3):
            rows.append((int(found.group(1), 16), int(found.group(2))))
    return rows


def addr2line(elf, addresses, functions=False):
    """addr2line's (function, file base name, line) of each address."""
    command = ["mips-linux-gnu-addr2line", "-e", elf] + (["-f"] if functions else [])
    lines = tool(*(command + ["0x%x" % a for a in addresses])).splitlines()
    answers = []
    step = 2 if functions else 1
    for i in range(0, len(lines), step):
        where = lines[i + step - 1].split(" (discriminator")[0]
        name, _, number = where.rpartition(":")
        answers.append((lines[i] if functions else None, os.path.basename(name),
                        int(number) if number.isdigit() else 0))
    return answers


def nm_symbols(elf, every=False):
    """nm -S's defined symbols with a size: name -> (type letter, value, size), or with `every`
    name -> every (value, size) of the name."""
    symbols = {}
    for line in tool("mips-linux-gnu-nm", "-S", elf).splitlines():
        fields = line.split()
        if len(fields) == 4:
            value, size = int(fields[0], 16), int(fields[1], 16)
            if every:
                symbols.setdefault(fields[3], set()).add((value, size))
            else:
                symbols[fields[3]] = (fields[2], value, size)
    return symbols


def readelf_symbols(elf):
    """readelf -sW's symbols: name -> value, as the file holds it."""
    symbols = {}
    for line in tool("readelf", "-sW", elf).splitlines():
        fields = line.split()
        if len(fields) == 8 and re.match(r"^\d+:$", fields[0]):
            symbols.setdefault(fields[7], int(fields[1], 16))
    return symbols


def readelf_labels(elf):
    """readelf -sW's named symbols defined in a section, but for file, section and assembler-local
    (.L) names: (name, value, size, type, the section's index)."""
    labels = []
    for line in tool("readelf", "-sW", elf).splitlines():
        fields = line.split()
        if len(fields) == 8 and re.match(r"^\d+:$", fields[0]) and fields[6].isdigit() and \
                fields[3] not in ("FILE", "SECTION") and not fields[7].startswith(".L"):
            labels.append((fields[7], int(fields[1], 16), int(fields[2], 0), fields[3],
                           int(fields[6])))
    return labels


def typed(symbol):
    """Whether the symbol has a type: those of the debug information have, ELF symbols not."""
    try:
        symbol.type()
        return True
    except XQscript.ProgramFileError:
        return False


def readelf_entry(elf):
    for line in tool("readelf", "-hW", elf).splitlines():
        if "Entry point address:" in line:
            return int(line.split(":", 1)[1], 16)
    raise AssertionError("no entry point in " + elf)


def dwarfdump_variables(elf):
    """From llvm-dwarfdump-14 --debug-info: (function, name, location text, decl file, decl
    line) of every parameter and variable, and (name, decl file, decl line) of every function
    and global, by the nesting of the entries' indentation."""
    entries = []
    current = None
    for line in tool("llvm-dwarfdump-14", "--debug-info", elf).splitlines():
        found = re.match(r"^0x[0-9a-f]+:( +)(DW_TAG_\w+)", line)
        if found:
            current = {"depth": len(found.group(1)), "tag": found.group(2)}
            entries.append(current)
            continue
        # A location list's first line opens its parenthesis: "(0x00000000: ".
        found = re.match(r"^\s+(DW_AT_\w+)\s+\((.*?)\)?$", line)
        if found and current is not None:
            current[found.group(1)] = found.group(2)
    functions = []
    result = []
    for entry in entries:
        while functions and functions[-1][0] >= entry["depth"]:
            functions.pop()
        name = entry.get("DW_AT_name", "").strip('"')
        if not name and "DW_AT_abstract_origin" in entry:
            # A concrete entry of an inlined or out-of-line instance carries its origin's name.
            name = entry["DW_AT_abstract_origin"].split('"')[1] \
                if '"' in entry["DW_AT_abstract_origin"] else ""
        if entry["tag"] == "DW_TAG_subprogram":
            functions.append((entry["depth"], name))
        elif entry["tag"] == "DW_TAG_inlined_subroutine":
            # The locals of an inlined copy are its origin's, not the enclosing function's.
            functions.append((entry["depth"], name))
        if entry["tag"] in ("DW_TAG_formal_parameter", "DW_TAG_variable") and name:
            result.append({"function": functions[-1][1] if functions else None, "name": name,
                           "location": entry.get("DW_AT_location"),
                           "file": entry.get("DW_AT_decl_file", "").strip('"'),
                           "line": int(entry.get("DW_AT_decl_line", "0"), 0),
                           "tag": entry["tag"]})
        elif entry["tag"] == "DW_TAG_subprogram" and name and "DW_AT_decl_line" in entry:
            result.append({"function": None, "name": name, "location": None,
                           "file": entry.get("DW_AT_decl_file", "").strip('"'),
                           "line": int(entry["DW_AT_decl_line"], 0), "tag": entry["tag"]})
    return result


def program_files():
    """Every DWARF fixture, ELF fixture and board program."""
    import json
    paths = [path for _, path in dwarf_fixtures()]
    with open(os.environ["XQ_ELF_FIXTURES_MANIFEST"], encoding="utf-8") as manifest:
        paths += [f["path"] for f in json.load(manifest) if f.get("kind") == "exec"]
    for endian in ("big", "little"):
        paths += [demo_elf(endian), program_elf("demo_debug", endian),
                  program64_elf("dbu_counter", endian)]
    return paths


def function_scope(program, name):
    """The scope of the function of the name, found through the debug information."""
    for pair in program.lookup_name_in_all_scopes(name):
        symbol = pair.symbol()
        if symbol.kind() == FUNCTION:
            try:
                return symbol.scope()
            except XQscript.ProgramFileError:
                continue
    raise AssertionError("no function scope of " + name)


def scope_symbols(scope):
    try:
        return list(scope.symbols())
    except XQscript.ProgramFileError as error:
        assert str(error) == "scope contains no symbols", str(error)
        return []


def enclosed(scope):
    try:
        return list(scope.enclosed_scopes())
    except XQscript.ProgramFileError as error:
        assert str(error) == "scope has no enclosed scopes", str(error)
        return []


class RaisesText:
    def assertLinkageSize(self, symbol, size, section):
        """An ELF symbol's size: its own (nm -S's) when it has one; without one its reach ends
        in its section, and one the linker placed outside its section reaches nothing. Answers
        whether it lies outside."""
        start, end = section["address"], section["address"] + section["size"]
        if size != 0:
            self.assertEqual(symbol.size(), size, symbol.name())
        elif start <= symbol.value() < end:
            self.assertLessEqual(symbol.value() + symbol.size(), end, symbol.name())
        else:
            self.assertEqual(symbol.size(), 0, symbol.name())
            return True
        return False

    def assertRaisesText(self, kind, text, call, *args):
        with self.assertRaises(kind) as caught:
            call(*args)
        self.assertEqual(str(caught.exception).strip("'\""), text)


class ProgramFileViewsTest(RaisesText, unittest.TestCase):

    def test_sections_and_segments_are_those_readelf_lists(self):
        for path in program_files():
            with self.subTest(path=os.path.basename(path)):
                program = XQscript.load_program(path)
                wide = program.program_info().address.startswith("64")
                width = 16 if "64" in program.program_info().kind or wide else 8
                sections = program.sections()
                expected = readelf_sections(path)
                self.assertEqual([s.name() for s in sections], [e["name"] for e in expected])
                for section, e in zip(sections, expected):
                    what = e["name"]
                    self.assertEqual(section.virtual_address(), e["address"], what)
                    self.assertEqual(section.size(), e["size"], what)
                    self.assertEqual(section.alignment(), max(e["align"], 1), what)
                    flags = section.attributes()
                    self.assertEqual(bool(flags & 1), "W" in e["flags"], what)
                    self.assertEqual(bool(flags & 2), "A" in e["flags"], what)
                    self.assertEqual(bool(flags & 4), "X" in e["flags"], what)
                    kind = {"NOBITS": UNINITIALISED, "SYMTAB": SYMBOL_TABLE,
                            "STRTAB": STRING_TABLE}.get(e["type"])
                    if what.startswith(".debug_"):
                        kind = DEBUG_INFO
                    if kind is not None:
                        self.assertEqual(section.kind(), kind, what)
                    names = ["Other", "Standard", "Uninitialised", "SymbolTable", "StringTable",
                             "Relocations", "Information", "Dynamic", "Hash", "DebugInfo",
                             "Phdr", "Interpreter"]
                    text = "Section(%-18s 0x%0*x %-13s 0x%08x)" % (
                        what, width, e["address"], names[section.kind()], e["size"])
                    self.assertEqual(str(section), text)
                self.assertEqual(str(sections), "[" + ", ".join(map(str, sections)) + "]")
                self.assertRaisesText(IndexError, "SectionList index out of range",
                                      sections.item, len(sections))
                self.assertEqual(sections.item(len(sections) - 1).name(), expected[-1]["name"])

                segments = program.segments()
                expected_segments, mapping = readelf_segments(path)
                self.assertEqual(len(segments), len(expected_segments))
                for segment, e in zip(segments, expected_segments):
                    what = e["type"]
                    self.assertEqual(
                        (segment.virtual_address(), segment.physical_address(), segment.size(),
                         segment.memory_size(), segment.alignment()),
                        (e["vaddr"], e["paddr"], e["filesz"], e["memsz"], max(e["align"], 1)), what)
                    flags = segment.attributes()
                    if what == "LOAD":
                        # The table gives the loaded segments their access flags.
                        self.assertEqual(bool(flags & 1), "W" in e["flags"], what)
                        self.assertEqual(bool(flags & 4), "E" in e["flags"], what)
                    letters = ("W" if flags & 1 else "") + ("A" if flags & 2 else "") + \
                        ("X" if flags & 4 else "")
                    text = "Segment(%-13s 0x%08x 0x%0*x 0x%0*x 0x%08x 0x%08x %-3s 0x%x)" % (
                        names[segment.kind()], e["offset"], width, e["vaddr"], width, e["paddr"],
                        e["filesz"], e["memsz"], letters, max(e["align"], 1))
                    self.assertEqual(str(segment), text)
                # Each allocated section with bytes lies in the segments readelf maps it to,
                # measured by the segment's memory image.
                for index, segment in enumerate(segments):
                    for section in sections:
                        if not section.attributes() & 2 or section.size() == 0:
                            continue
                        self.assertEqual(segment.contains(section),
                                         section.name() in mapping[index], (index, section.name()))
                        self.assertEqual(section in segment, segment.contains(section))
                if len(segments) and len(sections):
                    self.assertRaisesText(XQscript.ProgramFileError,
                                          "containing section must be a segment",
                                          sections[0].contains, sections[0])
                    self.assertRaisesText(XQscript.ProgramFileError,
                                          "candidate section must not be a segment",
                                          segments[0].contains, segments[0])

    def test_contents_are_the_bytes_objcopy_dumps(self):
        with tempfile.TemporaryDirectory() as folder:
            dump = os.path.join(folder, "section.bin")
            for name, path in dwarf_fixtures():
                with self.subTest(fixture=name):
                    program = XQscript.load_program(path)
                    sections = list(program.sections())
                    headers = {e["name"]: e for e in readelf_sections(path)}
                    # The views keep the program file: its bytes outlive the program and list.
                    del program
                    gc.collect()
                    for section in sections:
                        contents = section.contents()
                        self.assertIsInstance(contents, bytes)
                        if (section.kind() == UNINITIALISED or section.name() in UNKEPT or
                                section.size() == 0):
                            self.assertEqual(contents, b"", section.name())
                            continue
                        if section.kind() in (SYMBOL_TABLE, STRING_TABLE):
                            # objcopy leaves the symbol and string tables out: their bytes are
                            # where readelf places them.
                            where = headers[section.name()]
                            with open(path, "rb") as whole:
                                whole.seek(where["offset"])
                                self.assertEqual(contents, whole.read(where["size"]),
                                                 section.name())
                            continue
                        if section.attributes() & 2:
                            tool("mips-linux-gnu-objcopy", "-O", "binary", "-j", section.name(),
                                 path, dump)
                        else:
                            tool("mips-linux-gnu-objcopy", "--dump-section",
                                 "%s=%s" % (section.name(), dump), path, os.path.join(folder, "x"))
                        with open(dump, "rb") as source:
                            self.assertEqual(contents, source.read(), section.name())
                        os.remove(dump)

    def test_a_segment_past_the_end_of_the_file_gives_only_the_bytes_there(self):
        source = dwarf_fixtures()[0][1]
        segments, _ = readelf_segments(source)
        index = max(i for i, s in enumerate(segments) if s["type"] == "LOAD")
        with tempfile.TemporaryDirectory() as folder:
            cut = os.path.join(folder, "long.elf")
            shutil.copy(source, cut)
            with open(cut, "r+b") as elf:
                header = elf.read(52)
                order = ">" if header[5] == 2 else "<"
                phoff, = struct.unpack(order + "I", header[28:32])
                entry, = struct.unpack(order + "H", header[42:44])
                size = os.path.getsize(cut)
                longer = size - segments[index]["offset"] + 0x1000
                elf.seek(phoff + index * entry + 16)
                elf.write(struct.pack(order + "I", longer))
            program = XQscript.load_program(cut)
            segment = program.segments()[index]
            self.assertEqual(segment.size(), longer)
            held = segment.contents()
            self.assertLessEqual(len(held), size - segments[index]["offset"])
            with open(cut, "rb") as whole:
                whole.seek(segments[index]["offset"])
                self.assertEqual(held, whole.read(len(held)))

    def test_sources_are_those_of_addr2line_and_the_line_table(self):
        for name, path in dwarf_fixtures():
            with self.subTest(fixture=name):
                program = XQscript.load_program(path)
                rows = line_rows(path)
                self.assertNotEqual(rows, [])
                starts = sorted({address for address, _ in rows})
                # The first address of each run of rows at one address, as addr2line reads it:
                # where optimised code gives one address several rows, the last row names it,
                # and the last statement row states the line where the last row is none.
                answers = addr2line(path, starts)
                stated = reader_tables.address_rows(path)
                for address, (_, base, line) in zip(starts, answers):
                    last, stating = stated[address]
                    self.assertEqual((os.path.basename(last[0]), last[1]), (base, line))
                    if line != 0:
                        base, line = os.path.basename(stating[0]), stating[1]
                    source = program.source_at_address(address)
                    self.assertEqual((os.path.basename(source.filename()), source.line()),
                                     (base, line), hex(address))
                    self.assertLessEqual(source.start_address(), address)
                    self.assertLess(address, source.end_address())
                    self.assertIn(source.start_address(), starts)
                    lines_there = {ln for a, ln in rows if a == source.start_address()}
                    self.assertIn(source.line(), lines_there)
                    for other in source.instances():
                        self.assertEqual((other.filename(), other.line()),
                                         (source.filename(), source.line()))
                        self.assertIn(other.start_address(), starts)
                        self.assertIn(source.line(),
                                      {ln for a, ln in rows if a == other.start_address()})
                        # The source there starts there; it is another line's where that
                        # line's row is kept at a statement of this one.
                        there = program.source_at_address(other.start_address())
                        self.assertEqual(there.start_address(), other.start_address())
                        self.assertIn(there.line(),
                                      {ln for a, ln in rows if a == other.start_address()})
                narrow = starts[0] < 1 << 32
                self.assertRaisesText(XQscript.ProgramFileError,
                                      "No source for address %s" % (
                                          "0x%08x" % 4 if narrow else "0x%016x" % 4),
                                      program.source_at_address, 4)
                if narrow:
                    # A 32-bit file looks an address up by its low half.
                    self.assertEqual(program.source_at_address((1 << 32) + starts[0]).line(),
                                     program.source_at_address(starts[0]).line())
                    self.assertRaisesText(XQscript.ProgramFileError,
                                          "No source for address 0x00000004",
                                          program.source_at_address, (1 << 32) + 4)

    def test_function_scopes_are_those_addr2line_names(self):
        for name, path in o0_fixtures():
            with self.subTest(fixture=name):
                program = XQscript.load_program(path)
                functions = [(n, v, s) for n, (t, v, s) in nm_symbols(path).items()
                             if t in "Tt" and s > 0]
                self.assertNotEqual(functions, [])
                addresses = [v + s // 2 // 4 * 4 for _, v, s in functions]
                named = addr2line(path, addresses, functions=True)
                wide = any(a >= 1 << 32 for a in addresses)
                for (symbol, start, size), address, (function, _, _) in zip(functions, addresses,
                                                                             named):
                    scope = program.scope_at_address(address)
                    self.assertEqual(scope.kind(), FUNCTION_SCOPE)
                    self.assertIn(function, (scope.symbol().name(), scope.symbol().mangled_name()),
                                  symbol)
                    self.assertEqual((scope.start_address(), scope.end_address()),
                                     (start, start + size), symbol)
                    width = 16 if wide else 8
                    self.assertEqual(str(scope), "Scope(Function '%s'[0x%0*x, 0x%0*x))" % (
                        scope.symbol().name(), width, start, width, start + size))
                    self.assertEqual(scope, program.scope_at_address(start))
                    self.assertEqual(scope.symbol().scope(), scope)
                    # Inside a block the answer is still the function's scope.
                    for block in enclosed(scope):
                        self.assertEqual(block.kind(), BLOCK_SCOPE)
                        self.assertEqual(block.enclosing_scope(), scope)
                        self.assertEqual(program.scope_at_address(block.start_address()), scope)
                        self.assertEqual(str(block), "LexicalBlock".join(["Scope(", ""]) +
                                         "[0x%0*x, 0x%0*x))" % (width, block.start_address(),
                                                                 width, block.end_address()))
                        self.assertRaisesText(XQscript.ProgramFileError,
                                              "scope has no corresponding symbol", block.symbol)
                    blocks = enclosed(scope)
                    if blocks:
                        listed = scope.enclosed_scopes()
                        self.assertEqual(str(listed), "[" + ", ".join(map(str, blocks)) + "]")
                        self.assertIn(blocks[-1], listed)
                        self.assertNotIn(scope, listed)
                        # The view's error, not the standard one, unlike the other lists.
                        self.assertRaisesText(XQscript.ProgramFileError,
                                              "ScopeList index out of range", listed.item,
                                              len(listed))
                        self.assertRaisesText(IndexError, "ScopeList index out of range",
                                              listed.__getitem__, len(listed))
                self.assertRaisesText(XQscript.ProgramFileError,
                                      "No function scope for address %s" % (
                                          "0x%0*x" % (16 if wide else 8, 4)),
                                      program.scope_at_address, 4)

    def test_scope_symbols_are_those_of_gdb_info_scope(self):
        for name, path in o0_fixtures():
            with self.subTest(fixture=name):
                program = XQscript.load_program(path)
                functions = [n for n, (t, _, s) in nm_symbols(path).items()
                             if t in "Tt" and s > 0 and not n.startswith("_Z")]
                scopes = {n: function_scope(program, n) for n in functions}
                blocks = [(n, b) for n, s in scopes.items() for b in enclosed(s)]
                answers = gdb_answers(path, ["info scope " + n for n in functions] +
                                      ["info scope *0x%x" % b.start_address()
                                       for _, b in blocks])
                gdb = [dict(re.findall(r"^Symbol (\S+) is .*?, length (\d+)\.", a, re.M | re.S))
                       for a in answers]
                for n, expected in zip(functions, gdb):
                    got = {s.name(): s.size() for s in scope_symbols(scopes[n])}
                    self.assertEqual(got, {k: int(v) for k, v in expected.items()}, n)
                for (n, block), expected in zip(blocks, gdb[len(functions):]):
                    got = {s.name(): s.size() for s in scope_symbols(scopes[n])}
                    got.update({s.name(): s.size() for s in scope_symbols(block)})
                    self.assertEqual(got, {k: int(v) for k, v in expected.items()}, n)

    def test_globals_and_symbols_at_addresses_are_those_of_nm(self):
        for name, path in dwarf_fixtures():
            with self.subTest(fixture=name):
                program = XQscript.load_program(path)
                nm = nm_symbols(path)
                nm_all = nm_symbols(path, every=True)
                globals_ = program.global_symbols()
                self.assertEqual(str(globals_), "[" + ", ".join(map(str, globals_)) + "]")
                checked = 0
                kind_names = ["Unknown", "Tag", "Constant", "Parameter", "Variable", "Member",
                              "Enumerator", "Function", "Typedef", "Namespace"]
                for symbol in globals_:
                    key = symbol.name() if symbol.name() in nm else symbol.mangled_name()
                    if key not in nm:
                        continue
                    letter, value, size = nm[key]
                    if (symbol.value(), symbol.size()) not in nm_all[key]:
                        # A static function of another unit under the same name.
                        continue
                    value, size = symbol.value(), symbol.size()
                    if letter in "Tt":
                        self.assertEqual(symbol.kind(), FUNCTION, symbol.name())
                    elif letter in "DdBbSsGgRr":
                        self.assertEqual(symbol.kind(), VARIABLE, symbol.name())
                    self.assertEqual(str(symbol), "Symbol(%s '%s' 0x%08x(0x%x) )" % (
                        kind_names[symbol.kind()], symbol.name(), value, size))
                    best = program.symbol_at_address(value)
                    self.assertEqual(best, symbol)
                    self.assertEqual(best.kind(), symbol.kind())
                    there = list(program.symbols_at_address(value))
                    self.assertIn(symbol, there)
                    self.assertIn(symbol, program.symbols_at_address(value))
                    # The debug-information symbols come first, then the ELF symbol.
                    linkage = [s for s in there if s.name() == key and s != symbol]
                    self.assertEqual(len(linkage), 1, symbol.name())
                    self.assertLess(there.index(symbol), there.index(linkage[0]))
                    self.assertEqual((linkage[0].value(), linkage[0].size(), linkage[0].kind(),
                                      linkage[0].mangled_name()),
                                     (value, size, symbol.kind(), key))
                    self.assertNotEqual(linkage[0], symbol)
                    self.assertRaisesText(XQscript.ProgramFileError, "symbol has no type",
                                          linkage[0].type)
                    self.assertRaisesText(XQscript.ProgramFileError, "symbol has no c-declaration",
                                          linkage[0].c_declaration)
                    self.assertRaisesText(
                        XQscript.ProgramFileError,
                        "symbol has no source declaration or definition coordinates",
                        linkage[0].declaration_coordinates)
                    checked += 1
                self.assertGreaterEqual(checked, 2)
                self.assertRaisesText(IndexError, "SymbolList index out of range",
                                      globals_.item, len(globals_))
                empty = program.symbols_at_address(0)
                self.assertEqual(len(empty), 0)
                self.assertRaisesText(IndexError, "SymbolList index out of range", empty.item, 0)

    def test_sizes_of_elf_symbols_are_nms_or_end_in_their_own_section(self):
        """Every named ELF symbol that readelf -s lists in a section, as symbols_at_address
        finds it: with a size of its own that size (nm -S's); without one its reach ends in its
        section, and a label the linker placed outside its section (_fdata of an n64 program
        after its empty .data) reaches nothing."""
        outside = []
        for path in [path for _, path in dwarf_fixtures()]:
            with self.subTest(path=os.path.basename(path)):
                program = XQscript.load_program(path)
                sections = readelf_sections(path)
                checked = 0
                for name, value, size, _, index in readelf_labels(path):
                    for symbol in program.symbols_at_address(value):
                        if symbol.name() == name and not typed(symbol):
                            checked += 1
                            if self.assertLinkageSize(symbol, size, sections[index - 1]):
                                outside.append(name)
                self.assertGreater(checked, 4)
        self.assertIn("_fdata", outside)

    def test_a_size_past_2_gib_is_whole(self):
        """An array of 2.25 GiB in a 64-bit program: size() of its ELF symbol is nm -S's size,
        and of its debug information's symbol gdb's sizeof, the whole number (neither cut to 32
        bits, negative, nor unknown), and the text of each symbol shows it."""
        source = ("char huge_buffer[0x90000000UL];\n"
                  "void __start(void) { huge_buffer[0] = 1; for (;;) ; }\n")
        with tempfile.TemporaryDirectory() as folder:
            with open(os.path.join(folder, "huge.c"), "w") as out:
                out.write(source)
            elf = os.path.join(folder, "huge.elf")
            subprocess.run(["mipsisa64r6el-linux-gnuabi64-gcc", "-mabi=64", "-march=mips64r6",
                            "-g", "-O0", "-nostdlib", "-ffreestanding", "-static", "-fno-pic",
                            "-mno-abicalls", "-Wl,-e,__start", "-o", elf, "huge.c"], check=True,
                           cwd=folder, env=program_environment())
            _, value, size = nm_symbols(elf)["huge_buffer"]
            self.assertEqual(size, 0x90000000)
            self.assertEqual(gdb_answers(elf, ["print/x sizeof(huge_buffer)"]),
                             ["$1 = 0x%x" % size])
            program = XQscript.load_program(elf)
            found = [s for s in program.symbols_at_address(value) if s.name() == "huge_buffer"]
            self.assertEqual(sorted(typed(s) for s in found), [False, True])
            for symbol in found:
                with self.subTest(typed=typed(symbol)):
                    self.assertEqual(symbol.size(), size)
                    self.assertEqual(str(symbol), "Symbol(Variable 'huge_buffer' 0x%08x(0x%x) )"
                                     % (value, size))

    def test_every_instruction_of_a_function_is_named_by_it_as_nm_names_it(self):
        """symbol_at_address at every instruction of each function nm sizes names that function
        at nm's address (a static one of another unit of the same name too), never an
        assembler's local label (.L, which nm hides) inside it. A part the compiler moved out
        (clamp_count.cold) is a symbol of its own, as nm names it, whose code lies in its
        function's scope, as addr2line -f places it: scope_at_address there is that function's
        and symbols_at_address lists no debug-information label of the function at the part."""
        local_labels = 0
        parts = 0
        for name, path in dwarf_fixtures():
            with self.subTest(fixture=name):
                program = XQscript.load_program(path)
                local_labels += len(re.findall(r" \.L\w+$", tool("readelf", "-sW", path), re.M))
                for function, (letter, value, size) in nm_symbols(path).items():
                    if letter not in "Tt" or size == 0:
                        continue
                    addresses = range(value, value + size, 4)
                    for address in addresses:
                        best = program.symbol_at_address(address)
                        self.assertIn(function, (best.name(), best.mangled_name()),
                                      "0x%x" % address)
                        self.assertEqual(best.value(), value, "0x%x" % address)
                    if not function.endswith(".cold"):
                        continue
                    parts += 1
                    whole = function[:-len(".cold")]
                    named = addr2line(path, list(addresses), functions=True)
                    for address, (placed, _, _) in zip(addresses, named):
                        self.assertEqual(placed, whole, "0x%x" % address)
                        scope = program.scope_at_address(address)
                        self.assertEqual(scope.symbol().name(), whole, "0x%x" % address)
                        self.assertEqual([s.name() for s in program.symbols_at_address(address)],
                                         [function], "0x%x" % address)
        self.assertGreater(local_labels, 0)
        self.assertGreater(parts, 0)

    def test_values_of_locals_follow_their_locations(self):
        registers = 0
        framed = 0
        listed = 0
        unlocated = 0
        for name, path in dwarf_fixtures():
            with self.subTest(fixture=name):
                program = XQscript.load_program(path)
                scopes = {}
                entries = dwarfdump_variables(path)
                # The locals of which no entry, abstract or concrete, has a location.
                located = {(e["function"], e["name"]) for e in entries if e["location"]}
                for entry in entries:
                    function = entry["function"]
                    key = (function, entry["name"])
                    if not function or (entry["location"] is None and key in located):
                        continue
                    if function not in scopes:
                        try:
                            scopes[function] = function_scope(program, function)
                        except (AssertionError, XQscript.ProgramFileError):
                            # A C++ origin that llvm-dwarfdump names by its linkage name.
                            scopes[function] = None
                    if scopes[function] is None:
                        continue
                    found = [s for s in scope_symbols(scopes[function])
                             if s.name() == entry["name"]]
                    if len(found) != 1:
                        continue
                    symbol, = found
                    location = entry["location"]
                    if location is None:
                        self.assertRaisesText(XQscript.ProgramFileError, "symbol has no value",
                                              symbol.value)
                        unlocated += 1
                        continue
                    register = re.fullmatch(r"DW_OP_reg(\d+) \S+", location)
                    if register:
                        self.assertEqual(symbol.value(), int(register.group(1)), entry)
                        registers += 1
                    elif location.startswith("DW_OP_fbreg") and not name.startswith("clang"):
                        self.assertRaisesText(XQscript.ProgramFileError,
                                              "symbol needs a code address", symbol.value)
                        self.assertEqual(str(symbol), "Symbol(%s '%s' 0x%x )" % (
                            "Parameter" if symbol.kind() == PARAMETER else "Variable",
                            entry["name"], symbol.size()))
                        framed += 1
                    if location.startswith("0x"):
                        # A location list: its value depends on the code address.
                        self.assertRaisesText(XQscript.ProgramFileError,
                                              "symbol needs a code address", symbol.value)
                        listed += 1
                    breg = re.fullmatch(r"DW_OP_breg\d+ \S+([+-]\d+)", location)
                    if breg:
                        self.assertEqual(symbol.value(), int(breg.group(1)) & (1 << 64) - 1)
        self.assertGreater(registers, 0)
        self.assertGreater(framed, 10)
        self.assertGreater(listed, 0)
        self.assertGreater(unlocated, 0)

    def test_declarations_and_coordinates_are_those_of_gdb_and_the_entries(self):
        # gdb knows the C++ fixtures' functions by their qualified names only.
        for name, path in [f for f in o0_fixtures() if not f[0].startswith("cxx_")]:
            with self.subTest(fixture=name):
                program = XQscript.load_program(path)
                entries = [e for e in dwarfdump_variables(path) if e["function"] is None]
                globals_ = [s for s in program.global_symbols()]
                by_name = {}
                for symbol in globals_:
                    by_name.setdefault(symbol.name(), []).append(symbol)
                # Names of one symbol each: gdb answers an ambiguous name by one of its own.
                by_name = {n: found[0] for n, found in by_name.items() if len(found) == 1}
                names = sorted(n for n in by_name if not n.startswith("_"))
                answers = dict(zip(names, gdb_answers(path, ["ptype '%s'" % n for n in names])))
                checked = 0
                for n in names:
                    symbol = by_name[n]
                    if "type = " not in answers[n]:
                        # A member function, which gdb knows only by its class.
                        continue
                    checked += 1
                    expected = pointer_qualifiers_as_c(ptype_head(answers[n]))
                    declared = symbol.c_declaration()
                    type_ = symbol.type()
                    # A function's type is its function type, as gdb's ptype writes it, but
                    # for an empty parameter list, which the declaration writes as "()" where
                    # gdb writes a prototype's "(void)".
                    if symbol.kind() == FUNCTION:
                        expected = expected.replace("(void)", "()")
                    self.assertEqual(type_.c_declaration(), expected, n)
                    self.assertEqual(declared, declared_as(expected, n), n)
                    coordinates = symbol.declaration_coordinates()
                    found = [e for e in entries if e["name"] == n and e["line"]]
                    if found:
                        self.assertIn((coordinates.filename, coordinates.line),
                                      {(e["file"], e["line"]) for e in found}, n)
                self.assertGreaterEqual(checked, 2)

    def test_types_and_their_chains_are_those_of_ptype(self):
        path = dict(dwarf_fixtures())["c_be_dwarf2_O0"]
        program = XQscript.load_program(path)
        symbols = {s.name(): s for s in program.global_symbols()}
        cases = [("grid", ARRAY_TYPE, 0, ["int [4][2]", "int [2]", "int"]),
                 ("palette", ARRAY_TYPE, 0, ["enum colour"]),
                 ("status", STRUCT_TYPE, VOLATILE, []),
                 ("corner", STRUCT_TYPE, 0, []),
                 ("counter", 8, 0, [])]
        for name, kind, modifiers, chain in cases:
            with self.subTest(symbol=name):
                type_ = symbols[name].type()
                self.assertEqual((type_.kind(), type_.modifiers() & 3), (kind, modifiers))
                head = ptype_head(gdb_answers(path, ["ptype " + name])[0])
                self.assertEqual(type_.c_declaration(), head)
                self.assertEqual(bool(type_.modifiers() & VOLATILE), "volatile" in head)
                self.assertEqual(bool(type_.modifiers() & CONST), "const" in head.split("[")[0])
                texts = []
                step = type_
                while True:
                    try:
                        step = step.referenced_type()
                    except XQscript.ProgramFileError as error:
                        self.assertEqual(str(error), "type does not refer to another type")
                        break
                    texts.append(step.c_declaration())
                self.assertEqual(texts, chain)
                if kind == STRUCT_TYPE:
                    members = scope_symbols(type_.scope())
                    self.assertNotEqual(members, [])
                    structure = type_.scope()
                    self.assertEqual(structure.kind(), 4)
                    # A class scope shows its end address in decimal.
                    self.assertEqual(str(structure), "Scope(Class %s %d)" % (
                        structure.symbol().name(), structure.end_address()))
                    # The scope is the structure's own, named by its tag as ptype names it,
                    # and its file encloses it.
                    self.assertEqual(structure.symbol().name(),
                                     re.search(r"\bstruct\s+(\w+)", head).group(1))
                    self.assertIn(structure, enclosed(structure.enclosing_scope()))
                    self.assertEqual({m.kind() for m in members}, {5})
                else:
                    self.assertRaisesText(XQscript.ProgramFileError,
                                          "type does not define a scope", type_.scope)
        # An enumeration is kind 21, not the table's 22.
        self.assertEqual(symbols["palette"].type().referenced_type().kind(), 21)
        self.assertEqual(symbols["grid"].type(), symbols["grid"].type())
        self.assertNotEqual(symbols["grid"].type(), symbols["palette"].type())
        # Pointers: area_d's local of the type cell_ptr (a pointer to const volatile unsigned
        # int) and area_a's parameter (a pointer to a structure), against ptype of the type and
        # of what it points to.
        pointer_cases = [("area_d", "p", "cell_ptr", "*(cell_ptr)0", CONST | VOLATILE),
                         ("area_a", "p", "struct point *", "*(struct point *)0", 0)]
        for function, local, type_text, pointed_text, pointed_modifiers in pointer_cases:
            with self.subTest(function=function):
                found = [s for s in scope_symbols(function_scope(program, function))
                         if s.name() == local]
                self.assertEqual(len(found), 1)
                type_ = found[0].type()
                whole, pointed = [ptype_head(a) for a in gdb_answers(
                    path, ["ptype " + type_text, "ptype " + pointed_text])]
                self.assertEqual((type_.kind(), type_.modifiers() & 3), (POINTER_TYPE, 0))
                self.assertEqual(type_.c_declaration(), whole)
                referred = type_.referenced_type()
                self.assertEqual(referred.c_declaration(), pointed)
                self.assertEqual(referred.modifiers() & 3, pointed_modifiers)
                self.assertEqual(bool(pointed_modifiers & CONST), "const" in pointed)
                self.assertEqual(bool(pointed_modifiers & VOLATILE), "volatile" in pointed)
                self.assertRaisesText(XQscript.ProgramFileError,
                                      "type does not refer to another type",
                                      referred.referenced_type)

    def test_look_ups_by_name(self):
        for name, path in dwarf_fixtures():
            with self.subTest(fixture=name):
                program = XQscript.load_program(path)
                nm = nm_symbols(path)
                functions = [n for n, (t, _, s) in nm.items() if t in "Tt" and s > 0]
                for function in functions:
                    found = program.lookup_name_in_all_scopes(function)
                    kinds = [(pair.symbol().name(), type(pair.symbol().kind())) for pair in found]
                    self.assertGreaterEqual(len(found), 1, function)
                    self.assertTrue(all(n == function or "::" in n or n.endswith(function)
                                        for n, _ in kinds), kinds)
                    self.assertEqual(str(found), "[" + ", ".join(
                        str(found[i].symbol()) for i in range(len(found))) + "]")
                    self.assertRaisesText(IndexError, "SymbolScopeList index out of range",
                                          found.item, len(found))
                    # The ELF symbol comes last and has no scope.
                    last = found[len(found) - 1]
                    self.assertEqual(last.symbol().value(), nm[function][1])
                    self.assertRaisesText(XQscript.ProgramFileError, "symbol has no scope",
                                          last.scope)
                    if len(found) > 1:
                        first = found[0]
                        self.assertIn(first.scope().kind(), (1, 2, 3, 4))
                        self.assertIn(first.symbol(), found)
                self.assertRaisesText(XQscript.ProgramFileError, "No name given",
                                      program.lookup_name_in_all_scopes, "")
                self.assertRaisesText(XQscript.ProgramFileError,
                                      'The name "no_such_name" could not be found',
                                      program.lookup_name_in_all_scopes, "no_such_name")
        for name, path in gcc_o0_c_fixtures():
            with self.subTest(fixture=name):
                program = XQscript.load_program(path)
                scope = function_scope(program, "main")
                found = program.lookup_name_in_scope("p", scope)
                self.assertEqual(len(found), 1)
                self.assertEqual(found[0].symbol().name(), "p")
                self.assertEqual(found[0].scope(), scope)
                self.assertIn(found[0].symbol(), scope.symbols())
                # A global is found in its file's scope and in the global scope, which encloses
                # the file's.
                unit = scope.enclosing_scope()
                self.assertEqual((unit.kind(), str(unit)),
                                 (3, "Scope(File %s)" % scope.symbol().declaration_coordinates()
                                  .filename))
                outermost = unit.enclosing_scope()
                self.assertEqual((outermost.kind(), str(outermost)), (1, "Scope(Global)"))
                self.assertRaisesText(XQscript.ProgramFileError, "scope has no enclosing scope",
                                      outermost.enclosing_scope)
                for where in (unit, outermost):
                    found = program.lookup_name_in_scope("counter", where)
                    self.assertEqual([(f.symbol().name(), f.symbol().kind()) for f in found],
                                     [("counter", VARIABLE)])
                    self.assertEqual(found[0].scope(), unit)
                self.assertRaisesText(XQscript.ProgramFileError, "No name given",
                                      program.lookup_name_in_scope, "", scope)
                self.assertRaisesText(XQscript.ProgramFileError,
                                      'The name "n" could not be found in given scope',
                                      program.lookup_name_in_scope, "n", scope)
                other = XQscript.load_program(path)
                self.assertRaisesText(XQscript.ProgramFileError,
                                      "Lookup in scope inconsistent symbol tables",
                                      other.lookup_name_in_scope, "p", scope)
                self.assertNotEqual(function_scope(other, "main"), scope)
                files = program.source_files()
                every = program.source_files(False)
                self.assertGreaterEqual(len(every), len(files))
                self.assertIn(scope.symbol().declaration_coordinates().filename, files)
                self.assertEqual(str(files), "[" + ", ".join(files) + "]")
                self.assertRaisesText(IndexError, "SourceFileList index out of range",
                                      files.item, len(files))
                self.assertTrue(program.loaded_symbols())
                unloaded = XQscript.load_program(path, False)
                self.assertFalse(unloaded.loaded_symbols())


class TargetProgramFileViewsTest(RaisesText, BoardTargetPerTest, unittest.TestCase):
    def test_a_32_bit_program_answers_its_own_addresses(self):
        """The board's core widens 32-bit addresses to 64 bits; the views of its program file,
        from XQ.GetProgramFile and from load_program (also asked for 64-bit addresses), answer
        the 32-bit program's addresses as readelf shows them, in the same texts."""
        elf = program_elf("demo_debug", "big")
        self.xq.Stop()
        self.xq.LoadProgramFileEx(elf, True, 0x2)
        sections = [(r["name"], r["address"], r["size"]) for r in readelf_sections(elf)]
        symbols = readelf_symbols(elf)
        tick, counter = symbols["demo_tick"], symbols["demo_counter"]
        read = XQscript.load_program(elf)
        programs = {"target": self.xq.GetProgramFile(), "read": read,
                    "read for 64 bits": XQscript.load_program(elf, True, None, 2)}
        for how, program in programs.items():
            with self.subTest(program=how):
                self.assertEqual([(s.name(), s.virtual_address(), s.size())
                                  for s in program.sections()], sections)
                self.assertEqual(str(program.sections()), str(read.sections()))
                self.assertEqual(program.entry_point(), readelf_entry(elf))
                # The core's form of an address finds what the program's own form finds.
                for address in (tick, core_address(tick)):
                    scope = program.scope_at_address(address)
                    self.assertEqual((scope.symbol().name(), scope.start_address()),
                                     ("demo_tick", tick))
                    self.assertEqual(str(scope), str(read.scope_at_address(tick)))
                    self.assertEqual(program.symbol_at_address(address).value(), tick)
                found = program.lookup_name_in_all_scopes("demo_counter")
                files = [line for line in gdb_answers(elf, ["info variables ^demo_counter$"])[0]
                         .splitlines() if line.startswith("File ")]
                self.assertEqual(["File %s:" % found[0].symbol().declaration_coordinates()
                                  .filename], files)
                self.assertEqual([pair.symbol().value() for pair in found], [counter, counter])
                self.assertEqual(str(found), str(read.lookup_name_in_all_scopes("demo_counter")))
                # The debug information's variable in its file's scope, as gdb's info variables
                # lists it once under demo.c, then the ELF symbol, which has no scope.
                self.assertEqual(str(found[0].scope()), "Scope(File %s)" % found[0].symbol()
                                 .declaration_coordinates().filename)
                self.assertRaisesText(XQscript.ProgramFileError, "symbol has no scope",
                                      found[1].scope)


class Target64BitProgramFileTest(RaisesText, unittest.TestCase):
    """The MIPS64 release 6 core of the board with its C program (DWARF 4 big-endian, DWARF 5
    little-endian) loaded by XQ.LoadProgramFile: the target's program file answers its ELF
    symbols as nm -S and readelf -s give them, its sections as readelf -SW lists them and every
    row of its line table as addr2line reads it, in the 64-bit values the tools print; the core
    runs the program loaded to a breakpoint by name, where the file's source is addr2line's; the
    enclosing function at each code label is the one gdb's info symbol names there."""

    def check_symbols(self, program, elf):
        labels = {name: (size, kind, index) for name, _, size, kind, index in readelf_labels(elf)}
        sections = readelf_sections(elf)
        listed = tool("mips-linux-gnu-nm", "-S", elf).splitlines()
        self.assertGreater(len(listed), 8)
        for line in listed:
            fields = line.split()
            name, value = fields[-1], int(fields[0], 16)
            with self.subTest(symbol=name):
                there = program.symbols_at_address(value)
                linkage = [s for s in there if s.name() == name and not typed(s)]
                self.assertEqual(len(linkage), 1, [str(s) for s in there])
                symbol = linkage[0]
                self.assertEqual(symbol.value(), value)
                size, kind, index = labels[name]
                self.assertEqual(symbol.kind(), FUNCTION if kind == "FUNC" else VARIABLE)
                self.assertEqual(size, int(fields[1], 16) if len(fields) == 4 else 0)
                self.assertLinkageSize(symbol, size, sections[index - 1])
        sized = nm_symbols(elf)
        self.assertEqual(sorted((s.name(), s.value(), s.size()) for s in program.global_symbols()),
                         sorted((name, value, size) for name, (_, value, size) in sized.items()))
        for name, (letter, start, size) in sized.items():
            if letter not in "Tt":
                continue
            for address in range(start, start + size, 4):
                self.assertEqual(program.symbol_at_address(address).name(), name, hex(address))

    def check_sections(self, program, elf):
        expected = readelf_sections(elf)
        self.assertEqual([(s.name(), s.virtual_address(), s.size(), s.alignment())
                          for s in program.sections()],
                         [(e["name"], e["address"], e["size"], max(e["align"], 1))
                          for e in expected])
        self.assertEqual(str(program.sections()), "[" + ", ".join(
            "Section(%-18s 0x%016x %-13s 0x%08x)" % (
                e["name"], e["address"],
                "Uninitialised" if e["type"] == "NOBITS" else "SymbolTable"
                if e["type"] == "SYMTAB" else "StringTable" if e["type"] == "STRTAB" else
                "DebugInfo" if e["name"].startswith(".debug_") else "Standard", e["size"])
            for e in expected) + "]")

    def check_lines(self, xq, program, elf):
        starts = sorted({address for address, _ in line_rows(elf)})
        self.assertGreater(len(starts), 20)
        # The views name no discriminator; addr2line adds its own after the line.
        answers = [line.split(" (discriminator")[0] for line in tool(
            "mips-linux-gnu-addr2line", "-e", elf, *["0x%x" % a for a in starts]).splitlines()]
        for address, answer in zip(starts, answers):
            source = program.source_at_address(address)
            self.assertEqual("%s:%d" % (source.filename(), source.line()), answer, hex(address))
            info = xq.SourceFileInfoAt(address)
            self.assertEqual("%s:%d" % (info[1], info[3]), answer, hex(address))

    def check_enclosing_functions(self, xq, elf):
        """FindEnclosingFunction at each code label nm lists names the label gdb's info symbol
        gives there: the functions' ELF symbols and the start-up code's labels of no ELF type
        (__start, c_done), which no debug information describes."""
        labels = [(int(fields[0], 16), fields[-1])
                  for fields in (line.split() for line in tool(
                      "mips-linux-gnu-nm", "-n", elf).splitlines())
                  if fields[-2] in "Tt"]
        self.assertIn("__start", [name for _, name in labels])
        answers = gdb_answers(elf, ["info symbol 0x%x" % address for address, _ in labels])
        for (address, name), answer in zip(labels, answers):
            self.assertEqual(answer, "%s in section .text" % name)
            self.assertEqual(xq.FindEnclosingFunction(address), name, hex(address))

    def test_a_64_bit_program_answers_as_the_tools_read_it(self):
        for endian in ("big", "little"):
            with self.subTest(endian=endian):
                elf = program64_elf("lines", endian)
                on_mips64_board(elf, endian, lambda xq: self.check_program(xq, elf))

    def check_program(self, xq, elf):
        self.assertEqual(xq.GetProgramFileName(), elf)
        program = xq.GetProgramFile()
        self.assertEqual(program.program_info().address, "64bit")
        self.assertEqual(program.entry_point(), readelf_entry(elf))
        self.check_sections(program, elf)
        self.check_symbols(program, elf)
        self.check_lines(xq, program, elf)
        self.check_enclosing_functions(xq, elf)
        stop = nm_symbols(elf)["lines_accumulate"][1]
        xq.WriteRegister("pc", readelf_entry(elf))
        made = xq.CreateBreakpoint(0, "lines_accumulate")
        self.assertEqual(xq.GetLastBreakpointError(made), "")
        xq.Run()
        self.assertTrue(halts(xq))
        self.assertEqual(xq.ReadRegister("pc"), stop)
        source = program.source_at_address(stop)
        self.assertEqual("%s:%d" % (source.filename(), source.line()),
                         tool("mips-linux-gnu-addr2line", "-e", elf,
                              "0x%x" % stop).strip())


if __name__ == "__main__":
    unittest.main()

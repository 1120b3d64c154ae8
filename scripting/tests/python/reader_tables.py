"""The tables of the program-file views over the reader-table fixtures (testing/
reader_table_fixtures), each built from a tool reading the same file and from the deliverable's
answers, row for row. A group's test compares the two tables of every fixture exactly; run as a
program, this file prints the rows that differ, counted per group and fixture.

Where the tools disagree, the tables follow one rule, named where the table is built:
- the source at the address of a row of the line table, statement or not, is the row that
  states the address's line in its sequence: its last statement row, or its last row where none
  there is a statement (gdb's answer; addr2line takes the last row whatever its is_stmt flag),
  with the file named as the line table names it, its directory joined to the unit's
  compilation directory; where the last row is of line 0, the last row before it of another
  line (gdb's answer, where addr2line says "?"), or no source where there is none;
- a function's range is that of its DW_AT_low_pc/DW_AT_high_pc, or from the lowest start to the
  highest end of its DW_AT_ranges entries that are not empty; its name is qualified by the
  namespaces and classes that enclose its declaration (gdb's name, not nm's linkage name);
- a global's c_declaration() is gdb's ptype without the members (typedefs resolved, as the
  declaration text resolves them; whatis keeps their names), with the declaration text's
  keywords: "struct" for a class, an enumeration without its underlying type;
- a declaration's file is named as the line table names it (joined and normalised as a source
  file is), for an entry of a .dwo file too, whose llvm-dwarfdump output gives only the index;
- a frame rule readelf prints "u" keeps the register's value, and the caller's stack pointer is
  the CFA (gdb's rules; SteppedFrames);
- a function symbol is named as gdb names it: the source name qualified by its classes and
  namespaces (nm -C's name without its parameters), the views' qualification being the names of
  the class and namespace scopes that enclose the symbol; an unnamed namespace is named
  "<unnamed>", the fixed name the views give it by their rule, where gdb says
  "(anonymous namespace)".

python3 reader_tables.py [group...] prints, for each group but the frames (which run on the
simulated board: reader_table_frames.py), the count of differing rows per fixture and the first
few of them (expected, then answered)."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

import XQscript
from program_environment import program_environment

MANIFEST = os.environ.get("XQ_READER_TABLE_FIXTURES_MANIFEST", "")
FUNCTION, VARIABLE, TYPEDEF = 7, 4, 8
NAMESPACE_SCOPE, CLASS_SCOPE = 2, 4
# The scopes whose names qualify the names declared in them.
QUALIFYING = {"DW_TAG_namespace", "DW_TAG_class_type", "DW_TAG_structure_type",
              "DW_TAG_union_type"}


def fixtures(board=False):
    """(name, path) of every reader-table fixture, or of the copies linked for the board."""
    with open(MANIFEST, encoding="utf-8") as manifest:
        every = [tuple(line.split()[:2]) for line in manifest if line.strip()]
    return [(name, path) for name, path in every if name.startswith("board_") == board]


def tool(*command):
    return subprocess.run(list(command), check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, text=True, env=program_environment()).stdout


class Entry:
    def __init__(self, where, offset, depth, tag, parent):
        self.where, self.offset, self.depth, self.tag, self.parent = where, offset, depth, tag, \
            parent
        self.attributes = {}
        # The address ranges of DW_AT_ranges or of a location list's entries, and the latter
        # with their expressions: (low, high, expression text).
        self.ranges = []
        self.locations = []


def parse_entries(text, where, addresses=None):
    """The entries of one llvm-dwarfdump-14 --debug-info output, by offset; `addresses` resolves
    the address indexes of a split unit (its skeleton's .debug_addr slice)."""
    entries = {}
    stack = []
    current = None
    for line in text.splitlines():
        found = re.match(r"^0x([0-9a-f]+):( +)(DW_TAG_\w+)", line)
        if found:
            depth = len(found.group(2))
            while stack and stack[-1].depth >= depth:
                stack.pop()
            current = Entry(where, int(found.group(1), 16), depth, found.group(3),
                            stack[-1] if stack else None)
            entries[current.offset] = current
            stack.append(current)
            continue
        if current is None:
            continue
        found = re.match(r"^\s+(DW_AT_\w+)\s+\((.*)$", line)
        if found:
            value = found.group(2)
            if addresses is not None:
                indexed = re.match(r"indexed \(([0-9a-f]+)\) address", value)
                if indexed:
                    value = "0x%x)" % addresses[int(indexed.group(1), 16)]
            current.attributes[found.group(1)] = value[:-1] if value.endswith(")") else value
            continue
        found = re.match(r"^\s+\[0x([0-9a-f]+), 0x([0-9a-f]+)\)(?:: (.*))?", line)
        if found:
            span = (int(found.group(1), 16), int(found.group(2), 16))
            current.ranges.append(span)
            if found.group(3) is not None:
                current.locations.append(span + (found.group(3),))
    # llvm-dwarfdump leaves a location's address index unresolved: the unit's slice of
    # .debug_addr (or the skeleton's, for a split unit) gives it.
    tables = None
    for entry in entries.values():
        indexed = re.match(r"^DW_OP_(?:GNU_addr_index|addrx) 0x([0-9a-f]+)$",
                           entry.attributes.get("DW_AT_location", ""))
        if not indexed:
            continue
        unit = entry
        while unit.parent is not None:
            unit = unit.parent
        table = addresses
        if table is None:
            tables = tables or debug_addr_tables(where)
            table = tables[int(unit.attributes["DW_AT_addr_base"], 16)]
        entry.attributes["DW_AT_location"] = "DW_OP_addr 0x%x" % table[int(indexed.group(1), 16)]
    return entries


def debug_addr_tables(elf):
    """The .debug_addr tables of the file: offset of each table's first address -> addresses."""
    tables = {}
    header = 0
    offset = None
    for line in tool("llvm-dwarfdump-14", "--debug-addr", elf).splitlines():
        found = re.match(r"^Address table header: length = 0x([0-9a-f]+), format = DWARF32", line)
        if found:
            offset = header + 8
            tables[offset] = []
            header += 4 + int(found.group(1), 16)
            continue
        found = re.match(r"^0x([0-9a-f]+)$", line.strip())
        if found and offset is not None:
            tables[offset].append(int(found.group(1), 16))
    return tables


def dwarf_units(elf, present_only=False):
    """Every unit's entries: those of the file and of the .dwo files its skeletons name; with
    present_only, a skeleton whose .dwo file is not there is left out, as gdb leaves it."""
    units = [parse_entries(tool("llvm-dwarfdump-14", "--debug-info", elf), elf)]
    tables = None
    for entry in list(units[0].values()):
        if entry.tag == "DW_TAG_skeleton_unit" and "DW_AT_dwo_name" in entry.attributes:
            if tables is None:
                tables = debug_addr_tables(elf)
            dwo = entry.attributes["DW_AT_dwo_name"].strip('"')
            if not os.path.isabs(dwo):
                dwo = os.path.join(entry.attributes["DW_AT_comp_dir"].strip('"'), dwo)
            if present_only and not os.path.exists(dwo):
                continue
            base = int(entry.attributes["DW_AT_addr_base"], 16)
            split_unit = parse_entries(tool("llvm-dwarfdump-14", "--debug-info", dwo), dwo,
                                       tables[base])
            # A split unit's files are those of its .debug_line.dwo, which llvm-dwarfdump
            # leaves as numbers in --debug-info.
            comp_dir = entry.attributes["DW_AT_comp_dir"].strip('"')
            files = line_programs(tool("llvm-dwarfdump-14", "--debug-line", dwo),
                                  {0: comp_dir})[1].get(0, {})
            for each in split_unit.values():
                # It prints the index in hex or in decimal, by the attribute's form.
                number = re.match(r"^(0x[0-9a-f]+|[0-9]+)$",
                                  each.attributes.get("DW_AT_decl_file", ""))
                if number:
                    each.attributes["DW_AT_decl_file"] = '"%s"' % files.get(
                        int(number.group(1), 0), "?")
            units.append(split_unit)
    return units


def referenced(entries, value):
    found = re.match(r"^0x([0-9a-f]+)", value)
    return entries.get(int(found.group(1), 16)) if found else None


def origin(entries, entry):
    """The entry that declares this one: through DW_AT_abstract_origin and DW_AT_specification."""
    seen = 0
    while seen < 8:
        link = entry.attributes.get("DW_AT_abstract_origin") or \
            entry.attributes.get("DW_AT_specification")
        target = referenced(entries, link) if link else None
        if target is None:
            return entry
        entry, seen = target, seen + 1
    return entry


def qualified_name(entries, entry):
    declaration = origin(entries, entry)
    name = declaration.attributes.get("DW_AT_name", "").strip('"')
    if not name:
        # An artificial function may have only its linkage name (clang's global constructors),
        # which gdb gives it.
        return entry.attributes.get("DW_AT_linkage_name", "").strip('"')
    parts = [name]
    parent = declaration.parent
    while parent is not None and parent.tag in QUALIFYING:
        parts.insert(0, parent.attributes.get("DW_AT_name", "<unnamed>").strip('"'))
        parent = parent.parent
    return "::".join(parts)


def pc_range(entry):
    """[low, high) of an entry: its low and high pc (high as an offset where the form is one,
    which llvm-dwarfdump prints below the low pc), or its non-empty ranges' hull."""
    if "DW_AT_low_pc" in entry.attributes and "DW_AT_high_pc" in entry.attributes:
        low = int(entry.attributes["DW_AT_low_pc"], 16)
        high = int(entry.attributes["DW_AT_high_pc"], 16)
        return low, (low + high if high < low else high)
    ranges = [(a, b) for a, b in entry.ranges if b > a]
    if ranges:
        return min(a for a, _ in ranges), max(b for _, b in ranges)
    return None


def dwarf_functions(elf):
    """(qualified name, low, high) of every function entry with code."""
    rows = set()
    for entries in dwarf_units(elf):
        for entry in entries.values():
            if entry.tag == "DW_TAG_subprogram":
                where = pc_range(entry)
                if where is not None:
                    rows.add((qualified_name(entries, entry), where[0], where[1]))
    return sorted(rows, key=lambda row: (row[1], row[0]))


def coordinates(entries, entry):
    """The file and line an entry is declared at: its own DW_AT_decl_file and DW_AT_decl_line,
    else those of the entry it completes (DW_AT_specification, DW_AT_abstract_origin), as gdb
    places a definition."""
    seen = 0
    while entry is not None and seen < 8:
        if "DW_AT_decl_line" in entry.attributes:
            path = entry.attributes.get("DW_AT_decl_file", '""').strip('"')
            return (os.path.normpath(path) if path else path,
                    int(entry.attributes["DW_AT_decl_line"], 0))
        link = entry.attributes.get("DW_AT_specification") or \
            entry.attributes.get("DW_AT_abstract_origin")
        entry, seen = (referenced(entries, link) if link else None), seen + 1
    return ("", 0)


def dwarf_coordinates(elf, present_only=False):
    """(qualified name, address, file, line) of every function with code and every variable at a
    fixed address (of the .dwo files there are, with present_only)."""
    rows = set()
    for entries in dwarf_units(elf, present_only):
        for entry in entries.values():
            if entry.tag == "DW_TAG_subprogram" and pc_range(entry) is not None:
                rows.add((qualified_name(entries, entry), pc_range(entry)[0], FUNCTION) +
                         coordinates(entries, entry))
            location = re.match(r"^DW_OP_addr 0x([0-9a-f]+)$",
                                entry.attributes.get("DW_AT_location", ""))
            if entry.tag == "DW_TAG_variable" and location:
                rows.add((qualified_name(entries, entry), int(location.group(1), 16), VARIABLE) +
                         coordinates(entries, entry))
    return sorted(rows, key=lambda row: (row[1], row[0]))


def dwarf_variables(elf):
    """(qualified name, address) of every variable entry at a fixed address (DW_OP_addr)."""
    rows = set()
    for entries in dwarf_units(elf):
        for entry in entries.values():
            location = entry.attributes.get("DW_AT_location", "")
            found = re.match(r"^DW_OP_addr 0x([0-9a-f]+)$", location)
            if entry.tag == "DW_TAG_variable" and found:
                rows.add((qualified_name(entries, entry), int(found.group(1), 16)))
    return sorted(rows, key=lambda row: (row[1], row[0]))


AGGREGATES = {"DW_TAG_structure_type", "DW_TAG_class_type", "DW_TAG_union_type"}


def declared_only_variables(elf):
    """The names of the fixed-address variables whose type, through its typedefs, qualifiers,
    pointers and arrays, is a structure its unit only declares (DW_AT_declaration), and that no
    type unit defines (DW_AT_signature)."""
    names = set()
    for entries in dwarf_units(elf):
        for entry in entries.values():
            if entry.tag != "DW_TAG_variable" or \
                    not re.match(r"^DW_OP_addr ", entry.attributes.get("DW_AT_location", "")):
                continue
            typed, seen = origin(entries, entry), 0
            while typed is not None and typed.tag not in AGGREGATES and seen < 16:
                link = typed.attributes.get("DW_AT_type")
                typed, seen = (referenced(entries, link) if link else None), seen + 1
            if typed is not None and typed.tag in AGGREGATES and \
                    typed.attributes.get("DW_AT_declaration") == "true" and \
                    "DW_AT_signature" not in typed.attributes:
                names.add(qualified_name(entries, entry))
    return names


def nm_rows(elf):
    """nm -S's symbols with a size, but assembler-local (.L) ones: (name, type letter, value,
    size)."""
    rows = []
    for line in tool("mips-linux-gnu-nm", "-S", elf).splitlines():
        fields = line.split()
        if len(fields) == 4 and not fields[3].startswith(".L"):
            rows.append((fields[3], fields[2], int(fields[0], 16), int(fields[1], 16)))
    return rows


def line_programs(text, directories):
    """From llvm-dwarfdump-14 --debug-line's text: the rows, a list per sequence (address, file
    path, line, is_stmt), and each table's files by number, a path being the table's directory
    and name joined to the compilation directory of the unit whose table it is (`directories`,
    by the table's offset)."""
    sequences, tables = [], {}
    sequence = []
    comp_dir = ""
    include = {}
    files = {}
    pending = None
    for line in text.splitlines():
        found = re.match(r"^debug_line\[0x([0-9a-f]+)\]", line)
        if found:
            comp_dir = directories.get(int(found.group(1), 16), "")
            include, files = {0: comp_dir}, {}
            tables[int(found.group(1), 16)] = files
            continue
        found = re.match(r"^include_directories\[\s*(\d+)\] = \"(.*)\"$", line)
        if found:
            include[int(found.group(1))] = found.group(2)
            continue
        found = re.match(r"^file_names\[\s*(\d+)\]:", line)
        if found:
            pending = [int(found.group(1)), None]
            continue
        found = re.match(r"^\s+name: \"(.*)\"$", line)
        if found and pending is not None:
            pending[1] = found.group(1)
            continue
        found = re.match(r"^\s+dir_index: (\d+)$", line)
        if found and pending is not None:
            directory = include.get(int(found.group(1)), "")
            if not os.path.isabs(directory):
                directory = os.path.join(comp_dir, directory)
            files[pending[0]] = os.path.normpath(os.path.join(directory, pending[1]))
            pending = None
            continue
        found = re.match(r"^0x([0-9a-f]{16})\s+(\d+)\s+\d+\s+(\d+)\s+\d+\s+\d+\s*(.*)$", line)
        if found:
            flags = found.group(4).split()
            if "end_sequence" in flags:
                sequences.append(sequence)
                sequence = []
            else:
                sequence.append((int(found.group(1), 16), files.get(int(found.group(3)), "?"),
                                 int(found.group(2)), "is_stmt" in flags))
    return sequences, tables


def line_tables(elf):
    """The rows of the file's line tables, a list per sequence (line_programs)."""
    directories = {}
    for entry in dwarf_units(elf)[0].values():
        if "DW_AT_stmt_list" in entry.attributes:
            directories[int(entry.attributes["DW_AT_stmt_list"], 16)] = \
                entry.attributes.get("DW_AT_comp_dir", '""').strip('"')
    return line_programs(tool("llvm-dwarfdump-14", "--debug-line", elf), directories)[0]


def gdb_answers(elf, commands):
    """gdb-multiarch's output for each command over the file, without a target, in order;
    gdb's refusal where it refuses."""
    command = ["gdb-multiarch", "-nx", "-batch"]
    for each in commands:
        command += ["-ex", "echo @@\\n", "-ex", each]
    done = subprocess.run(command + [elf], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, env=program_environment())
    return [chunk.strip() for chunk in done.stdout.split("@@\n")[1:]]


def answer(call, *args):
    """The view's answer, or the text of its error."""
    try:
        return call(*args)
    except XQscript.ProgramFileError as error:
        return "error: " + str(error).strip("'\"")


def view_name(symbol):
    """The symbol's name qualified by the classes and namespaces that its enclosing scopes are,
    as the views give them (the name of a scope is its symbol's)."""
    parts = [symbol.name()]
    scope = answer(symbol.enclosing_scope)
    while not isinstance(scope, str) and scope.kind() in (NAMESPACE_SCOPE, CLASS_SCOPE):
        parts.insert(0, scope.symbol().name())
        scope = answer(scope.enclosing_scope)
    return "::".join(parts)


def triple(symbol):
    return (symbol.mangled_name(), symbol.value(), symbol.size())


# Each table: (expected rows, answered rows) of one fixture; row i of one is row i of the other.

def table_nm_symbols(program, elf):
    """Each symbol nm -S lists with a size, as symbols_at_address answers at its value: the same
    name (the linkage name), value and size among the symbols there."""
    expected, answered = [], []
    for name, _, value, size in nm_rows(elf):
        expected.append((name, value, size))
        there = answer(program.symbols_at_address, value)
        rows = [triple(s) for s in there] if not isinstance(there, str) else [there]
        answered.append((name, value, size) if (name, value, size) in rows else
                        (rows[0] if rows else "none"))
    return expected, answered


def source_name(demangled):
    """A demangled name without its parameters and qualifiers: the name gdb gives a function."""
    depth = 0
    for index in range(len(demangled) - 1, -1, -1):
        depth += {")": 1, "(": -1}.get(demangled[index], 0)
        if demangled[index] == "(" and depth == 0:
            return demangled[:index]
    return demangled


def table_function_addresses(program, elf):
    """At every instruction of every function nm lists, symbol_at_address names that function
    by its source name: nm -C's name without its parameters (the copies of one constructor,
    C1 and C2 at one address, share it; a function the debug information gives no linkage name
    has none but that)."""
    demangled = {}
    for line in tool("mips-linux-gnu-nm", "-S", "-C", elf).splitlines():
        fields = line.split(None, 3)
        if len(fields) == 4:
            demangled[(int(fields[0], 16), int(fields[1], 16))] = source_name(fields[3])
    expected, answered = [], []
    named = {}
    for _, letter, value, size in nm_rows(elf):
        if letter in "Tt":
            for address in range(value, value + size, 4):
                named[address] = demangled[(value, size)]
    for address in sorted(named):
        expected.append((address, named[address]))
        symbol = answer(program.symbol_at_address, address)
        answered.append((address, symbol if isinstance(symbol, str) else view_name(symbol)))
    return expected, answered


def table_stripped_function_addresses(program, elf):
    """At every instruction of every function nm lists, symbol_at_address on a copy without
    debug information (objcopy --strip-debug) names a function symbol that covers it, by its
    linkage name, as nm and addr2line do: never a label without a size at the same address
    (_ftext at the start of .text), which the ELF symbols list first."""
    del program
    covering = {}
    for name, letter, value, size in nm_rows(elf):
        if letter in "Tt":
            for address in range(value, value + size, 4):
                covering.setdefault(address, []).append(name)
    expected, answered = [], []
    with tempfile.TemporaryDirectory() as directory:
        stripped = os.path.join(directory, os.path.basename(elf))
        tool("mips-linux-gnu-objcopy", "--strip-debug", elf, stripped)
        bare = XQscript.load_program(stripped)
        for address in sorted(covering):
            expected.append((address, covering[address][0]))
            symbol = answer(bare.symbol_at_address, address)
            name = symbol if isinstance(symbol, str) else symbol.mangled_name()
            answered.append((address, covering[address][0] if name in covering[address]
                             else name))
    return expected, answered


def named_symbols(program, name, kind):
    simple = name.split("::")[-1]
    found = answer(program.lookup_name_in_all_scopes, simple)
    if isinstance(found, str):
        return []
    return [pair.symbol() for pair in found if pair.symbol().kind() == kind]


def table_dwarf_addresses(program, elf):
    """Every function and fixed-address variable of the debug information, by its qualified name
    at its address (DW_AT_low_pc, DW_OP_addr): the symbol the name look-up finds there and its
    name."""
    expected, answered = [], []
    wanted = [(name, low, FUNCTION) for name, low, _ in dwarf_functions(elf)] + \
        [(name, address, VARIABLE) for name, address in dwarf_variables(elf)]
    for name, address, kind in wanted:
        expected.append((name, address))
        symbols = [s for s in named_symbols(program, name, kind) if answer(s.value) == address]
        names = [view_name(s) for s in symbols]
        answered.append((name if name in names else (names[0] if names else "none"), address))
    return expected, answered


def table_declarations_found(program, elf):
    """Each function's name, as lookup_name_in_all_scopes answers it: its definitions only, never
    a declaration without code (gdb finds none), though every unit that uses the class or
    namespace declares the function in its own copy. A declaration is a typedef of the type a
    function of that name has."""
    expected, answered = [], []
    for simple in sorted({name.split("::")[-1] for name, _, _ in dwarf_functions(elf)}):
        expected.append((simple, []))
        found = answer(program.lookup_name_in_all_scopes, simple)
        symbols = [] if isinstance(found, str) else [pair.symbol() for pair in found]
        function_types = {answer(s.type).kind() for s in symbols if s.kind() == FUNCTION
                          and not isinstance(answer(s.type), str)}
        declarations = [view_name(s) for s in symbols if s.kind() == TYPEDEF and
                        not isinstance(answer(s.type), str) and s.type().kind() in function_types]
        answered.append((simple, declarations))
    return expected, answered


def table_scopes(program, elf):
    """Each function entry's range, as the scope of the function the name look-up finds at its
    first address answers: the scope's name and [start, end)."""
    expected, answered = [], []
    for name, low, high in dwarf_functions(elf):
        expected.append((name, low, high))
        scopes = [answer(s.scope) for s in named_symbols(program, name, FUNCTION)
                  if answer(s.value) == low]
        scopes = [s for s in scopes if not isinstance(s, str)]
        rows = [(view_name(s.symbol()), s.start_address(), s.end_address()) for s in scopes]
        answered.append((name, low, high) if (name, low, high) in rows else
                        (rows[0] if rows else ("none", low, 0)))
    return expected, answered


# The kinds of the scopes that gdb's blocks are: functions, inlined copies among them, and
# lexical blocks.
FUNCTION_SCOPE, BLOCK_SCOPE = 5, 6
# gdb's block at each address: the block block_for_pc answers and those that enclose it up to
# the function's, each as "start end". gdb sign-extends a 32-bit program's addresses (kseg0
# 0x80010000 is its 0xffffffff80010000); the file's addresses are those of the given width.
GDB_BLOCKS = """
import gdb
def blocks(low, high, width):
    mask = (1 << width) - 1
    for address in range(low, high, 4):
        pc = address | ~mask & (1 << 64) - 1 if address >> (width - 1) & 1 else address
        block = gdb.block_for_pc(pc)
        chain = []
        while block is not None and not block.is_static and not block.is_global:
            chain.append("%x %x" % (block.start & mask, block.end & mask))
            block = block.superblock
        print("@ %x %s" % (address, " ".join(chain)))
"""


def gdb_blocks(elf, spans, width):
    """gdb-multiarch's blocks at every 4-byte address of each [low, high) of a program of
    `width`-bit addresses: address -> the (start, end) of the block gdb.block_for_pc answers and
    of each block enclosing it up to the function's."""
    with tempfile.NamedTemporaryFile("w", suffix=".py") as script:
        script.write(GDB_BLOCKS)
        script.flush()
        command = ["gdb-multiarch", "-nx", "-batch", "-ex", "source " + script.name]
        for low, high in spans:
            command += ["-ex", "python blocks(%d, %d, %d)" % (low, high, width)]
        text = tool(*(command + [elf]))
    found = {}
    for line in text.splitlines():
        if line.startswith("@ "):
            words = [int(word, 16) for word in line.split()[1:]]
            found[words[0]] = tuple(zip(words[1::2], words[2::2]))
    return found


def blocks_outside_parents(elf):
    """The lexical blocks within an inlined copy whose range llvm-dwarfdump-14 reads outside that
    of the nearest entry above them with one: (whether that range is empty, the block's
    offset)."""
    found = []
    for entries in dwarf_units(elf):
        for entry in entries.values():
            where = pc_range(entry) if entry.tag == "DW_TAG_lexical_block" else None
            if where is None or where[0] >= where[1]:
                continue
            parent, inlined = entry.parent, False
            while parent is not None and pc_range(parent) is None:
                parent = parent.parent
            above = parent
            while above is not None:
                inlined = inlined or above.tag == "DW_TAG_inlined_subroutine"
                above = above.parent
            if parent is None or not inlined:
                continue
            low, high = pc_range(parent)
            if not low <= where[0] < where[1] <= high:
                found.append((low >= high, entry.offset))
    return found


def table_blocks(program, elf):
    """At every instruction of every function, the scopes that hold the address as the source
    there answers them (source_at_address(...).scope() and the scopes enclosing it, the
    functions, inlined copies and blocks among them, each [start, end)), as gdb's blocks there
    (gdb.block_for_pc and its superblocks; gdb clips a block to its parent, so that one lying
    outside its parent answers none of its addresses); and the function scope that
    scope_at_address answers holds the address."""
    shapes = {empty for empty, _ in blocks_outside_parents(elf)}
    if shapes != {False, True}:
        raise AssertionError("%s has no lexical block outside %s" % (
            elf, " nor ".join(sorted({False: "an inlined copy's code",
                                      True: "a copy without code"}[e]
                                     for e in {False, True} - shapes))))
    spans = [(low, high) for _, low, high in dwarf_functions(elf)]
    width = 64 if program.program_info().address.startswith("64") else 32
    blocks = gdb_blocks(elf, spans, width)
    expected, answered = [], []
    for low, high in spans:
        for address in range(low, high, 4):
            expected.append((address, blocks.get(address, "no gdb block"), "holds"))
            source = answer(program.source_at_address, address)
            chain = []
            scope = source if isinstance(source, str) else answer(source.scope)
            while not isinstance(scope, str):
                if scope.kind() in (FUNCTION_SCOPE, BLOCK_SCOPE):
                    chain.append((scope.start_address(), scope.end_address()))
                scope = answer(scope.enclosing_scope)
            function = answer(program.scope_at_address, address)
            if isinstance(function, str):
                holds = function
            elif function.start_address() <= address < function.end_address():
                holds = "holds"
            else:
                holds = "%s [0x%x, 0x%x)" % (function.symbol().name(), function.start_address(),
                                             function.end_address())
            answered.append((address, tuple(chain) if chain else source, holds))
    return expected, answered


def stating_row(rows):
    """Of the rows of one address, in the program's order, as (file, line, is_stmt, ...): the
    one that states the address's line, its last statement row, or its last row where none is a
    statement."""
    return ([row for row in rows if row[2]] or rows)[-1]


def last_rows(sequence):
    """The address of every row of a sequence, statement or not, each with the file and line of
    the last row at the address, whatever its is_stmt flag (which addr2line names), the row that
    holds the address (the last row at or before it whose line is not 0, as (file, line, its
    address), or None where there is none), and the file and line of the row of a line other
    than 0 that states the address's line (stating_row), or None where there is none."""
    last, held, at = {}, {}, {}
    holder = None
    for address, path, line, is_stmt in sequence:
        last[address] = (path, line)
        if line != 0:
            holder = (path, line, address)
            at.setdefault(address, []).append((path, line, is_stmt))
        held[address] = holder
    return {address: (last[address], held[address],
                      stating_row(at[address])[:2] if address in at else None)
            for address in last}


def address_rows(elf):
    """Each address where a row of the file's line tables starts: the (file, line) of its last row
    and of the row that states its line (last_rows), the latter None where every row there is of
    line 0."""
    rows = {}
    for sequence in line_tables(elf):
        for address, (last, _, stating) in last_rows(sequence).items():
            rows[address] = (last, stating)
    return rows


def no_source(program, address):
    width = 16 if program.program_info().address.startswith("64") else 8
    return "error: No source for address 0x%0*x" % (width, address)


def check_line_zero_rule(elf, rows):
    """gdb's info line at each address whose last row is of line 0 names the row that holds it
    (its line, file and start), or no line where none does."""
    zero = sorted(address for address, ((_, line), _, _) in rows.items() if line == 0)
    for address, text in zip(zero, gdb_answers(elf, ["info line *0x%x" % a for a in zero])):
        holder = rows[address][1]
        found = re.match(r'^Line (\d+) of "(.*)" starts at address 0x([0-9a-f]+) ', text)
        said = (found.group(2), int(found.group(1)), int(found.group(3), 16)) if found else None
        wanted = (os.path.basename(holder[0]), holder[1], holder[2]) if holder else None
        if said != wanted and not (holder is None and text.startswith("No line number")):
            raise AssertionError("gdb answers %r at 0x%x where the row that holds it is %s" %
                                 (text, address, holder))


def check_statement_rule(elf, rows):
    """gdb's info line at each address whose last row is of a line other than 0 and is not the
    row that states its line names the stating row's line and file."""
    restated = sorted(address for address, ((_, line), _, stating) in rows.items()
                      if line != 0 and stating != rows[address][0])
    for address, text in zip(restated, gdb_answers(elf, ["info line *0x%x" % a for a in restated])):
        found = re.match(r'^Line (\d+) of "(.*)" (?:starts at|is at) address ', text)
        said = (found.group(2), int(found.group(1))) if found else None
        stating = rows[address][2]
        if said != (os.path.basename(stating[0]), stating[1]):
            raise AssertionError("gdb answers %r at 0x%x where the row that states its line is "
                                 "%s" % (text, address, stating))


def table_lines(program, elf):
    """Each address of a row of the line table, statement or not, as source_at_address answers:
    the file and line of the row that states the address's line in its sequence (its last
    statement row, else its last row), starting there. addr2line is checked first to name the
    last row, so that the rows are read as the tools read them.

    Where that last row is of line 0 (code the compiler gives no line, which addr2line writes
    "?"), the look-up keeps no such row: the address answers the row that holds it, the last of
    a line other than 0 before it in its sequence, with that row's start, or no source where the
    sequence has none (the look-up refuses the address). That is gdb's answer too (info line,
    checked at each such address): the code belongs to the line the user reads before it."""
    rows = {}
    for sequence in line_tables(elf):
        rows.update(last_rows(sequence))
    lines = tool("mips-linux-gnu-addr2line", "-e", elf, *["0x%x" % a for a in sorted(rows)])
    for address, text in zip(sorted(rows), lines.splitlines()):
        name, _, number = text.split(" (discriminator")[0].rpartition(":")
        last = rows[address][0]
        if (name, number) != (last[0], str(last[1] or "?")):
            raise AssertionError("addr2line answers %s at 0x%x where the line table's last row "
                                 "is %s" % (text, address, last))
    check_line_zero_rule(elf, rows)
    check_statement_rule(elf, rows)
    expected, answered = [], []
    for address in sorted(rows):
        (_, line), holder, stating = rows[address]
        if line != 0:
            expected.append((address,) + stating + (address,))
        elif holder is not None:
            expected.append((address,) + holder)
        else:
            expected.append((address, no_source(program, address), 0, 0))
        source = answer(program.source_at_address, address)
        if isinstance(source, str):
            answered.append((address, source, 0, 0))
        else:
            answered.append((address, source.filename(), source.line(), source.start_address()))
    return expected, answered


def table_coordinates(program, elf):
    """Each function's and fixed-address variable's declaration_coordinates(), as the
    debug information places it (dwarf_coordinates)."""
    expected, answered = [], []
    for name, address, kind, path, line in dwarf_coordinates(elf):
        expected.append((name, address, path, line))
        symbols = [s for s in named_symbols(program, name, kind) if answer(s.value) == address]
        if not symbols:
            answered.append((name, address, "none", 0))
            continue
        found = answer(symbols[0].declaration_coordinates)
        answered.append((name, address) + ((found, 0) if isinstance(found, str) else
                                           (found.filename, found.line)))
    return expected, answered


def ptype_header(text):
    """gdb's ptype answer without the members between its braces: the type's declaration with
    typedefs resolved. The words follow the declaration-text rule the views follow: a class is
    written "struct", and an enumeration without its underlying type (gdb's " : unsigned int"),
    which that rule never writes; the tag keeps gdb's qualified name."""
    found = re.match(r"^(.*?) \{.*\}(.*)$", text, re.DOTALL)
    if found:
        text = found.group(1) + found.group(2)
    text = re.sub(r"^((?:const |volatile )*)class ", r"\1struct ", text)
    return re.sub(r"^((?:const |volatile )*enum \S+) : [^*\[&]*?(?= [*\[&]|$)", r"\1", text)


def table_declarations(program, elf):
    """Each fixed-address variable's type text, as gdb's ptype header prints it (ptype_header),
    against the type's c_declaration(): that text resolves typedefs, so gdb's whatis, which keeps
    their names, is not its rule. A structure the variable's unit only declares is written
    "undefined struct" by the declaration-text rule, which has no members to find (clang
    describes a class fully only in the unit that defines its key function); gdb completes it
    from the definition elsewhere."""
    variables = dwarf_variables(elf)
    declared_only = declared_only_variables(elf)
    names = sorted({name for name, _ in variables})
    outputs = gdb_answers(elf, ["ptype '%s'" % name if "(" not in name else "ptype %s" % name
                                for name in names])
    expected, answered = [], []
    for name, text in zip(names, outputs):
        if not text.startswith("type = "):
            continue
        header = ptype_header(text[len("type = "):])
        if name in declared_only:
            header = re.sub(r"\b(struct|union) ", r"undefined \1 ", header, count=1)
        expected.append((name, header))
        symbols = named_symbols(program, name, VARIABLE)
        addresses = {address for n, address in variables if n == name}
        symbols = [s for s in symbols if answer(s.value) in addresses]
        if not symbols:
            answered.append((name, "none"))
            continue
        kind = answer(symbols[0].type)
        answered.append((name, kind if isinstance(kind, str) else kind.c_declaration()))
    return expected, answered


def readelf_frames(elf):
    """readelf --debug-dump=frames-interp's FDEs of .eh_frame and .debug_frame: (low, high,
    columns, rows), each row (address, CFA rule, the rule of each column), columns numbered as
    DWARF numbers them (ra is 31). An FDE without instructions of its own, which readelf prints
    without rows, has its CIE's."""
    fdes = []
    cies = {}
    rows = columns = None
    section = ""
    for line in tool("readelf", "--debug-dump=frames-interp", elf).splitlines():
        found = re.match(r"^Contents of the (\S+) section:", line)
        if found:
            section = found.group(1)
            continue
        found = re.match(r"^([0-9a-f]+) [0-9a-f]+ [0-9a-f]+ FDE cie=([0-9a-f]+) "
                         r"pc=([0-9a-f]+)\.\.([0-9a-f]+)", line)
        if found:
            low = int(found.group(3), 16)
            rows, columns = [], []
            fdes.append((low, int(found.group(4), 16), columns, rows,
                         cies.get((section, found.group(2)))))
            continue
        found = re.match(r"^([0-9a-f]+) [0-9a-f]+ [0-9a-f]+ CIE ", line)
        if found:
            rows, columns = [], []
            cies[(section, found.group(1))] = (columns, rows)
            continue
        found = re.match(r"^\s+LOC\s+CFA\s*(.*)$", line)
        if found and columns is not None:
            columns += [31 if name == "ra" else int(name[1:]) for name in found.group(1).split()]
            continue
        found = re.match(r"^([0-9a-f]+) (\S+)\s*(.*)$", line)
        if found and rows is not None:
            rows.append((int(found.group(1), 16), found.group(2), found.group(3).split()))
    every = []
    for low, high, columns, rows, cie in fdes:
        if not rows and cie is not None and cie[1]:
            columns, rows = cie[0], [(low,) + cie[1][-1][1:]]
        every.append((low, high, columns, rows))
    return every


# The stack pointer the program starts with on the board, and the callee-saved registers whose
# rules the frame rows give (s0 to s7, gp, s8).
STACK_TOP = 0x80080000
SAVED = [16, 17, 18, 19, 20, 21, 22, 23, 28, 30]
# Enough single steps to run each fixture's main to its end.
STEP_LIMIT = 4000


def extend(value):
    """A kseg0 address as the board's 64-bit thread gives it, sign-extended."""
    return value | 0xFFFFFFFF00000000 if value & 0x80000000 else value


class SteppedFrames:
    """The program run on the board's core one instruction at a time from its entry; at the
    first visit of each instruction an FDE covers, the caller's frame as the rules of readelf's
    row there give it over the core's registers and memory, and as the unwinder reads it
    (frame 1): its pc, its stack pointer (the CFA) and each callee-saved register a rule names.
    A column readelf prints "u" keeps its value (gdb's rule for what the code has not yet saved,
    where DWARF's default would leave it undefined); cN is the word at CFA+N, rN another
    register. A return address of 0 ends the chain: the entry's caller is no frame."""

    def __init__(self, xq, wide, big):
        self.xq, self.wide, self.big = xq, wide, big
        self.width = 8 if wide else 4

    def masked(self, value):
        return value if self.wide else value & 0xFFFFFFFF

    def register(self, number):
        return self.masked(self.xq.ReadRegister("r%d" % number))

    def word(self, address):
        words = self.xq.ReadMemoryBlock(extend(address), self.width // 4, 4)
        if not self.wide:
            return words[0]
        return (words[0] << 32 | words[1]) if self.big else (words[1] << 32 | words[0])

    def expected(self, cfa_rule, columns, rules):
        found = re.match(r"^r(\d+)\+(-?\d+)$", cfa_rule)
        if not found:
            return None
        cfa = self.masked(self.register(int(found.group(1))) + int(found.group(2)))
        values = {}
        for column, rule in zip(columns, rules):
            if rule == "u":
                values[column] = self.register(column)
            elif re.match(r"^c[+-]\d+$", rule):
                values[column] = self.masked(self.word(cfa + int(rule[1:])))
            elif re.match(r"^r\d+$", rule):
                values[column] = self.register(int(rule[1:]))
            else:
                return None
        caller_pc = values.pop(31, self.register(31))
        if caller_pc == 0:
            return ("no caller frame", 0, ())
        return (caller_pc, cfa, tuple(sorted((c, v) for c, v in values.items() if c in SAVED)))

    def answered(self, columns):
        """The caller's frame as the unwinder reads it: the first frame whose pc is not frame
        0's, past the frames of the calls inlined there, which share frame 0's pc and stack."""
        xq = self.xq
        count = xq.FrameCount()
        pc = self.masked(xq.ReadRegister("pc"))
        level = 1
        while level < count:
            xq.FrameSetCurrent(level)
            moved = self.masked(xq.ReadRegister("pc")) != pc
            xq.FrameSetCurrent(0)
            if moved:
                break
            level += 1
        if level >= count:
            return ("no caller frame", 0, ())
        xq.FrameSetCurrent(level)
        try:
            saved = tuple(sorted((c, self.masked(xq.ReadRegister("r%d" % c, True)))
                                 for c in columns if c in SAVED))
            return (self.masked(xq.ReadRegister("pc")), self.masked(xq.ReadRegister("sp")), saved)
        finally:
            xq.FrameSetCurrent(0)

    def rows(self, elf, entry, chosen):
        """The rows of the instructions `chosen` takes, from the entry until the program comes
        to the loop that ends it (a branch to itself)."""
        fdes = readelf_frames(elf)
        xq = self.xq
        xq.WriteRegister("pc", extend(entry))
        xq.WriteRegister("sp", extend(STACK_TOP))
        xq.WriteRegister("ra", 0)
        seen = set()
        expected, answered = [], []
        last = None
        for _ in range(STEP_LIMIT):
            pc = self.masked(xq.ReadRegister("pc"))
            if pc == last:
                break
            last = pc
            if pc not in seen and chosen(pc):
                seen.add(pc)
                for low, high, columns, rows in fdes:
                    if self.masked(extend(low)) <= pc < self.masked(extend(high)):
                        row = [r for r in rows if self.masked(extend(r[0])) <= pc][-1]
                        wanted = self.expected(row[1], columns, row[2])
                        if wanted is not None:
                            expected.append((pc,) + wanted)
                            answered.append((pc,) + self.answered(columns))
            if not xq.Step():
                break
        return expected, answered


def split(name):
    return "_split" in name


def c_program(name):
    return "cxx" not in name and not split(name)


def cxx_program(name):
    return "cxx" in name and not split(name)


# Each group: its tables and the fixtures it reads. The groups part the fixtures where the
# faults of the readers part them, so that a group that matches the tools can be a test of its
# own while the others wait for their mends.
GROUPS = {
    # The blocks fixtures lie in kseg0, whose 32-bit values nm writes sign-extended, as it does
    # those of the board's copies.
    "symbols_elf": ([table_nm_symbols, table_stripped_function_addresses],
                    lambda name: not name.startswith("blocks_")),
    "symbols_c": ([table_function_addresses, table_dwarf_addresses], c_program),
    "symbols_cxx": ([table_function_addresses, table_dwarf_addresses, table_declarations_found],
                    cxx_program),
    "scopes_c": ([table_scopes], c_program),
    "scopes_cxx": ([table_scopes], cxx_program),
    "blocks": ([table_blocks], lambda name: name.startswith("blocks_")),
    "lines_O0": ([table_lines], lambda name: "_O0" in name and not split(name)),
    "lines_O2": ([table_lines], lambda name: "_O2" in name),
    "declarations": ([table_declarations, table_coordinates], lambda name: not split(name)),
    "split": ([table_function_addresses, table_dwarf_addresses, table_scopes, table_lines,
               table_declarations, table_coordinates], split),
}


def differences(expected, answered):
    return [(e, a) for e, a in zip(expected, answered) if e != a]


def hexed(row):
    return tuple("0x%x" % v if isinstance(v, int) and v > 0xffff else v for v in row) \
        if isinstance(row, tuple) else row


class GroupTest(unittest.TestCase):
    """A group's tables over every fixture: each exactly the tool's."""
    group = None
    maxDiff = None

    def test_tables_are_the_tools(self):
        if self.group is None:
            return
        tables, chosen = GROUPS[self.group]
        for name, path in fixtures():
            if not chosen(name):
                continue
            program = XQscript.load_program(path)
            for table in tables:
                with self.subTest(fixture=name, table=table.__name__):
                    expected, answered = table(program, path)
                    self.assertNotEqual(expected, [])
                    self.assertEqual(len(expected), len(answered))
                    self.assertEqual([(hexed(e), hexed(a)) for e, a in
                                      differences(expected, answered)], [])


def report(groups):
    for group in groups:
        tables, chosen = GROUPS[group]
        for name, path in fixtures():
            if not chosen(name):
                continue
            program = XQscript.load_program(path)
            for table in tables:
                expected, answered = table(program, path)
                wrong = differences(expected, answered)
                print("%-12s %-24s %-26s %5d of %5d" % (group, name, table.__name__, len(wrong),
                                                        len(expected)))
                for e, a in wrong[:3]:
                    print("    expected %s\n    answered %s" % (hexed(e), hexed(a)))


if __name__ == "__main__":
    report(sys.argv[1:] or list(GROUPS))

"""A -gsplit-dwarf program (DWARF 5 skeletons in the program, the units in .dwo files beside it)
from python3, at -O0 and at -O2, against the tools reading the same files:
- every function and global that the .dwo files declare is the program's symbol with gdb-multiarch's
  ptype as its type text, the declaration coordinates of its entry in the .dwo file
  (llvm-dwarfdump-14) and nm -S's value and size; a name that neither gdb nor nm knows (a
  function that -O2 inlined everywhere) is no global symbol;
- every address of an is_stmt row of the program's line table (llvm-dwarfdump-14) is at the file
  and line of the last row at the address, llvm-symbolizer-14's answer, and at -O0 addr2line's
  (binutils' addr2line reads no line of the -O2 program);
- gdb-multiarch, given the ELF file alone, reads the .dwo files too: each global variable is
  declared as its ptype, and gdb's info line starts each function's line at its address, at -O0
  at the line the program gives there;
- with one .dwo file gone, its skeleton gives the warning that names the file, and the other
  unit loads whole, as the tools read what is left."""
import glob
import os
import re
import shutil
import struct
import tempfile
import unittest

import XQscript
import reader_tables
from program_file_views_test import (FUNCTION, VARIABLE, addr2line, dwarfdump_variables,
                                     gdb_answers, nm_symbols, pointer_qualifiers_as_c,
                                     ptype_head, tool)

MISSING_WARNING = ("Warning: split DWARF unit file not found - there will be no debugging "
                   "information available for this source file .debug_info[0x%08x] %s")


def split_fixtures():
    with open(os.environ["XQ_SPLIT_FIXTURES_MANIFEST"], encoding="utf-8") as manifest:
        return dict(line.split()[:2] for line in manifest if line.strip())


def dwo_globals(elf):
    """The names of the functions and globals that the .dwo files beside the program declare, as
    llvm-dwarfdump reads each file."""
    return sorted({entry["name"] for dwo in glob.glob(elf + "-*.dwo")
                   for entry in dwarfdump_variables(dwo) if entry["function"] is None})


def dwo_typedefs(elf):
    """The names of the typedefs of the .dwo files beside the program."""
    names = set()
    for dwo in glob.glob(elf + "-*.dwo"):
        text = tool("llvm-dwarfdump-14", "--debug-info", dwo)
        for block in re.split(r"\n(?=0x[0-9a-f]+:)", text):
            if "DW_TAG_typedef" in block.split("\n")[0]:
                found = re.search(r'DW_AT_name\s+\("([^"]+)"\)', block)
                if found:
                    names.add(found.group(1))
    return sorted(names)


def source_line(program, address):
    """(file base name, line) of the source at the address."""
    source = program.source_at_address(address)
    return os.path.basename(source.filename()), source.line()


def described(program, names):
    """name -> (type text, declaration coordinates, value, size) of each name's one global."""
    by_name = {}
    for symbol in program.global_symbols():
        by_name.setdefault(symbol.name(), []).append(symbol)
    answers = {}
    for n in names:
        found = by_name.get(n, [])
        if len(found) != 1:
            answers[n] = len(found)
            continue
        coordinates = found[0].declaration_coordinates()
        answers[n] = (found[0].type().c_declaration(), coordinates.filename, coordinates.line,
                      found[0].value(), found[0].size())
    return answers


def declared_type(gdb_text, resolved):
    """gdb's ptype of a function or global as the declaration text writes the type, by the rules
    the declarations follow on purpose: a prototype without parameters is "()" where gdb writes
    "(void)"; a pointer's qualifiers follow its star ("*const"); and typedefs are resolved at
    every level, where gdb's ptype keeps a parameter's typedef name (`resolved` maps each such
    name to gdb's ptype of it)."""
    text = pointer_qualifiers_as_c(ptype_head(gdb_text)).replace("(void)", "()")
    for name, whole in resolved.items():
        text = re.sub(r"\b%s\b" % re.escape(name), whole, text)
    return text


def tools_described(elf, names, present_only=False):
    """name -> (type text, declaration coordinates, value, size) of each name as the tools read
    the program: gdb's ptype (declared_type), the coordinates of the .dwo file's entry with code
    or an address, and nm -S's value and size; 0 for a name neither gdb nor nm knows."""
    typedefs = dwo_typedefs(elf)
    resolved = {name: pointer_qualifiers_as_c(ptype_head(answer)) for name, answer in
                zip(typedefs, gdb_answers(elf, ["ptype %s" % n for n in typedefs]))}
    types = dict(zip(names, gdb_answers(elf, ["ptype '%s'" % n for n in names])))
    coordinates = {row[0]: row[3:] for row in reader_tables.dwarf_coordinates(elf, present_only)}
    nm = nm_symbols(elf)
    answers = {}
    for n in names:
        if n not in nm and "type = " not in types[n]:
            answers[n] = 0
            continue
        path, line = coordinates[n]
        answers[n] = (declared_type(types[n], resolved), path, line, nm[n][1], nm[n][2])
    return answers


def symbolizer_lines(elf, addresses):
    """llvm-symbolizer-14's (file, line) of each address, inlined calls not followed: the line
    table's row there."""
    blocks = tool("llvm-symbolizer-14", "--no-inlines", "--obj=" + elf,
                  *["0x%x" % a for a in addresses]).strip().split("\n\n")
    answers = []
    for block in blocks:
        where = block.splitlines()[1]
        path, line, _ = where.rsplit(":", 2)
        answers.append((path, int(line)))
    return answers


class ProgramFileSplitUnitsTest(unittest.TestCase):
    maxDiff = None

    def test_split_units_are_read_from_their_dwo_files(self):
        fixtures = split_fixtures()
        for split, level in (("split_dwarf5", "O0"), ("split_dwarf5_O2", "O2")):
            with self.subTest(program=split):
                elf = fixtures[split]
                names = dwo_globals(elf)
                self.assertGreaterEqual(len(names), 8)
                program = XQscript.load_program(elf)
                self.assertEqual(list(program.warnings()), [])
                expected = tools_described(elf, names)
                self.assertGreaterEqual(len([d for d in expected.values() if d != 0]), 8)
                self.assertEqual(described(program, names), expected)
                self.assertLinesAreTheTools(program, elf, level)
                self.assertAsGdbOnTheProgramAlone(program, elf, names, level)

    def assertLinesAreTheTools(self, program, elf, level):
        """Each address of a row of the line table, statement or not, is at the file and line of
        the row that states the address's line: the table's last statement row there, or its last
        row where none is a statement. The last row is what llvm-symbolizer answers, and at -O0
        addr2line. Where that last row is of line 0, the program answers the row that holds the
        address (reader_tables.table_lines states the rule and checks it against gdb)."""
        rows = {}
        for sequence in reader_tables.line_tables(elf):
            rows.update(reader_tables.last_rows(sequence))
        addresses = sorted(rows)
        self.assertGreaterEqual(len(addresses), 10)
        last = [rows[a][0] for a in addresses]
        self.assertEqual(symbolizer_lines(elf, addresses), last)
        if level == "O0":
            self.assertEqual([(base, line) for _, base, line in addr2line(elf, addresses)],
                             [(os.path.basename(path), line) for path, line in last])
        reader_tables.check_line_zero_rule(elf, rows)
        expected, answered = [], []
        for address in addresses:
            (_, line), holder, stating = rows[address]
            if line != 0:
                expected.append(stating)
            elif holder is not None:
                expected.append(holder[:2])
            else:
                expected.append((reader_tables.no_source(program, address), 0))
            source = reader_tables.answer(program.source_at_address, address)
            answered.append((source, 0) if isinstance(source, str) else
                            (source.filename(), source.line()))
        self.assertEqual(answered, expected)

    def assertAsGdbOnTheProgramAlone(self, program, elf, names, level):
        """gdb, given the ELF file alone, reads the .dwo files too: each global variable is
        declared as its ptype, and gdb's info line starts each function's line at the
        function's address, and that line is the program's there (both take the address's last
        is_stmt row)."""
        symbols = {s.name(): s for s in program.global_symbols() if s.name() in names}
        variables = sorted(n for n, s in symbols.items() if s.kind() == VARIABLE)
        functions = sorted(n for n, s in symbols.items() if s.kind() == FUNCTION)
        self.assertGreaterEqual(len(variables), 3)
        self.assertGreaterEqual(len(functions), 3 if level == "O0" else 2)
        for n, answer in zip(variables, gdb_answers(elf, ["ptype %s" % n for n in variables])):
            self.assertEqual(symbols[n].type().c_declaration(),
                             pointer_qualifiers_as_c(ptype_head(answer)), n)
        for n, answer in zip(functions, gdb_answers(elf, ["info line %s" % n for n in functions])):
            found = re.match(r'^Line (\d+) of "([^"]+)" starts at address 0x([0-9a-f]+) ', answer)
            self.assertIsNotNone(found, answer)
            self.assertEqual(int(found.group(3), 16), symbols[n].value(), n)
            self.assertEqual(source_line(program, symbols[n].value()),
                             (os.path.basename(found.group(2)), int(found.group(1))), n)

    def test_a_skeleton_without_its_dwo_file_warns_and_the_rest_loads(self):
        fixtures = split_fixtures()
        elf = fixtures["split_dwarf5_missing"]
        self.assertEqual(glob.glob(elf + "-units_second.dwo"), [])
        program = XQscript.load_program(elf)
        # The second skeleton follows the first, a unit of 0x2d bytes.
        self.assertEqual(list(program.warnings()),
                         [MISSING_WARNING % (0x2d, os.path.basename(elf) + "-units_second.dwo")])
        # The first unit's own functions and globals, those with code or an address there, as
        # the tools read the unit that is left; those it only declares are the second's.
        defined = {row[0] for row in reader_tables.dwarf_coordinates(elf, True)}
        names = [n for n in dwo_globals(elf) if n in defined]
        self.assertIn("fold", names)
        self.assertNotIn("scale", names)
        expected = tools_described(elf, names, True)
        self.assertEqual({n: d[1] for n, d in expected.items()},
                         {n: expected["main"][1] for n in names})
        self.assertEqual(described(program, names), expected)
        # The missing unit's functions are still the program's ELF symbols, with nm's address
        # but without a type or source lines.
        address = int(tool("mips-linux-gnu-nm", elf).split(" T scale")[0].split()[-1], 16)
        scale = program.symbol_at_address(address)
        self.assertEqual((scale.name(), scale.value()), ("scale", address))
        with self.assertRaises(XQscript.ProgramFileError):
            scale.type()
        with self.assertRaises(XQscript.ProgramFileError):
            program.source_at_address(address)

    def test_a_dwo_name_that_is_no_object_file_is_a_missing_one(self):
        # The name of a .dwo file comes from the program: a pipe there must not block the load,
        # and an object whose section table or sections point past its end must not be read
        # past it. Each gives the warning of a missing file, and nothing else: the program
        # itself is not damaged, and its other unit loads.
        fixtures = split_fixtures()
        elf = fixtures["split_dwarf5_missing"]
        dwo = os.path.basename(elf) + "-units_second.dwo"
        with open(fixtures["split_dwarf5"] + "-units_second.dwo", "rb") as f:
            real = bytes(f.read())
        # ELF32, big endian: the section table's offset, entry size, count and names' index.
        shoff, = struct.unpack_from(">I", real, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from(">HHH", real, 0x2E)
        names_at, = struct.unpack_from(">I", real, shoff + shstrndx * shentsize + 0x10)

        def header_of(section):
            for i in range(1, shnum):
                at = shoff + i * shentsize
                name, = struct.unpack_from(">I", real, at)
                if real[names_at + name:].split(b"\0")[0] == section:
                    return at
            self.fail("no section %s" % section)

        def sections_past_end(data):
            # Every section header's offset a few bytes short of 2^32.
            for i in range(1, shnum):
                struct.pack_into(">I", data, shoff + i * shentsize + 0x10, 0xFFFFFFF0)

        def table_past_end(data):
            struct.pack_into(">I", data, 0x20, len(data) - shentsize)

        def info_past_end(data):
            at = header_of(b".debug_info.dwo")
            offset, = struct.unpack_from(">I", data, at + 0x10)
            struct.pack_into(">I", data, at + 0x14, len(data) - offset + 1)

        def written(damage):
            def make(path):
                data = bytearray(real)
                damage(data)
                with open(path, "wb") as f:
                    f.write(data)
            return make

        main = int(tool("mips-linux-gnu-nm", elf).split(" T main")[0].split()[-1], 16)
        for name, make in (("pipe", os.mkfifo),
                           ("sections past the end", written(sections_past_end)),
                           ("section table past the end", written(table_past_end)),
                           ("unit section past the end", written(info_past_end))):
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                program_path = os.path.join(folder, os.path.basename(elf))
                shutil.copy(elf, program_path)
                make(os.path.join(folder, dwo))
                program = XQscript.load_program(program_path)
                self.assertEqual(list(program.warnings()), [MISSING_WARNING % (0x2d, dwo)])
                # The first unit is read as without the file.
                self.assertEqual(source_line(program, main)[0], "units_main.c")
                self.assertEqual(program.symbol_at_address(main).type().c_declaration(),
                                 "int ()")

if __name__ == "__main__":
    unittest.main()

"""A -gsplit-dwarf program (DWARF 5 skeletons in the program, the units in .dwo files beside it)
from python3, against llvm-dwarfdump-14 and addr2line reading the same files and against the
same program built without split units:
- at -O0 and at -O2 every function and global that the .dwo files declare is the program's
  symbol with the type text, declaration coordinates, value and size of the whole program's
  symbol of that name, and every address of the program's line table is at the whole program's
  source line, at -O0 (one row an address) addr2line's; and at -O0 gdb-multiarch, given the ELF
  file alone, declares each global variable as the program does (ptype) and starts each
  function's line (info line) at its address and line;
- with one .dwo file gone, its skeleton gives the warning that names the file, and the other
  unit loads whole."""
import glob
import os
import re
import shutil
import struct
import tempfile
import unittest

import XQscript
from program_file_views_test import (FUNCTION, VARIABLE, addr2line, dwarfdump_variables,
                                     gdb_answers, line_rows, normalised, ptype_head, tool)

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


class ProgramFileSplitUnitsTest(unittest.TestCase):

    def test_split_units_are_read_from_their_dwo_files(self):
        fixtures = split_fixtures()
        for split, whole, level in (("split_dwarf5", "whole_dwarf5", "O0"),
                                    ("split_dwarf5_O2", "whole_dwarf5_O2", "O2")):
            with self.subTest(program=split):
                elf = fixtures[split]
                names = dwo_globals(elf)
                self.assertGreaterEqual(len(names), 8)
                program = XQscript.load_program(elf)
                self.assertEqual(list(program.warnings()), [])
                twin = XQscript.load_program(fixtures[whole])
                self.assertEqual(described(program, names), described(twin, names))
                rows = line_rows(elf)
                self.assertGreater(len(rows), 20)
                addresses = sorted({a for a, _ in rows})
                self.assertEqual([source_line(program, a) for a in addresses],
                                 [source_line(twin, a) for a in addresses])
                if level == "O0":
                    # One row an address: addr2line's line is the only one.
                    self.assertEqual([source_line(program, a) for a in addresses],
                                     [(base, line) for _, base, line in
                                      addr2line(elf, addresses)])
                    self.assertAsGdbOnTheProgramAlone(program, elf, names)

    def assertAsGdbOnTheProgramAlone(self, program, elf, names):
        """gdb, given the ELF file alone, reads the .dwo files too: each global variable is
        declared as its ptype, and each function's line is the one gdb's info line starts at
        the function's address."""
        symbols = {s.name(): s for s in program.global_symbols() if s.name() in names}
        variables = sorted(n for n, s in symbols.items() if s.kind() == VARIABLE)
        functions = sorted(n for n, s in symbols.items() if s.kind() == FUNCTION)
        self.assertGreaterEqual(len(variables), 3)
        self.assertGreaterEqual(len(functions), 3)
        for n, answer in zip(variables, gdb_answers(elf, ["ptype %s" % n for n in variables])):
            self.assertEqual(normalised(symbols[n].type().c_declaration()),
                             normalised(ptype_head(answer)), n)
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
        whole = XQscript.load_program(fixtures["whole_dwarf5"])
        # The first unit's own functions and globals; those it only declares are the second's.
        expected = {n: d for n, d in described(whole, dwo_globals(elf)).items()
                    if d[1].endswith("units_main.c")}
        self.assertIn("fold", expected)
        self.assertNotIn("scale", expected)
        self.assertEqual(described(program, sorted(expected)), expected)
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
        # and an object whose section table points past its end must not be read past it.
        fixtures = split_fixtures()
        elf = fixtures["split_dwarf5_missing"]
        dwo = os.path.basename(elf) + "-units_second.dwo"
        with open(fixtures["split_dwarf5"] + "-units_second.dwo", "rb") as f:
            real = bytearray(f.read())
        past_end = bytearray(real)
        # Every section header's offset (ELF32, big endian) a few bytes short of 2^32.
        shoff, = struct.unpack_from(">I", past_end, 0x20)
        shentsize, shnum = struct.unpack_from(">HH", past_end, 0x2E)
        for i in range(1, shnum):
            struct.pack_into(">I", past_end, shoff + i * shentsize + 0x10, 0xFFFFFFF0)
        for name, make in (("pipe", lambda path: os.mkfifo(path)),
                           ("sections past the end",
                            lambda path: open(path, "wb").write(past_end))):
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                program_path = os.path.join(folder, os.path.basename(elf))
                shutil.copy(elf, program_path)
                make(os.path.join(folder, dwo))
                program = XQscript.load_program(program_path)
                if name == "pipe":
                    self.assertEqual(list(program.warnings()), [MISSING_WARNING % (0x2d, dwo)])
                # The first unit is read as without the file.
                main = int(tool("mips-linux-gnu-nm", elf).split(" T main")[0].split()[-1], 16)
                self.assertEqual(source_line(program, main)[0], "units_main.c")

if __name__ == "__main__":
    unittest.main()

"""XQ.GetAllSourceFiles from python3 over XQ-sim serving the simulated board, with the symbols of
DWARF fixture programs loaded onto the board's target: the full paths it lists are those that
llvm-dwarfdump-14 --debug-line gives for the line tables' files (the compilation directory, the
file's include directory and its name, normalised with os.path.normpath); each entry carries a
file handle and its display name ends its full path, and the C files, whose code the line tables
cover, have source."""
import os
import re
import subprocess
import unittest

from xq_sim_fixture import BoardTargetPerTest

# Big-endian MIPS32 programs, like the board's core: one whose files all lie in the compilation
# directory, and one whose header is named through the include directory ".".
FIXTURES = ("c_be_dwarf2_O0", "clang_be_dwarf4")
DIRECTORY = re.compile(r'^include_directories\[\s*(\d+)\] = "(.*)"$')
NAME = re.compile(r'^name: "(.*)"$')
INDEX = re.compile(r'^dir_index: (\d+)$')
COMP_DIR = re.compile(r'DW_AT_comp_dir\s+\("(.*)"\)')


def fixture_paths():
    manifest = os.environ.get("XQ_DWARF_FIXTURES_MANIFEST")
    if not manifest:
        raise AssertionError("XQ_DWARF_FIXTURES_MANIFEST names no fixture manifest")
    paths = {}
    with open(manifest) as listing:
        for line in listing:
            fields = line.split()
            if len(fields) >= 2:
                paths[fields[0]] = fields[1]
    return paths


def dwarfdump(option, elf):
    return subprocess.run(["llvm-dwarfdump-14", option, elf], check=True,
                          stdout=subprocess.PIPE, text=True).stdout


def line_table_paths(elf):
    """The normalised full path of every file of every line table of the program."""
    compile_directories = COMP_DIR.findall(dwarfdump("--debug-info", elf))
    tables = dwarfdump("--debug-line", elf).split("debug_line[")[1:]
    assert len(tables) == len(compile_directories), (len(tables), len(compile_directories))
    paths = set()
    for table, compile_directory in zip(tables, compile_directories):
        directories = {0: compile_directory}
        name = None
        for line in (text.strip() for text in table.splitlines()):
            found = DIRECTORY.match(line)
            if found:
                directories[int(found.group(1))] = found.group(2)
            found = NAME.match(line)
            if found:
                name = found.group(1)
            found = INDEX.match(line)
            if found and name is not None:
                directory = directories[int(found.group(1))]
                paths.add(os.path.normpath(os.path.join(compile_directory, directory, name)))
                name = None
    return paths


class XQSourceFilesBoardTest(BoardTargetPerTest, unittest.TestCase):
    def test_all_source_files_are_the_line_tables_files(self):
        programs = fixture_paths()
        for fixture in FIXTURES:
            with self.subTest(fixture=fixture):
                elf = programs[fixture]
                self.xq.LoadProgramFileEx(elf, True, 0x2)
                files = [list(f) for f in self.xq.GetAllSourceFiles()]
                expected = line_table_paths(elf)
                self.assertTrue(expected)
                self.assertEqual({f[1] for f in files}, expected)
                for handle, path, _, _, _, shown, has_source in files:
                    self.assertRegex(handle, r"^\d+$", path)
                    self.assertTrue(path.endswith(shown), (path, shown))
                    if path.endswith(".c"):
                        self.assertTrue(has_source, path)


if __name__ == "__main__":
    unittest.main()

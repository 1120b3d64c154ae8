"""A program file with one damaged DWARF unit between good ones: load_program keeps the good
units (their functions, variables and lines answer as llvm-dwarfdump-14 and addr2line read them
on the undamaged original) and warns about the damaged unit by its offset. The programs are gcc's
of DWARF versions 2, 4 and 5, big- and little-endian."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import XQscript

DWARF_MANIFEST = os.environ["XQ_DWARF_FIXTURES_MANIFEST"]
DAMAGED = "point_a.c"


def tool(*argv):
    return subprocess.run(argv, check=True, capture_output=True, text=True).stdout


def fixture_path(fixture):
    with open(DWARF_MANIFEST, encoding="utf-8") as manifest:
        paths = dict(tuple(line.split()[:2]) for line in manifest if line.strip())
    return paths[fixture]


def debug_info_file_offset(path):
    """The file offset of .debug_info, from readelf's section table."""
    for line in tool("readelf", "-SW", path).splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 5 and fields[1] == ".debug_info":
            return int(fields[4], 16)
    raise AssertionError("readelf lists no .debug_info in " + path)


def units(path):
    """Each compile unit as llvm-dwarfdump-14 reads it: its offset, version, name, the entry
    offsets of its DW_TAG_member entries, its subprograms and variables with their addresses,
    and the tool's text of its entries."""
    found = []
    entry = None
    for line in tool("llvm-dwarfdump-14", "--debug-info", path).splitlines():
        header = re.match(r"0x([0-9a-f]{8}): Compile Unit:.* version = 0x([0-9a-f]{4})", line)
        if header:
            found.append({"offset": int(header.group(1), 16),
                          "version": int(header.group(2), 16), "name": None, "members": [],
                          "functions": {}, "variables": {}, "text": []})
            continue
        if found:
            found[-1]["text"].append(line)
        tag = re.match(r"0x([0-9a-f]{8}):\s+(DW_TAG_\w+)", line)
        if tag:
            entry = {"offset": int(tag.group(1), 16), "tag": tag.group(2), "name": None}
            if entry["tag"] == "DW_TAG_member":
                found[-1]["members"].append(entry["offset"])
            continue
        if entry is None:
            continue
        name = re.search(r"DW_AT_name\s+\(\"(.*)\"\)", line)
        if name:
            entry["name"] = name.group(1)
            if entry["tag"] == "DW_TAG_compile_unit":
                found[-1]["name"] = entry["name"]
        low = re.search(r"DW_AT_low_pc\s+\(0x([0-9a-f]+)\)", line)
        if low and entry["tag"] == "DW_TAG_subprogram":
            found[-1]["functions"][entry["name"]] = int(low.group(1), 16)
        addr = re.search(r"DW_AT_location\s+\(DW_OP_addr 0x([0-9a-f]+)\)", line)
        if addr and entry["tag"] == "DW_TAG_variable":
            found[-1]["variables"][entry["name"]] = int(addr.group(1), 16)
    return found


class DamagedUnit:
    """The tests over one program; FIXTURE and VERSION name it and its DWARF version."""

    @classmethod
    def setUpClass(cls):
        cls.original = fixture_path(cls.FIXTURE)
        cls.units = units(cls.original)
        assert {u["version"] for u in cls.units} == {cls.VERSION}, cls.units
        cls.directory = tempfile.mkdtemp()
        cls.damaged = os.path.join(cls.directory, "damaged.elf")
        shutil.copyfile(cls.original, cls.damaged)
        damaged = [u for u in cls.units if u["name"] == DAMAGED]
        assert len(damaged) == 1 and damaged[0]["members"], cls.units
        cls.damaged_unit = damaged[0]
        # An abbreviation code that the unit's table does not declare, in place of a member's.
        at = debug_info_file_offset(cls.original) + damaged[0]["members"][-1]
        with open(cls.damaged, "r+b") as elf:
            elf.seek(at)
            assert elf.read(1) != b"\x7f"
            elf.seek(at)
            elf.write(b"\x7f")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory)

    def good_units(self):
        good = [u for u in self.units if u is not self.damaged_unit]
        self.assertGreaterEqual(len(good), 2)
        # The damaged unit lies between good ones.
        self.assertLess(min(u["offset"] for u in good), self.damaged_unit["offset"])
        self.assertGreater(max(u["offset"] for u in good), self.damaged_unit["offset"])
        return good

    def test_the_tools_read_the_damage_in_that_unit_alone(self):
        # llvm-dwarfdump-14 reads every other unit of the copy as of the original, and stops in
        # the damaged one; readelf finds the undeclared code there too.
        after = units(self.damaged)
        self.assertEqual([u["offset"] for u in after], [u["offset"] for u in self.units])
        for before, now in zip(self.units, after):
            if before is self.damaged_unit:
                self.assertNotEqual(now["text"], before["text"])
            else:
                self.assertEqual(now["text"], before["text"], before["name"])
        dumped = subprocess.run(["readelf", "--debug-dump=info", "-W", self.damaged],
                                capture_output=True, text=True).stdout
        damage = "<%x>: Abbrev Number: 127" % self.damaged_unit["members"][-1]
        self.assertIn(damage, dumped)
        self.assertNotIn("Abbrev Number: 127", dumped.replace(damage, ""))

    def test_the_damaged_unit_alone_is_warned_about_by_its_offset(self):
        program = XQscript.load_program(self.damaged)
        named = ["Warning: Object file: Corrupt DIE in DWARF debug info .debug_info[0x%08x]"
                 % self.damaged_unit["offset"]]
        warnings = program.warnings()
        self.assertEqual([w for w in warnings if "Corrupt DIE" in w], named, warnings)
        before = XQscript.load_program(self.original).warnings()
        self.assertEqual([w for w in before if "Corrupt DIE" in w], [], before)
        # Every other warning is the original's, or names what was read of the damaged unit.
        new = [w for w in warnings if w not in before and w not in named]
        self.assertEqual([w for w in new if DAMAGED not in w], [], new)

    def test_the_good_units_functions_and_variables_answer_as_before(self):
        program = XQscript.load_program(self.damaged)
        self.assertTrue(program.has_debug_info())
        symbols = {s.name(): s for s in program.global_symbols()}
        checked = 0
        for unit in self.good_units():
            for names in (unit["functions"], unit["variables"]):
                for name, address in names.items():
                    with self.subTest(unit=unit["name"], name=name):
                        self.assertIn(name, symbols)
                        self.assertEqual(symbols[name].value(), address)
                        checked += 1
        self.assertGreaterEqual(checked, 6)

    def test_the_good_units_lines_answer_as_addr2line_on_the_original(self):
        program = XQscript.load_program(self.damaged)
        starts = [a for u in self.good_units() for a in u["functions"].values()]
        answers = tool("mips-linux-gnu-addr2line", "-e", self.original,
                       *["0x%x" % a for a in starts]).splitlines()
        self.assertEqual(len(answers), len(starts))
        for address, answer in zip(starts, answers):
            source = program.source_at_address(address)
            self.assertEqual("%s:%d" % (source.filename(), source.line()),
                             answer.split(" (discriminator")[0], hex(address))


class DWARF2Test(DamagedUnit, unittest.TestCase):
    FIXTURE = "c_be_dwarf2_O0"
    VERSION = 2


class DWARF4Test(DamagedUnit, unittest.TestCase):
    FIXTURE = "c_r6be_dwarf4_O0_g3"
    VERSION = 4


class DWARF5Test(DamagedUnit, unittest.TestCase):
    FIXTURE = "c_le_dwarf5_O0"
    VERSION = 5


if __name__ == "__main__":
    unittest.main()

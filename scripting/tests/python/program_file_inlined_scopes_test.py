"""The function scope and the frames of an address from python3 where gcc's strict DWARF 2 at
-O2 gives an inlined copy only the first stretch of its code, or none: the rarely taken block of
update_bbox, inlined into main, lies past the copy's range (llvm-dwarfdump-14 reads both ranges),
and the copy of widen_bbox keeps no code (the reader-table fixtures blocks_*, o32 in both byte
orders). At every 4-byte address of main, scope_at_address() answers a scope whose range holds
the address and whose function is the one gdb-multiarch's `list *address` names (main, where a
block lies outside its copy), or the copy whose range holds it; the frames there on the
simulated board are those functions'."""
import os
import re
import subprocess
import unittest

import XQscript
from program_environment import program_environment
import reader_tables
import xq_sim_fixture

MANIFEST = os.environ.get("XQ_READER_TABLE_FIXTURES_MANIFEST", "")
# Download the program into the board's memory and read its symbols.
DOWNLOAD_AND_SYMBOLS = 0x3


def fixtures():
    """The reader-table fixtures of inlined copies whose blocks lie outside them (testing/
    reader_table_fixtures/src/blocks_main.c), o32 in both byte orders."""
    with open(MANIFEST, encoding="utf-8") as manifest:
        every = [line.split()[:2] for line in manifest if line.strip()]
    return [(name, path) for name, path in every if name.startswith("blocks_")]


def tool(*command):
    return subprocess.run(list(command), check=True, stdout=subprocess.PIPE, text=True,
                          env=program_environment()).stdout


def code_ranges(elf):
    """(tag, name, low, high) of each entry with a code range, as llvm-dwarfdump-14 prints it;
    an inlined copy or block is named by its abstract origin when it has one."""
    rows = []
    tag = name = low = None
    for line in tool("llvm-dwarfdump-14", "--debug-info", elf).splitlines():
        found = re.match(r"^0x[0-9a-f]+:\s+(DW_TAG_\w+)", line)
        if found:
            tag, name, low = found.group(1), None, None
            continue
        found = re.search(r"DW_AT_(?:name|abstract_origin)\s+\((?:0x[0-9a-f]+ )?\"([^\"]+)\"\)",
                          line)
        if found:
            name = found.group(1)
        found = re.search(r"DW_AT_low_pc\s+\((0x[0-9a-f]+)\)", line)
        if found:
            low = int(found.group(1), 16)
        found = re.search(r"DW_AT_high_pc\s+\((0x[0-9a-f]+)\)", line)
        if found and low is not None:
            rows.append((tag, name, low, int(found.group(1), 16)))
    return rows


def gdb_functions(elf, addresses):
    commands = [argument for address in addresses
                for argument in ("-ex", "list *0x%x" % address)]
    lines = tool("gdb-multiarch", "-nx", "-batch", *commands, elf).splitlines()
    names = [m.group(1) for m in (re.match(r"^0x[0-9a-f]+ is in (\w+) ", l) for l in lines) if m]
    if len(names) != len(addresses):
        raise AssertionError("gdb named %d functions for %d addresses" %
                             (len(names), len(addresses)))
    return names


def expected_functions(test, elf):
    """At every 4-byte address of main: the functions that hold it, innermost first: the inlined
    copy whose range llvm-dwarfdump-14 reads around it, if any, then the function gdb's
    `list *address` names (main, also where a block lies outside its copy)."""
    ranges = code_ranges(elf)
    main = [r for r in ranges if r[:2] == ("DW_TAG_subprogram", "main")]
    copies = [r for r in ranges if r[0] == "DW_TAG_inlined_subroutine"]
    test.assertEqual(len(main), 1, ranges)
    # The fixture holds what it is for: a block of a copy past its range, and a copy without
    # code.
    past = [c for c in copies if c[2] < c[3] and any(
        r[0] == "DW_TAG_lexical_block" and r[2] >= c[3] and r[3] > r[2] for r in ranges)]
    test.assertTrue(past, ranges)
    test.assertTrue([c for c in copies if c[2] == c[3]], ranges)
    addresses = list(range(main[0][2], main[0][3], 4))
    expected = {}
    for address, gdb_name in zip(addresses, gdb_functions(elf, addresses)):
        expected[address] = [c[1] for c in copies if c[2] <= address < c[3]] + [gdb_name]
    test.assertIn(["main"], expected.values())
    test.assertIn(["update_bbox", "main"], expected.values())
    return expected


def frames_at(xq, address):
    """The functions of the frames at the address: frame 0's and those of the frames the calls
    inlined there make, up to main, with the core's pc set to the address."""
    xq.WriteRegister("pc", reader_tables.extend(address))
    xq.WriteRegister("sp", reader_tables.extend(reader_tables.STACK_TOP))
    xq.WriteRegister("ra", 0)
    functions = []
    for details in xq.FrameAllDetails():
        functions.append(details[1])
        if details[1] == "main":
            break
    return functions


class InlinedScopes(unittest.TestCase):
    maxDiff = None

    def test_function_scope_holds_the_address_and_is_gdbs(self):
        found = fixtures()
        self.assertEqual(len(found), 2, MANIFEST)
        for name, elf in found:
            with self.subTest(fixture=name):
                expected = expected_functions(self, elf)
                program = XQscript.load_program(elf)
                answered = {}
                for address in expected:
                    scope = program.scope_at_address(address)
                    holds = scope.start_address() <= address < scope.end_address()
                    answered[address] = [scope.symbol().name() if holds else
                                         "%s [0x%x, 0x%x)" % (scope.symbol().name(),
                                                              scope.start_address(),
                                                              scope.end_address())]
                self.assertEqual({hex(a): answered[a] for a in expected},
                                 {hex(a): names[:1] for a, names in expected.items()})

    def test_frames_are_the_functions_that_hold_the_address(self):
        """On the simulated board's MIPS32 core, with the program downloaded and its pc set to
        each address in turn, the frames at the pc: an inlined copy's frame and its caller's
        where the copy's range holds the address, main's alone where a block lies outside its
        copy."""
        for name, elf in fixtures():
            endian = "big" if "_be_" in name else "little"
            expected = expected_functions(self, elf)

            def check(xq, _):
                xq.LoadProgramFileEx(elf, False, DOWNLOAD_AND_SYMBOLS)
                return {hex(a): frames_at(xq, a) for a in expected}

            answered = xq_sim_fixture.on_halted_board(endian, "mips32",
                                                      xq_sim_fixture.demo_elf(endian), check)
            with self.subTest(fixture=name):
                self.assertEqual(answered, {hex(a): names for a, names in expected.items()})


if __name__ == "__main__":
    unittest.main()

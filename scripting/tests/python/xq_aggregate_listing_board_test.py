"""Listings of structures, arrays and pointer targets through XQ from python3 against
gdb-multiarch's print, on XQ-sim serving the simulated board running the expression fixture
(testing/expr_fixtures, DWARF 4, -O0, in both byte orders) and on qemu-mips -g (qemu-mipsel -g)
running the fixture's Linux build, both stopped at the fixture's stop line:
- FrameEvaluateSymbol with the flags 0x22 lists a structure member by member, an array element
  by element and follows a pointer to its target; every member name and every value (characters
  by their codes, enumerators by their names, addresses by the symbol that holds them: the
  listing's sign-extended, as the 64-bit thread that serves the 32-bit core holds them) equals
  gdb's print, in gdb's order; a pointer's target equals gdb's print of the dereferenced
  pointer;
- a structure of twenty members lists its first sixteen and a line "...";
- without the flag 0x20 a structure stays "{...}" and an array its address.
The texts are read while the core runs on, as the option 0x2 lets them (the globals read are
never written by the program).
A register of a board description (the register location test's description, on the demo): CP0
Status, a register with fields, shows its value as ReadRegister reads it (hexadecimal, eight
digits); listed, its fields follow, each as its own evaluation shows it, and its access text
"$cp0.12.0" after " @ "; a block of registers shows "<peripheral reg>" and, listed, its
registers, a memory register's access text "@ 0x..." after one space.
"""
import os
import re
import subprocess
import tempfile
import unittest

import xq_expression_table_board_test as table
from program_environment import program_environment
from xq_expression_table_board_test import expr_fixture_paths, marker_line, value_of
from xq_breakpoint_condition_board_test import free_port
from xq_register_location_test import DESCRIPTION
from xq_sim_fixture import DebugDemoPerTest, core_address, elf_symbols

READ_WHILE_RUNNING = 0x2
LISTED = 0x22
PREFIX = 0x02
# The aggregates compared, and the pointers whose targets gdb prints by themselves.
AGGREGATES = ["g_pair", "g_segment", "g_wide", "g_sixteen", "g_array", "g_grid", "g_pairs",
              "g_pointer", "g_pair_pointer"]
POINTERS = ("g_pointer", "g_pair_pointer")
TARGETS = {"g_sixteen": ["*g_sixteen.pair"], "g_pointer": ["*g_pointer"],
           "g_pair_pointer": ["*g_pair_pointer"]}
LIMIT = 16

MEMBER_LINE = re.compile(r"^\s*(?:(\w+)\s+|\[\s*\d+\]) : (.*)$")
POINTER = re.compile(r"^0x([0-9a-f]+) ->(?: (.*))?$")


def gdb_on_qemu(qemu, linux, stop_line, commands):
    """gdb's print answers at the stop line of the fixture's Linux build under qemu's gdb stub."""
    port = free_port()
    emulator = subprocess.Popen([qemu, "-g", str(port), linux], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, env=program_environment())
    try:
        command = ["gdb-multiarch", "-nx", "-batch", "-ex", "set width 0", "-ex",
                   "set confirm off", "-ex", "file " + linux, "-ex",
                   "target remote 127.0.0.1:%d" % port, "-ex",
                   "break expr_fixture.c:%d" % stop_line, "-ex", "continue"]
        for text in commands:
            command += ["-ex", "echo @@\\n", "-ex", text]
        command += ["-ex", "kill"]
        output = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True, env=program_environment(), timeout=300).stdout
    finally:
        emulator.kill()
        emulator.wait()
    return [value_of(answer) for answer in (output.split("@@\n")[1:] + [""] * len(commands))]


def gdb_scalar(text):
    """One of gdb's values as a comparable: a number (a character by its code), an address by
    the symbol and offset gdb names it with (the board's and the Linux build's addresses
    differ), or the text of an enumerator's name, true or false."""
    text = text.strip()
    found = re.match(r"^(-?\d+) '.*'$", text) or re.match(r"^(-?\d+)$", text)
    if found:
        return int(found.group(1))
    found = re.match(r"^(?:\(.*\) )?0x[0-9a-f]+ <(.*)>$", text)
    if found:
        return ("at", found.group(1))
    return text


def gdb_value(text, at, names, leaves):
    """Reads one of gdb's values from text[at:], appending member names and leaf values in
    order; answers where it ends."""
    if text[at] == "{":
        at += 1
        while text[at] != "}":
            member = re.match(r"(\w+) = ", text[at:])
            if member:
                names.append(member.group(1))
                at += member.end()
            at = gdb_value(text, at, names, leaves)
            if text.startswith(", ", at):
                at += 2
        return at + 1
    end = at
    quote = None
    while end < len(text):
        c = text[end]
        if quote:
            if c == "\\":
                end += 1
            elif c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "<":
            quote = ">"
        elif c in ",}":
            break
        end += 1
    leaves.append(gdb_scalar(text[at:end]))
    return end


def gdb_parts(text):
    names, leaves = [], []
    gdb_value(text, 0, names, leaves)
    return names, leaves


def listed_scalar(text):
    """One of the listing's values as gdb_scalar makes gdb's."""
    for pattern, kind in ((r"^'.*' (-?\d+) \(0x[0-9a-f]+\)$", int),
                          (r"^-?\d+ \((?:0x[0-9a-f]+|0)\) '(\w+)'$", str),
                          (r"^0x[0-9a-f]+ \((\d+)\)$", int),
                          (r"^(-?\d+) \((?:0x[0-9a-f]+|0)\)$", int),
                          (r"^(-?\d+)$", int)):
        found = re.match(pattern, text)
        if found:
            return kind(found.group(1))
    found = re.match(r"^0x([0-9a-f]+)$", text)
    if found:
        return int(found.group(1), 16)
    return text


def symbol_at(symbols, address):
    """The address as gdb names it: the symbol holding it, and the offset into it. The listing
    shows an address as the 64-bit MIPS thread holds it, nm's 32-bit one sign-extended."""
    for name, (start, size) in symbols.items():
        start = core_address(start)
        if start <= address < start + max(size, 1) and not name.startswith("_"):
            return ("at", name if address == start else "%s+%d" % (name, address - start))
    return ("at", "0x%x" % address)


def listing_parts(text, symbols):
    """The member names and leaf values of a listing, in order: a line whose value goes on in the
    next lines (a structure) gives none, an array's address none, a pointer its address (by the
    board program's symbols) and then its target's."""
    names, leaves = [], []
    lines = text.split("\n")

    def pointer_leaves(found):
        leaves.append(symbol_at(symbols, int(found.group(1), 16)))
        if found.group(2) and found.group(2).strip():
            leaves.append(listed_scalar(found.group(2).strip()))
    first = POINTER.match(lines[0])
    if first:
        pointer_leaves(first)
    for number, line in enumerate(lines[1:], 1):
        found = MEMBER_LINE.match(line)
        if not found:
            continue
        if found.group(1):
            names.append(found.group(1))
        value = found.group(2).strip()
        pointer = POINTER.match(value)
        if pointer:
            pointer_leaves(pointer)
            continue
        following = lines[number + 1] if number + 1 < len(lines) else ""
        if value == "" or (value.startswith("0x") and MEMBER_LINE.match(following)
                           and following.strip().startswith("[")):
            continue
        leaves.append(listed_scalar(value))
    return names, leaves


class XQAggregateListingBoardTest(table.XQExpressionTableBoardTest):
    test_a_breakpoint_by_function_name_stops_at_nms_address = None
    test_every_fixture_matches_gdb_on_the_boards_core = None

    def listings(self, xq, names):
        """FrameEvaluateSymbol's display texts of the names with and without the listing flags,
        read while the core runs."""
        shown = {}
        self.assertTrue(xq.Run())
        try:
            for name in names:
                for flags in (LISTED, PREFIX):
                    answer = xq.FrameEvaluateSymbol(0, name, flags, 0, READ_WHILE_RUNNING)
                    self.assertEqual(len(answer), 4, answer)
                    shown[(name, flags)] = answer[2]
        finally:
            xq.Stop()
        return shown

    def test_listings_match_gdb_on_qemu(self):
        stop_line = marker_line("stop")
        checked = 0
        for name, order, dwarf, optimisation, elf, linux in expr_fixture_paths.FIXTURES:
            if dwarf != 4 or optimisation != "O0":
                continue
            commands = ["print " + text for text in AGGREGATES]
            targets = [target for text in AGGREGATES for target in TARGETS.get(text, [])]
            commands += ["print " + target for target in targets]
            qemu = "qemu-mips" if order == "be" else "qemu-mipsel"
            printed = dict(zip(AGGREGATES + targets,
                               gdb_on_qemu(qemu, linux, stop_line, commands)))
            for text, answer in printed.items():
                self.assertIsNotNone(answer, text)
            symbols = elf_symbols(elf)
            shown = {}

            def check(xq):
                self.stop_in_the_fixture(xq, elf, symbols)
                shown.update(self.listings(xq, AGGREGATES))
            with self.subTest(fixture=name):
                self.on_board(order, elf, check)
                self.compare(printed, shown, symbols)
                checked += 1
        self.assertEqual(checked, 2)

    def compare(self, printed, shown, symbols):
        for text in AGGREGATES:
            with self.subTest(aggregate=text):
                listing = shown[(text, LISTED)]
                names, leaves = listing_parts(listing, symbols)
                gdb_names, gdb_leaves = gdb_parts(printed[text])
                if text in POINTERS:
                    # The pointer's own address, then its target's values.
                    gdb_leaves = gdb_leaves[-1:]
                # A pointer's target follows the pointer (g_sixteen's is its last member).
                for target in TARGETS.get(text, []):
                    target_names, target_leaves = gdb_parts(printed[target])
                    gdb_names += target_names
                    gdb_leaves += target_leaves
                if text == "g_wide":
                    self.assertEqual(names, gdb_names[:LIMIT], listing)
                    self.assertEqual(leaves, gdb_leaves[:LIMIT], listing)
                    self.assertEqual(len(gdb_names), 20)
                    self.assertIn("\n  ...  \n}", listing)
                else:
                    self.assertEqual(names, gdb_names, listing)
                    self.assertEqual(leaves, gdb_leaves, "%s\ngdb: %s" % (listing, printed[text]))
                # A structure or array is listed at its own address.
                if text not in POINTERS:
                    address = "0x%x" % core_address(symbols[text][0])
                    self.assertTrue(listing.endswith("@ " + address) or
                                    listing.startswith(address + "\n"), listing)
                unlisted = shown[(text, PREFIX)]
                self.assertNotIn("\n", unlisted)
                if text in POINTERS:
                    self.assertEqual(unlisted, listing.split(" -> ")[0])
                elif listing.startswith("0x"):
                    self.assertEqual(unlisted, listing.split("\n")[0])
                else:
                    self.assertEqual(unlisted, "{...}")


class XQPeripheralRegisterListingTest(DebugDemoPerTest, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.scratch = tempfile.TemporaryDirectory()
        path = os.path.join(self.scratch.name, "core.xml")
        counter = elf_symbols(self.elf)["demo_counter"][0]
        with open(path, "w") as out:
            out.write(DESCRIPTION.replace("COUNTER", "0x%08X" % counter))
        self.xq.SetZIZSettings(self.board.identifier, True, [path])
        self.xq.ReloadZIZFiles(self.board.identifier, None)
        self.counter = counter
        # The evaluations read the running core.
        self.xq.Run()

    def tearDown(self):
        self.xq.Stop()
        self.scratch.cleanup()
        super().tearDown()

    def shown(self, text, flags, radix=16):
        return self.xq.FrameEvaluateSymbol(0, text, flags, radix, READ_WHILE_RUNNING)[2]

    def test_registers_show_their_values_and_fields(self):
        xq = self.xq
        # The core runs the demo, which never writes Status.
        status = xq.ReadRegister("status")
        self.assertEqual(self.shown("Status", PREFIX), "0x%08x" % status)
        listing = self.shown("Status", LISTED)
        fields = ["IE", "KSU", "IM", "Odd"]
        expected = "0x%08x\n{\n" % status + "".join(
            "  %-16s : %s  \n" % (field, self.shown("(Status).`%s`" % field, LISTED, 16))
            for field in fields) + "} @ $cp0.12.0"
        self.assertEqual(listing, expected)
        # A block of registers is no one number; listed, its registers follow.
        self.assertEqual(self.shown("COP_REGISTERS", PREFIX), "<peripheral reg>")
        block = self.shown("COP_REGISTERS", LISTED)
        self.assertTrue(block.startswith("<peripheral reg>\n{\n  Status           : 0x%08x\n"
                                         % status), block)
        self.assertTrue(block.endswith("  Cause            : %s  \n} @ $cp0.12.0"
                                       % self.shown("Cause", LISTED)), block)
        demo = self.shown("DEMO", LISTED)
        self.assertTrue(re.match(r"^<peripheral reg>\n\{\n  Counter          : 0x[0-9a-f]+ "
                                 r"\(\d+\)  \n\} @ 0x%08x$" % self.counter, demo), demo)


if __name__ == "__main__":
    unittest.main()

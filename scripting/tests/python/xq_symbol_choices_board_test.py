"""Symbol choices and completion from python3 over XQ-sim serving the simulated board, with the
symbol fixture program's symbols loaded (testing/symbol_fixtures: two units with a file-static
counter and tally each, beside the global counter and tally of the main unit). nm is the oracle:
StaticGlobalChoices of a name that three symbols share gives each with nm's address after the
name, a unique name its name alone; SymbolComplete with the low-level flag groups nm's names by
the pattern when the program is loaded without its debug information (a stripped copy), so that
its ELF symbol tables are all the program file knows; with the debug information the names
without the low-level flag are those of the debugging entries (llvm-dwarfdump-14). Without a
program file there are no choices."""
import os
import re
import subprocess
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import BoardTargetPerTest, build_directory

SYMBOLS_ONLY = 0x2
LABEL = "{ label }"


def fixture_elf(suffix=""):
    return os.path.join(build_directory(), "testing", "symbol_fixtures", "fixtures",
                        "symbol_fixture_o32_be%s.elf" % suffix)


def debug_names(elf):
    """The names llvm-dwarfdump-14 shows for the program's debugging entries."""
    listing = subprocess.run(["llvm-dwarfdump-14", "--debug-info", elf], check=True,
                             stdout=subprocess.PIPE, text=True,
                             env=program_environment()).stdout
    return set(re.findall(r'DW_AT_name\s+\("([^"]*)"\)', listing))


def nm_symbols(elf):
    """nm's defined symbols: name to the list of their addresses."""
    listing = subprocess.run(["mips-linux-gnu-nm", elf], check=True, stdout=subprocess.PIPE,
                             text=True, env=program_environment()).stdout
    symbols = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3:
            symbols.setdefault(fields[2], []).append(int(fields[0], 16))
    return symbols


class XQSymbolChoicesBoardTest(BoardTargetPerTest, unittest.TestCase):
    def test_a_target_without_a_program_file(self):
        self.assertEqual(self.xq.StaticGlobalChoices("counter"), [])
        with self.assertRaises(XQscript.Error):
            self.xq.SymbolComplete("cou", False, True)

    def test_choices_of_the_duplicated_names(self):
        # Without the debug information the choices are the ELF symbols, by address.
        xq = self.xq
        elf = fixture_elf("_nodebug")
        self.assertTrue(os.path.exists(elf), "the symbol fixtures were not built: " + elf)
        nm = nm_symbols(elf)
        xq.LoadProgramFileEx(elf, True, SYMBOLS_ONLY)
        self.assertEqual(xq.GetProgramFileName(), os.path.abspath(elf))
        for name in ("counter", "tally"):
            with self.subTest(name=name):
                self.assertEqual(len(nm[name]), 3)
                expected = sorted([["%s@0x%08x" % (name, address), LABEL]
                                   for address in nm[name]])
                for display in (False, True):
                    choices = xq.StaticGlobalChoices(name, display)
                    self.assertEqual(sorted([list(choice) for choice in choices]), expected)
                self.assertEqual(sorted(list(c) for c in xq.StaticGlobalChoices(name)), expected)
        for name in ("main", "first_step", "second_step"):
            with self.subTest(name=name):
                self.assertEqual([list(c) for c in xq.StaticGlobalChoices(name)], [[name, LABEL]])
        self.assertEqual(xq.StaticGlobalChoices("no_such_symbol"), [])
        # A scope before the name: looked up whole (nothing) and then by the name after it.
        self.assertEqual(len(xq.StaticGlobalChoices("unit::counter")), 3)

    def test_choices_from_the_debug_information(self):
        # With it, a shared name is qualified by the file of each file-static symbol, the global
        # one by the empty file name, as gdb names them; a unique name stands alone.
        xq = self.xq
        elf = fixture_elf()
        self.assertTrue(os.path.exists(elf), "the symbol fixtures were not built: " + elf)
        xq.LoadProgramFileEx(elf, True, SYMBOLS_ONLY)
        for name in ("counter", "tally"):
            with self.subTest(name=name):
                texts = sorted(choice[0] for choice in xq.StaticGlobalChoices(name))
                self.assertEqual(len(texts), 3, texts)
                self.assertEqual(texts[0], '""::%s' % name)
                files = [re.fullmatch(r'"(.+)"::%s' % name, text) for text in texts[1:]]
                self.assertTrue(all(files), texts)
                self.assertEqual(sorted(os.path.basename(f.group(1)) for f in files),
                                 ["first.c", "second.c"])
        for name in ("main", "first_step", "second_step"):
            with self.subTest(name=name):
                self.assertEqual([c[0] for c in xq.StaticGlobalChoices(name)], [name])

    def test_completion_with_the_low_level_names(self):
        xq = self.xq
        elf = fixture_elf("_nodebug")
        self.assertTrue(os.path.exists(elf), "the symbol fixtures were not built: " + elf)
        names = sorted(nm_symbols(elf))
        xq.LoadProgramFileEx(elf, True, SYMBOLS_ONLY)
        for pattern in ("cou", "tal", "_step", "ma"):
            with self.subTest(pattern=pattern):
                first, second, third = [list(group) for group in
                                        xq.SymbolComplete(pattern, False, True)]
                containing = [n for n in names if pattern in n]
                # By where the pattern starts, then in the list's (sorted) order.
                self.assertEqual(first, sorted(containing, key=lambda n: (n.find(pattern), n)))
                self.assertEqual(second, [n for n in names if pattern not in n and
                                          pattern.lower() in n.lower()])
                self.assertTrue(set(third).isdisjoint(first))
                # In scope, with the low-level names: the same names (no debug information).
                self.assertEqual([list(g) for g in xq.SymbolComplete(pattern, True, True)][0],
                                 first)
        # An empty pattern gives the whole list, sorted: nm's names among the names the
        # program's table knows without debug information (its basic types).
        first, second, third = [list(g) for g in xq.SymbolComplete("", False, True)]
        self.assertEqual((first, second), ([], []))
        self.assertEqual(third, sorted(set(third)))
        self.assertTrue(set(names) <= set(third), third)
        # Without the low-level flag there are no low-level names.
        self.assertEqual([list(g) for g in xq.SymbolComplete("cou")], [[], [], []])
        self.assertTrue(set(names).isdisjoint(list(xq.SymbolComplete(""))[2]))

    def test_completion_with_the_debug_information(self):
        xq = self.xq
        elf = fixture_elf()
        self.assertTrue(os.path.exists(elf), "the symbol fixtures were not built: " + elf)
        known = debug_names(elf)
        xq.LoadProgramFileEx(elf, True, SYMBOLS_ONLY)
        for pattern in ("cou", "tal", "_step"):
            with self.subTest(pattern=pattern):
                first = list(xq.SymbolComplete(pattern)[0])
                # The debugging entries' names that start with the pattern, the globals and
                # functions among them.
                self.assertTrue(first, pattern)
                self.assertTrue(set(first) <= known, first)
                self.assertTrue(all(pattern in name for name in first), first)
        self.assertIn("counter", list(xq.SymbolComplete("cou")[0]))
        self.assertIn("tally", list(xq.SymbolComplete("tal")[0]))


if __name__ == "__main__":
    unittest.main()

"""The macros of a program built with -g3, through XQ on XQ-sim serving the simulated board,
from python3: at every line with code of the program, in the file that GetAllSourceFiles names
by gdb's path, MacroValue of each of the program's macros answers what gdb-multiarch's
`info macros FILE:LINE` lists there (value and parameters, or nothing where gdb lists none), for
.debug_macinfo (DWARF 2, strict) and .debug_macro (DWARF 4 and 5)."""
import os
import re
import subprocess
import unittest

from program_environment import program_environment
from xq_sim_fixture import BoardTargetWithFolder, build_o32_program

# Options of LoadProgramFileEx: read the program file's symbols.
SYMBOLS = 0x2
HEADER = r"""
#undef TWICE
#define TWICE(x) ((x) * 2 + BASE)
"""
SOURCE = r"""
#define BASE 1
#include "twice.h"
#define LIMIT 4
int counter;
static int step(int v) { return TWICE(v); }
#undef BASE
#define BASE 5
#include "twice.h"
int main(void) {
    for (int i = 0; i < LIMIT; ++i)
        counter += step(i) + TWICE(i);
#undef LIMIT
    return counter;
}
"""
NAMES = ["BASE", "TWICE", "LIMIT", "__mips__"]
FLAGS = [["-gdwarf-2", "-gstrict-dwarf"], ["-gdwarf-4"], ["-gdwarf-5"]]


def gdb(elf, commands):
    arguments = ["gdb-multiarch", "-nx", "-batch"]
    for command in commands:
        arguments += ["-ex", command]
    return subprocess.run(arguments + [elf], check=True, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, env=program_environment()).stdout


def lines_with_code(elf):
    """(address, path, line) of each line of the source with code, as gdb finds them."""
    text = gdb(elf, ["info line program.c:%d" % n for n in range(1, 18)])
    found = []
    for m in re.finditer(r'Line (\d+) of "([^"]+)" starts at address (0x[0-9a-f]+)', text):
        found.append((int(m.group(3), 16), m.group(2), int(m.group(1))))
    return found


def gdb_macros(elf, path, line):
    """name: [value, parameters] of what gdb lists at the place."""
    macros = {}
    for row in gdb(elf, ["info macros %s:%d" % (path, line)]).splitlines():
        m = re.match(r"^#define (\w+)(\(([^)]*)\))? ?(.*)$", row) or \
            re.match(r"^-D(\w+)(\(([^)]*)\))?=?(.*)$", row)
        if m:
            macros[m.group(1)] = [m.group(4).rstrip(), (m.group(3) or "").replace(" ", "")]
    return macros


class XQMacrosBoardTest(BoardTargetWithFolder, unittest.TestCase):
    def build(self, flags):
        # Each build in a folder of its own: gdb finds the lines by the source's name.
        folder = os.path.join(self.folder, flags[0][2:])
        os.makedirs(folder)
        with open(os.path.join(folder, "twice.h"), "w", encoding="utf-8") as out:
            out.write(HEADER)
        return build_o32_program(folder, "program", SOURCE, "mips-linux-gnu-gcc",
                                 ["-g3"] + flags)

    def test_macro_values_at_every_line_with_code_are_gdbs(self):
        self.xq.Stop()
        for flags in FLAGS:
            with self.subTest(flags=flags):
                elf = self.build(flags)
                self.xq.LoadProgramFileEx(elf, False, SYMBOLS)
                places = lines_with_code(elf)
                self.assertGreater(len(places), 4)
                compared = 0
                for address, path, line in places:
                    handles = [f[0] for f in self.xq.GetAllSourceFiles() if f[1] == path]
                    self.assertEqual(len(handles), 1, path)
                    expected = gdb_macros(elf, path, line)
                    for name in NAMES:
                        answer = list(self.xq.MacroValue(handles[0], line, name))
                        if answer:
                            answer = [answer[0].rstrip(), answer[1].replace(" ", "")]
                        self.assertEqual(answer, expected.get(name, []),
                                         "%s at %s:%d" % (name, path, line))
                        compared += bool(answer)
                self.assertGreater(compared, len(places))


if __name__ == "__main__":
    unittest.main()

"""The declaration texts of C++ references from python3: a small program that g++ builds here
(o32 big-endian DWARF 4 and n64 little-endian DWARF 5, -O0) passes rvalue and lvalue references
as parameters, directly and through a pointer to a function; type().c_declaration() of each
function, and of a variable of the function pointer's typedef, is gdb-multiarch's ptype of the
name, exactly
("&&" for an rvalue reference, "&" for an lvalue one)."""
import os
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment

SOURCE = """\
typedef int (*combine_fn)(int &&, int);
static int add(int &&a, int b) { return a + b; }
combine_fn chosen = add;
int fold(int (*combine)(int &&, int), int &&start) {
    return combine(static_cast<int &&>(start), 2);
}
int scale(const int &by, int &&what) { return by * what; }
int sink;
extern "C" void _start() { sink = fold(chosen, 3) + scale(sink, 4); }
"""
NAMES = ["fold", "add", "scale", "chosen"]
BUILDS = [("be_dwarf4", ["-mabi=32", "-march=mips32r2", "-gdwarf-4"]),
          ("el64_dwarf5", ["-mabi=64", "-EL", "-march=mips64r2", "-gdwarf-5"])]


def tool(*command, cwd=None):
    return subprocess.run(list(command), check=True, stdout=subprocess.PIPE, text=True,
                          cwd=cwd, env=program_environment()).stdout


def build(folder, name, flags):
    with open(os.path.join(folder, "references.cpp"), "w", encoding="utf-8") as source:
        source.write(SOURCE)
    elf = os.path.join(folder, name + ".elf")
    tool("mips-linux-gnu-g++", "-nostdlib", "-ffreestanding", "-static", "-fno-pic",
         "-mno-abicalls", "-Wl,-e,_start", "-Wl,--build-id=none", "-O0", "-fno-exceptions",
         "-fno-rtti", *flags, "-o", elf, "references.cpp", cwd=folder)
    return elf


def ptypes(elf, names):
    commands = [argument for name in names for argument in ("-ex", "ptype " + name)]
    lines = tool("gdb-multiarch", "-nx", "-batch", *commands, elf).splitlines()
    answers = [line[len("type = "):] for line in lines if line.startswith("type = ")]
    if len(answers) != len(names):
        raise AssertionError("gdb answered %r for %r" % (lines, names))
    return dict(zip(names, answers))


class ReferenceTexts(unittest.TestCase):
    def test_function_texts_are_those_of_ptype(self):
        with tempfile.TemporaryDirectory() as folder:
            for name, flags in BUILDS:
                with self.subTest(build=name):
                    elf = build(folder, name, flags)
                    expected = ptypes(elf, NAMES)
                    self.assertIn("&&", expected["add"])
                    program = XQscript.load_program(elf)
                    functions = {s.name(): s for s in program.global_symbols()
                                 if s.name() in NAMES}
                    self.assertEqual(sorted(functions), sorted(NAMES))
                    answered = {n: s.type().c_declaration() for n, s in functions.items()}
                    self.assertEqual(answered, expected)


if __name__ == "__main__":
    unittest.main()

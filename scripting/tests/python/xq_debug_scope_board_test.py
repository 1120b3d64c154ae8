"""A stop found by name in the debug information, from python3 over XQ-sim serving the simulated
board, with the symbols of the demo program built with debug information loaded (the same code
at the same addresses as the demo the board runs). gdb-multiarch -batch reading the same ELF file
is the oracle:
- demo_tick is a name of the debug information: StaticGlobalChoices finds it once, by its own
  name, with the type that gdb's "ptype demo_tick" gives it (the return type, as a function's
  choice shows it), and LookUpSymbol names the address gdb's "info address demo_tick" gives;
- a software breakpoint at that address is hit: the PC read back and the stop address of the
  thread's status are both that address;
- at the stop the function around the PC is demo_tick, and the names of the scope at the PC and
  of the scopes around it (SymbolComplete in scope) are those of gdb's "info scope demo_tick"
  and the program's globals;
- each global of demo.c (AllGlobals) has the type text of gdb's "ptype" and the size of its
  "print sizeof", qualifiers included."""
import re
import subprocess
import unittest

from program_environment import program_environment
from xq_sim_fixture import DebugDemoPerTest, core_address

SOFTWARE = 0
FUNCTION = "demo_tick"


def gdb_answers(elf, commands):
    """gdb-multiarch's output for each command over the ELF file, in order."""
    command = ["gdb-multiarch", "-nx", "-batch"]
    for each in commands:
        command += ["-ex", "echo @@\\n", "-ex", each]
    output = subprocess.run(command + [elf], check=True, stdout=subprocess.PIPE, text=True,
                            env=program_environment()).stdout
    return [chunk.strip() for chunk in output.split("@@\n")[1:]]


def gdb_scope_symbols(answer):
    """The (name, length) pairs of gdb's "info scope" answer."""
    return re.findall(r"^Symbol (\S+) is .*?, length (\d+)\.", answer, re.M | re.S)


def gdb_type(answer):
    """The text after "type = " of a ptype or whatis answer."""
    return answer.split("type = ", 1)[1].strip()


class XQDebugScopeBoardTest(DebugDemoPerTest, unittest.TestCase):
    def setUp(self):
        super().setUp()
        address, ptype = gdb_answers(self.elf, ["info address " + FUNCTION,
                                                "ptype " + FUNCTION])
        found = re.search(r"is a function at address (0x[0-9a-f]+)", address)
        self.assertIsNotNone(found, "gdb finds no function %s: %s" % (FUNCTION, address))
        self.address = int(found.group(1), 16)
        self.function_type = gdb_type(ptype)

    def stop_at_the_function(self):
        """Runs to a breakpoint at the function's address; returns the PC, read back twice."""
        self.xq.CreateBreakpoint(SOFTWARE, core_address(self.address))
        self.assertTrue(self.xq.Run())
        self.assertTrue(self.halts(), "no stop at 0x%08x" % self.address)
        # The register as the MIPS32 core holds it, the status's address as the 64-bit thread
        # that serves the core holds addresses: gdb's sign-extended.
        pc = int(self.xq.ReadRegister("pc"))
        stopped = int(self.xq.GetThreadStatus()[6] or 0)
        self.assertEqual((pc, stopped), (self.address, core_address(self.address)))
        return pc

    def test_the_function_is_found_by_its_name_in_the_debug_information(self):
        choices = [list(choice) for choice in self.xq.StaticGlobalChoices(FUNCTION)]
        self.assertEqual(len(choices), 1, choices)
        name, block = choices[0]
        self.assertEqual(name, FUNCTION)
        # The debug information's choice shows the function's type, as gdb's ptype, not a label.
        self.assertEqual(block.strip("{ }").replace(" ", ""), self.function_type.replace(" ", ""))
        self.assertEqual(self.xq.LookUpSymbol(core_address(self.address)), FUNCTION)

    def test_a_breakpoint_at_its_address_stops_in_its_scope(self):
        pc = self.stop_at_the_function()
        self.assertEqual(self.xq.FindEnclosingFunction(core_address(pc)), FUNCTION)
        scope, = gdb_answers(self.elf, ["info scope " + FUNCTION])
        locals_ = gdb_scope_symbols(scope)
        self.assertTrue(locals_, "gdb lists no symbol in %s: %s" % (FUNCTION, scope))
        names = set(self.xq.SymbolComplete("", True)[2])
        globals_ = [str(description[1]) for description in self.xq.AllGlobals()]
        for name in [name for name, _ in locals_] + globals_ + [FUNCTION]:
            with self.subTest(name=name):
                self.assertIn(name, names)

    def test_the_globals_have_gdbs_types_and_sizes(self):
        descriptions = [list(description) for description in self.xq.AllGlobals()]
        self.assertTrue(descriptions)
        names = [str(description[1]) for description in descriptions]
        answers = gdb_answers(self.elf, [command % name for name in names
                                         for command in ("ptype %s", "print sizeof(%s)")])
        for description, ptype, size in zip(descriptions, answers[0::2], answers[1::2]):
            text, name = description[0], description[1]
            with self.subTest(name=name):
                self.assertEqual(text, gdb_type(ptype))
                self.assertEqual(description[9], int(size.split("=")[1]))


if __name__ == "__main__":
    unittest.main()

"""The backtrace oracle (unwind_oracle.py) on every Linux build of the unwind fixture, under
qemu-user's gdb stub, checked against the other tools:
- gdb's frames, in order, are the fixture's chain from the stop function out to main, with the
  recursion's 131 frames (past the 129 an unwinder must be able to give), and the inlined call
  as a frame of its own where the DWARF describes it;
- the places addr2line gives for each return address (less one: the call's delay slot, where
  gdb looks too) are gdb's frames at that address, inlined calls first, by function, file and
  line; without DWARF each frame's function is the ELF symbol that nm and addr2line place the
  address in (past the compiler-local labels that the n64 builds keep), and no line is known;
- each call site's line is the line of the source's "call:<callee>" marker of the frame's
  callee, and gdb's `bt` lists the same frames;
- at -O0 with DWARF the arguments count the recursion's depth up from 0 at the stop function;
- the stack pointer never falls from a frame to its caller, and each level of the recursion
  lies the stack allocation that objdump reads in unwind_recurse's prologue above the one it
  called.
gdb's own unwinder without DWARF stops after the recursion's first frame at -O2 (its prologue
scan reads no further); those builds are checked as far as gdb goes.
"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import unwind_oracle as oracle  # noqa: E402

paths = oracle.fixture_paths()
BT_LINE = re.compile(r"^#(\d+)\s+(?:0x[0-9a-f]+ in )?(\S+) ")



def expected_chain(dwarf):
    return [f for f in oracle.CHAIN if dwarf or f != oracle.INLINED]


def at_one_pc(frames):
    """The frames from level 1 out, in runs that share a pc (inlined calls, then their caller)."""
    runs = []
    for frame in frames[1:]:
        if runs and runs[-1][-1].inline and runs[-1][-1].pc == frame.pc:
            runs[-1].append(frame)
        else:
            runs.append([frame])
    return runs


class UnwindOracleTest(unittest.TestCase):
    def test_the_manifest_lists_every_build(self):
        names = [row[0] for row in paths.FIXTURES]
        self.assertEqual(len(names), 24)
        self.assertEqual(len(set(names)), 24)
        for row in paths.FIXTURES:
            for program in row[5:7]:
                self.assertTrue(os.path.isfile(program), program)
        with open(paths.MANIFEST) as manifest:
            self.assertEqual([line.split() for line in manifest],
                             [[str(field) for field in row] for row in paths.FIXTURES])

    def test_a_fixture_is_found_by_its_name(self):
        name, abi, order, _, _, _, program = paths.FIXTURES[-1]
        by_name, _ = oracle.fixture_backtrace(name)
        by_path, _ = oracle.backtrace(program, paths.QEMU[(abi, order)])
        self.assertEqual(by_name, by_path)
        with self.assertRaises(oracle.OracleError):
            oracle.fixture_backtrace("unwind_no_such_build")

    def test_gdb_unwinds_every_linux_build_as_the_tools_place_its_addresses(self):
        marks = oracle.call_site_lines()
        for name, abi, order, dwarf, opt, _, program in paths.FIXTURES:
            with self.subTest(fixture=name):
                self.check_build(program, abi, order, dwarf, opt, marks)

    def check_build(self, program, abi, order, dwarf, opt, marks):
        frames, bt = oracle.backtrace(program, paths.QEMU[(abi, order)])
        chain = oracle.collapsed_chain(frames)
        self.assertEqual(frames[0].function, oracle.STOP_FUNCTION)
        self.assertEqual(chain, expected_chain(dwarf)[:len(chain)])
        depth = sum(1 for f in frames if f.function == oracle.RECURSION)
        if dwarf or opt == "O0":
            self.assertEqual(chain, expected_chain(dwarf))
            self.assertEqual(depth, oracle.RECURSION_FRAMES)
            self.assertGreater(len(frames), 129)
        self.assertEqual([f.level for f in frames], list(range(len(frames))))
        # bt's lines are the same frames.
        listed = [found.groups() for found in map(BT_LINE.match, bt) if found]
        self.assertEqual([(str(f.level), f.function) for f in frames], listed)

        runs = at_one_pc(frames)
        places = oracle.addr2line(program, [run[0].pc - 1 for run in runs])
        symbols = oracle.function_symbols(program)
        for run, found in zip(runs, places):
            where = "%s at 0x%x" % (run[-1].function, run[0].pc)
            self.assertEqual(oracle.symbol_at(symbols, run[0].pc - 1), run[-1].function, where)
            if not dwarf:
                # addr2line falls back on the ELF symbols too, and knows no line; it names the
                # nearest symbol, a compiler-local label where the build keeps one, which gdb
                # passes over to the function's own.
                self.assertEqual(len(found), 1, where)
                named = found[0].function
                if oracle.is_local_label(named):
                    self.assertEqual(abi, "n64r6", where)
                else:
                    self.assertEqual(named, run[-1].function, where)
                self.assertEqual(found[0].line, 0, where)
                self.assertEqual([f.line for f in run], [0] * len(run), where)
                continue
            self.assertEqual([(p.function, os.path.basename(p.file), p.line) for p in found],
                             [(f.function, os.path.basename(f.file), f.line) for f in run], where)
        if dwarf:
            for callee, caller in zip(frames, frames[1:]):
                self.assertIn(caller.line, marks[callee.function],
                              "%s calling %s" % (caller.function, callee.function))
        # The stack grows down: outward, sp never falls; the recursion's levels lie one frame
        # apart.
        known = [f.sp for f in frames if f.sp is not None]
        self.assertEqual(known, sorted(known))
        recursion_sp = [f.sp for f in frames if f.function == oracle.RECURSION]
        if len(recursion_sp) > 1:
            size = oracle.prologue_allocation(program, oracle.RECURSION)
            self.assertEqual({b - a for a, b in zip(recursion_sp, recursion_sp[1:])}, {size})
        if dwarf and opt == "O0":
            stop_arguments = dict(frames[0].arguments)
            self.assertEqual(stop_arguments["depth"], "0")
            recursion = [dict(f.arguments) for f in frames if f.function == oracle.RECURSION]
            self.assertEqual([int(a["depth"]) for a in recursion], list(range(depth)))
            self.assertEqual({a["tag"] for a in recursion}, {stop_arguments["tag"]})


if __name__ == "__main__":
    unittest.main()

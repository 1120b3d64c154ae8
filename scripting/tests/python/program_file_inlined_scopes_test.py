"""The function scope of an address from python3 where gcc's strict DWARF 2 at -O2 gives an
inlined copy only the first stretch of its code: the rarely taken block of update_bbox, inlined
into main, lies past the copy's range (llvm-dwarfdump-14 reads both ranges). At every 4-byte
address of main, scope_at_address() answers a scope whose range holds the address and whose
function is the one gdb-multiarch's `list *address` names (main, where the block lies outside
the copy), for o32 in both byte orders."""
import os
import re
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment

SOURCE = """\
struct box { int lo_x, lo_y, hi_x, hi_y; };
volatile int sink;
struct box scene_box;
int points[16];

static inline void update_bbox(struct box *b, const int *p, int n) {
    for (int i = 0; i + 1 < n; i += 2) {
        int x = p[i], y = p[i + 1];
        if (__builtin_expect(x > b->hi_x, 0)) {
            int wide = x * 3 + sink;
            sink = wide;
            b->hi_x = wide + sink;
        }
        if (y < b->lo_y) b->lo_y = y;
    }
}

int main(void) {
    for (int i = 0; i < 16; ++i)
        points[i] = sink + i;
    update_bbox(&scene_box, points, sink);
    return scene_box.hi_x;
}
"""
COMPILERS = ["mips-linux-gnu-gcc", "mipsel-linux-gnu-gcc"]


def tool(*command, cwd=None):
    return subprocess.run(list(command), check=True, stdout=subprocess.PIPE, text=True,
                          cwd=cwd, env=program_environment()).stdout


def build(folder, compiler):
    with open(os.path.join(folder, "scene_main.c"), "w", encoding="utf-8") as source:
        source.write(SOURCE)
    elf = os.path.join(folder, compiler + ".elf")
    tool(compiler, "-nostdlib", "-ffreestanding", "-static", "-fno-pic", "-mno-abicalls",
         "-Wl,-e,main", "-Wl,--build-id=none", "-gdwarf-2", "-gstrict-dwarf", "-O2", "-o", elf,
         "scene_main.c", cwd=folder)
    return elf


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


class InlinedScopes(unittest.TestCase):
    def test_function_scope_holds_the_address_and_is_gdbs(self):
        with tempfile.TemporaryDirectory() as folder:
            for compiler in COMPILERS:
                with self.subTest(compiler=compiler):
                    elf = build(folder, compiler)
                    ranges = code_ranges(elf)
                    main = [r for r in ranges if r[:2] == ("DW_TAG_subprogram", "main")]
                    copy = [r for r in ranges if r[0] == "DW_TAG_inlined_subroutine"]
                    self.assertEqual((len(main), len(copy)), (1, 1), ranges)
                    # The fixture holds what it is for: a block of the copy past its range.
                    outside = [r for r in ranges if r[0] == "DW_TAG_lexical_block" and
                               r[2] >= copy[0][3] and r[3] > r[2]]
                    self.assertTrue(outside, ranges)
                    addresses = list(range(main[0][2], main[0][3], 4))
                    expected = gdb_functions(elf, addresses)
                    program = XQscript.load_program(elf)
                    answered = []
                    for address in addresses:
                        scope = program.scope_at_address(address)
                        holds = scope.start_address() <= address < scope.end_address()
                        answered.append(scope.symbol().name() if holds else
                                        "%s [0x%x, 0x%x)" % (scope.symbol().name(),
                                                             scope.start_address(),
                                                             scope.end_address()))
                    named = ["update_bbox" if copy[0][2] <= a < copy[0][3] else n
                             for a, n in zip(addresses, expected)]
                    self.assertIn("main", named)
                    self.assertIn("update_bbox", named)
                    self.assertEqual(dict(zip(map(hex, addresses), answered)),
                                     dict(zip(map(hex, addresses), named)))


if __name__ == "__main__":
    unittest.main()

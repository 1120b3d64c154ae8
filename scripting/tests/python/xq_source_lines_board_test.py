"""The source line at a code address through XQ on XQ-sim serving the simulated board, from
python3: for a program that gcc built without optimisation in DWARF 2 to 5 and either byte
order, SourceFileInfoAt at every instruction of every function names the file and line that
addr2line gives for that address, and an address outside every function names no line.

Files compare by base name: XQ names a file by its path joined with the compile directory,
addr2line by the line table's name."""
import os
import subprocess
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import BoardTargetWithFolder, build_o32_program, core_address

# Options of LoadProgramFileEx: read the program file's symbols.
SYMBOLS = 0x2
SOURCE = r"""
int counter;
int table[8];

static int twice(int v)
{
    int r = v * 2;
    return r;
}

static int sum(int n)
{
    int s = 0;
    for (int i = 0; i < n; ++i) {
        int t = twice(i);
        s += t;
        table[i & 7] = s;
    }
    return s;
}

int main(void)
{
    for (int i = 0; i < 4; ++i)
        counter += sum(i);
    return counter;
}
"""
TOOLS = {"big": "mips-linux-gnu-", "little": "mipsel-linux-gnu-"}


def run(command, text_in=None):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True, input=text_in,
                          env=program_environment()).stdout


class XQSourceLinesBoardTest(BoardTargetWithFolder, unittest.TestCase):
    def build(self, endian, version):
        return build_o32_program(self.folder, "lines_%s_%d" % (endian, version), SOURCE,
                                 TOOLS[endian] + "gcc", ["-gdwarf-%d" % version])

    def instructions(self, endian, elf):
        """Every 4-byte address of every function, by nm's addresses and sizes."""
        addresses = []
        for line in run([TOOLS[endian] + "nm", "-S", elf]).splitlines():
            fields = line.split()
            if len(fields) == 4 and fields[2] in "Tt":
                start, size = int(fields[0], 16), int(fields[1], 16)
                addresses.extend(range(start, start + size, 4))
        return addresses

    def test_every_instruction_has_addr2lines_line(self):
        self.xq.Stop()
        for endian in ("big", "little"):
            for version in (2, 3, 4, 5):
                with self.subTest(endian=endian, version=version):
                    elf = self.build(endian, version)
                    addresses = self.instructions(endian, elf)
                    self.assertGreater(len(addresses), 20)
                    answers = run([TOOLS[endian] + "addr2line", "-e", elf],
                                  "".join("%x\n" % a for a in addresses)).splitlines()
                    self.assertEqual(len(answers), len(addresses))
                    self.xq.LoadProgramFileEx(elf, False, SYMBOLS)
                    lines = set()
                    for address, answer in zip(addresses, answers):
                        name, _, line = answer.split(" ")[0].rpartition(":")
                        self.assertTrue(line.isdigit() and int(line) > 0, answer)
                        info = self.xq.SourceFileInfoAt(core_address(address))
                        self.assertEqual((os.path.basename(info[1]), info[3]),
                                         (os.path.basename(name), int(line)),
                                         "at 0x%x" % address)
                        lines.add(info[3])
                    # The program's lines are told apart, not one line for every address.
                    self.assertGreater(len(lines), 10)
                    # Below the program's code there is no line.
                    self.assertEqual(self.xq.SourceFileInfoAt(core_address(0x1000))[3], 0)


if __name__ == "__main__":
    unittest.main()

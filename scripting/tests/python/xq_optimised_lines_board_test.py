"""The source lines of an optimised 64-bit C program through XQ from python3, on the board's MIPS64
core with the program loaded by XQ.LoadProgramFile (testing/mips_board/programs64/lines_inline.c
at -O2: DWARF 4 big-endian, DWARF 5 little-endian; clamp_coord is inlined once into clamp_one and
twice, interleaved, into clamp_span, so that its copies have several ranges and rows of several
lines share addresses), against the Debian tools reading the same ELF:
- at every address where a row of llvm-dwarfdump-14 --debug-line starts and at every instruction
  inside nm's function ranges, source_at_address and SourceFileInfoAt name the file and line
  mips-linux-gnu-addr2line gives: of the rows at one address the last, and inside the later
  ranges of an inlined copy the row that covers the address. The alignment padding between two
  functions is left out: addr2line names the row before it, while a look-up that keeps to a
  function finds none there.
"""
import re
import subprocess
import unittest

from program_environment import program_environment
from xq_sim_fixture import on_mips64_board, program64_elf


def tool(*command):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True,
                          env=program_environment()).stdout


def row_addresses(elf):
    """The addresses where llvm-dwarfdump-14's rows start (end_sequence rows left out)."""
    starts = set()
    for line in tool("llvm-dwarfdump-14", "--debug-line", elf).splitlines():
        found = re.match(r"^0x([0-9a-f]{16})\s+\d+\s+\d+\s+\d+\s+\d+\s+\d+\s+(.*)$", line)
        if found and "end_sequence" not in found.group(2):
            starts.add(int(found.group(1), 16))
    return starts


def function_instructions(elf):
    """Every instruction address inside the sized function symbols nm -S lists."""
    addresses = set()
    for line in tool("mips-linux-gnu-nm", "-S", elf).splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "Tt":
            start, size = int(parts[0], 16), int(parts[1], 16)
            addresses.update(range(start, start + size, 4))
    return addresses


def addr2line(elf, addresses):
    """addr2line's "file:line" of each address, without its discriminator."""
    return [line.split(" (discriminator")[0] for line in tool(
        "mips-linux-gnu-addr2line", "-e", elf, *["0x%x" % a for a in addresses]).splitlines()]


class XQOptimisedLinesBoardTest(unittest.TestCase):

    def on_board(self, check):
        for endian in ("big", "little"):
            with self.subTest(endian=endian):
                elf = program64_elf("lines_inline", endian)
                on_mips64_board(elf, endian, lambda xq: check(xq, elf))

    def test_every_address_names_the_line_addr2line_gives(self):
        def check(xq, elf):
            program = xq.GetProgramFile()
            inside = function_instructions(elf)
            addresses = sorted(row_addresses(elf) | inside)
            self.assertGreater(len(inside), 60)
            for address, answer in zip(addresses, addr2line(elf, addresses)):
                source = program.source_at_address(address)
                self.assertEqual("%s:%d" % (source.filename(), source.line()), answer,
                                 hex(address))
                info = xq.SourceFileInfoAt(address)
                self.assertEqual("%s:%d" % (info[1], info[3]), answer, hex(address))
        self.on_board(check)


if __name__ == "__main__":
    unittest.main()

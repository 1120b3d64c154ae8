"""Symbol loads of programs with DWARF debug information through XQ on XQ-sim serving the
simulated board, from python3: a program that gcc built with DWARF 2 to 5 in either byte order
loads its symbols (nm's names read back through the loaded tables) with no warning, and the
enclosing function of each of its code addresses is the one addr2line names; a copy whose
.debug_info section claims 2 GiB, lying in a sparse tail of the file, loads its linkage symbols
too, and the load's progress object hears the warning that refuses its debug information."""
import os
import struct
import subprocess
import unittest

import XQscript
from program_environment import program_environment
from xq_sim_fixture import BoardTargetWithFolder, LoadMessages, build_o32_program, core_address

# Options of LoadProgramFileEx: read the program file's symbols.
SYMBOLS = 0x2
REFUSED = "Object file: debug section size exceeds 2GB limit\n.debug_info"
SOURCE = r"""
int counter;
static int twice(int v) { return v * 2; }
int main(void) {
    for (int i = 0; i < 4; ++i)
        counter += twice(i);
    return counter;
}
"""
COMPILERS = {"big": "mips-linux-gnu-gcc", "little": "mipsel-linux-gnu-gcc"}


def section_headers(elf):
    """(index, name, offset, size) of each section, as readelf lists them."""
    listing = subprocess.run(["readelf", "-S", "-W", elf], check=True, stdout=subprocess.PIPE,
                             text=True, env=program_environment()).stdout
    rows = []
    for line in listing.splitlines():
        if "[" not in line or "]" not in line:
            continue
        number = line[line.index("[") + 1:line.index("]")].strip()
        fields = line[line.index("]") + 1:].split()
        if number.isdigit() and len(fields) >= 5:
            rows.append((int(number), fields[0], int(fields[3], 16), int(fields[4], 16)))
    return rows


def nm_address(elf, name):
    listing = subprocess.run(["mips-linux-gnu-nm", elf], check=True, stdout=subprocess.PIPE,
                             text=True, env=program_environment()).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[2] == name:
            return int(fields[0], 16)
    raise AssertionError("nm names no %s in %s" % (name, elf))


def nm_functions(elf):
    """(address, size) of each code symbol with a size, as nm -S lists them."""
    listing = subprocess.run(["mips-linux-gnu-nm", "-S", elf], check=True, stdout=subprocess.PIPE,
                             text=True, env=program_environment()).stdout
    functions = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in ("T", "t"):
            functions.append((int(fields[0], 16), int(fields[1], 16)))
    return functions


def names_at_addresses(elf):
    """nm's names by address, in nm's order."""
    listing = subprocess.run(["mips-linux-gnu-nm", "-n", elf], check=True, stdout=subprocess.PIPE,
                             text=True, env=program_environment()).stdout
    names = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3:
            names.setdefault(int(fields[0], 16), []).append(fields[2])
    return names


def addr2line_functions(elf, addresses):
    """The function that addr2line -f names at each address."""
    listing = subprocess.run(["mips-linux-gnu-addr2line", "-f", "-e", elf] +
                             ["0x%x" % a for a in addresses], check=True,
                             stdout=subprocess.PIPE, text=True, env=program_environment()).stdout
    return listing.splitlines()[0::2]


class XQDwarfProgramLoadBoardTest(BoardTargetWithFolder, unittest.TestCase):
    def build(self, endian, version):
        return build_o32_program(self.folder, "dwarf_program_%s_%d" % (endian, version), SOURCE,
                                 COMPILERS[endian], ["-gdwarf-%d" % version])

    def with_huge_debug_info(self, elf, endian):
        """A copy whose .debug_info header claims 2 GiB from a 16-aligned offset past the end of
        the file's bytes; the file is extended sparsely to hold it."""
        order = ">" if endian == "big" else "<"
        with open(elf, "rb") as source:
            data = bytearray(source.read())
        (section_headers_at,) = struct.unpack_from(order + "I", data, 0x20)
        index = [row[0] for row in section_headers(elf) if row[1] == ".debug_info"][0]
        header = section_headers_at + 40 * index
        offset = (len(data) + 15) & ~15
        struct.pack_into(order + "II", data, header + 16, offset, 0x80000000)
        copy = elf + ".huge"
        with open(copy, "wb") as out:
            out.write(data)
            out.truncate(offset + 0x80000000)
        return copy

    def load_symbols(self, elf):
        progress = LoadMessages()
        self.xq.LoadProgramFileEx(elf, False, SYMBOLS, progress)
        self.assertEqual(self.xq.GetProgramFileName(), elf)
        # The linkage symbols are read: main is named at nm's address.
        self.assertEqual(self.xq.LookUpSymbol(core_address(nm_address(elf, "main"))), "main")
        return progress.messages

    def test_programs_of_every_dwarf_version_load_their_symbols(self):
        self.xq.Stop()
        for endian in ("big", "little"):
            for version in (2, 3, 4, 5):
                with self.subTest(endian=endian, version=version):
                    elf = self.build(endian, version)
                    self.assertIn(".debug_info", [row[1] for row in section_headers(elf)])
                    messages = self.load_symbols(elf)
                    self.assertFalse([m for m in messages if m.startswith(("Warning: ", "Object file: "))],
                                     messages)

    def test_the_enclosing_function_of_every_code_address_is_addr2lines(self):
        self.xq.Stop()
        for endian in ("big", "little"):
            for version in (2, 5):
                with self.subTest(endian=endian, version=version):
                    elf = self.build(endian, version)
                    self.load_symbols(elf)
                    addresses = [a for start, size in nm_functions(elf)
                                 for a in range(start, start + size, 4)]
                    self.assertGreater(len(addresses), 8)
                    # The function is named by a label at its start: the function's own, or
                    # (until the debug information's labels are read) another label there.
                    names = names_at_addresses(elf)
                    starts = {name: start for start, _ in nm_functions(elf)
                              for name in names[start]}
                    for address, function in zip(addresses, addr2line_functions(elf, addresses)):
                        self.assertIn(function, starts)
                        self.assertIn(self.xq.FindEnclosingFunction(core_address(address)),
                                      names[starts[function]], hex(address))

    def test_a_debug_info_of_2_gib_is_refused_with_a_warning(self):
        self.xq.Stop()
        for endian in ("big", "little"):
            with self.subTest(endian=endian):
                huge = self.with_huge_debug_info(self.build(endian, 4), endian)
                messages = self.load_symbols(huge)
                self.assertIn(REFUSED, messages)


if __name__ == "__main__":
    unittest.main()

"""A Jov program downloaded and verified from python3 with the deliverable module, over XQ-sim
serving the chain model's Quv system in each of its generations. A Jov program's addresses count
code units (12 bytes on the model's cores): the download puts each unit of the program's code
into the code word the unit's address names (the words a binary file of the same bytes makes at
a unit) and sets the PC to the entry unit, as the chain model's code words and PC read back; the
verify that follows finds what was written."""
import os
import struct
import subprocess
import tempfile
import unittest

from program_environment import program_environment
from xq_jov_thread_board_test import SharedQuvBoards

# Code words in target order: (0xA1, r, i) adds i to bank A register r.
INCREMENT = [(0xA1, 3, 1), (0xA1, 4, 2), (0xA1, 5, 3)]
# The program's first code unit and its entry unit, inside what the model reports (0 to 15).
FIRST_UNIT, ENTRY_UNIT = 9, 10
# Where a binary file puts the same code for comparison.
REFERENCE_UNIT = 1
START_PC = 2
CODE_UNIT_BYTES = 12
# Options of LoadProgramFileEx: download, symbols, verify.
DOWNLOAD, SYMBOLS, VERIFY = 0x1, 0x2, 0x200
JOV_MACHINE = 52445
MACHINE_OFFSET = 18


def run(*command, cwd=None):
    return subprocess.run(list(command), check=True, stdout=subprocess.PIPE, text=True,
                          cwd=cwd, env=program_environment()).stdout


def jov_program(folder, code, first, entry):
    """A Jov program made with Debian's binutils: the code bytes as .text at code unit first,
    entered at unit entry, the ELF header given the Jov machine number."""
    source = os.path.join(folder, "jov.s")
    with open(source, "w") as text:
        text.write("\t.text\n\t.globl _start\n_start:\n")
        text.write("\t.byte %s\n" % ", ".join("0x%02x" % b for b in code))
    run("as", "--32", "-o", "jov.o", "jov.s", cwd=folder)
    run("ld", "-m", "elf_i386", "-Ttext=%d" % first, "-e", str(entry), "--build-id=none",
        "-o", "jov.linked", "jov.o", cwd=folder)
    with open(os.path.join(folder, "jov.linked"), "rb") as f:
        data = bytearray(f.read())
    data[MACHINE_OFFSET:MACHINE_OFFSET + 2] = struct.pack("<H", JOV_MACHINE)
    program = os.path.join(folder, "jov.elf")
    with open(program, "wb") as f:
        f.write(data)
    return program


def text_section(program):
    """readelf's address and size of the program's .text."""
    for line in run("readelf", "-SW", program).splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 5 and fields[1] == ".text":
            return int(fields[3], 16), int(fields[5], 16)
    raise AssertionError("readelf lists no .text in %s" % program)


class XQJovDownloadBoardTest(SharedQuvBoards):
    board_options = {"pc": START_PC}

    def code_bytes(self, words):
        order = ">" if self.xq.GetEndian() else "<"
        return b"".join(struct.pack(order + "3I", *word) for word in words)

    def test_a_download_puts_each_code_unit_at_its_word_and_verifies(self):
        def check(board):
            xq = self.xq
            code = self.code_bytes(INCREMENT)
            units = range(FIRST_UNIT, FIRST_UNIT + len(INCREMENT))
            with tempfile.TemporaryDirectory() as scratch:
                program = jov_program(scratch, code, FIRST_UNIT, ENTRY_UNIT)
                self.assertEqual(text_section(program), (FIRST_UNIT, CODE_UNIT_BYTES * len(units)))
                before = board.state()
                xq.LoadProgramFileEx(program, True, DOWNLOAD | SYMBOLS | VERIFY)
                after = board.state()
                # The code words the same bytes make when a binary file puts them at a code unit
                # of the core as the download left it.
                raw = os.path.join(scratch, "code.bin")
                with open(raw, "wb") as f:
                    f.write(code)
                xq.LoadBinaryFile(raw, REFERENCE_UNIT)
                reference = board.state()
                expected = [reference["code%d" % (REFERENCE_UNIT + k)] for k in range(len(units))]
                self.assertNotIn((0, 0, 0), expected)
                self.assertEqual([after["code%d" % n] for n in units], expected)
                # Nothing else of the code memory changed.
                self.assertEqual({n: after["code%d" % n] for n in range(16) if n not in units},
                                 {n: before["code%d" % n] for n in range(16) if n not in units})
                self.assertEqual(after["pc"], ENTRY_UNIT)
                self.assertEqual(xq.ReadRegister("pc"), ENTRY_UNIT)

        self.on_each_generation(check)


if __name__ == "__main__":
    unittest.main()

"""ProgramFileInfo of program files on disk, from python3, without a target: every ELF fixture of
the build's manifest gives the processor kind, architecture, ABI, entry point, byte order and
operating-system kind that readelf and pyelftools (elf_oracle.py) read from the file; a file that
is no program, an empty one and a missing one raise the object-file reader's message."""
import json
import os
import shutil
import sys
import tempfile
import unittest

import XQscript

MANIFEST = os.environ["XQ_ELF_FIXTURES_MANIFEST"]
sys.path.insert(0, os.path.dirname(os.environ["XQ_ELF_ORACLE"]))
import elf_oracle  # noqa: E402  (found through the path above)

# The architecture levels, as the oracle names them, in the numbering of the result.
ARCHITECTURES = {"mips1": 1, "mips2": 2, "mips3": 3, "mips4": 4, "mips5": 5, "mips32": 6,
                 "mips64": 7, "mips32r2": 8, "mips64r2": 9, "mips32r6": 10, "mips64r6": 11}
ABIS = {"o32": 1, "o64": 2, "n32": 3, "n64": 4, "eabi32": 5, "eabi64": 6, "none": 9}
MIPS, X86, MIPS64 = 5, 6, 9
# The operating-system kind of an ELF file: neither an embedded nor a Linux one by itself.
ELF_OPERATING_SYSTEM = 2


def fixtures():
    with open(MANIFEST, encoding="utf-8") as manifest:
        return json.load(manifest)


def expected_information(path):
    """The six words of ProgramFileInfo as the oracle's view of the file's header gives them."""
    description, disagreements = elf_oracle.describe(path)
    if disagreements:
        raise AssertionError("the oracle's tools disagree on %s: %s" % (path, disagreements))
    header = description["header"]
    if header["machine"] == "EM_MIPS":
        kind = MIPS64 if header["class"] == 64 else MIPS
        architecture = ARCHITECTURES[header["isa"]]
        big = header["data"] == "be"
    else:
        kind = {"EM_X86_64": X86, "EM_386": X86}[header["machine"]]
        architecture, big = 0, False
    # A relocatable object has no entry point; the low 32 bits of any other's.
    entry = header["entry"] & 0xFFFFFFFF if header["type"] in ("ET_EXEC", "ET_DYN") else 0
    return (kind, architecture, ABIS[header["abi"]], entry, int(big), ELF_OPERATING_SYSTEM)


class ProgramFileInfoTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xq = XQscript.CreateXQ()
        cls.fixtures = fixtures()

    def information(self, path):
        return tuple(int(word) for word in self.xq.ProgramFileInfo(path))

    def test_every_fixture_reads_as_the_oracle_reads_it(self):
        self.assertNotEqual(self.fixtures, [], MANIFEST)
        for fixture in self.fixtures:
            with self.subTest(fixture=fixture["name"]):
                expected = expected_information(fixture["path"])
                self.assertEqual(self.information(fixture["path"]), expected)
                # A MIPS file's kind carries its width, which the manifest also names.
                if fixture["machine"] == "mips":
                    self.assertEqual(expected[0] == MIPS64, fixture["width"] == 64)

    def test_a_file_far_larger_than_memory_reads_as_its_headers_say(self):
        # The program followed by a hole of 64 GiB: only its headers and tables are read.
        fixture = self.fixtures[0]["path"]
        with tempfile.TemporaryDirectory() as directory:
            huge = os.path.join(directory, "huge.elf")
            shutil.copyfile(fixture, huge)
            os.truncate(huge, 64 << 30)
            self.assertEqual(self.information(huge), self.information(fixture))

    def test_files_that_are_no_program_raise_the_readers_message(self):
        with tempfile.TemporaryDirectory() as directory:
            text = os.path.join(directory, "notes.txt")
            with open(text, "w", encoding="ascii") as stream:
                stream.write("These are notes, not a program.\n" * 4)
            empty = os.path.join(directory, "empty.elf")
            open(empty, "wb").close()
            cases = ((text, "Object file: not an ELF"),
                     (empty, "Object file: empty file"),
                     (os.path.join(directory, "missing.elf"), "Object file: non-existent file"),
                     (directory, "Object file: non-existent file"))
            for path, message in cases:
                with self.subTest(path=os.path.basename(path)):
                    with self.assertRaises(XQscript.ProgramFileError) as caught:
                        self.xq.ProgramFileInfo(path)
                    self.assertIs(type(caught.exception), XQscript.ProgramFileError)
                    self.assertEqual(str(caught.exception), message)


if __name__ == "__main__":
    unittest.main()

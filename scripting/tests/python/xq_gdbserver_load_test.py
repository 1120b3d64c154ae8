"""A program loaded through a gdbserver target: the script adds `gdbserver --multi`, which runs no
process yet, as a gdbserver target and loads the GDB fixture's i386 program on it. The server gets
the program as a file of its own (made in its folder) and starts it: a child thread appears,
stopped at the ELF's entry point, its memory holding the ELF's loaded bytes as objdump shows them.
The file the server made is read back from the file system: its mode is 0755 (not
world-writable) and its bytes are the program without what follows its loaded image, compared
with `objcopy --strip-debug` of the program piece by piece: the same ELF header but for the
section-table fields, the same program headers, the same bytes up to the cut, the sections of the
loaded image with the same headers, and the program's own section-name table; the symbol and
string tables that objcopy keeps are cut as well. A program the server cannot run (a MIPS one on
this host) fails the load, and no thread appears."""

import faulthandler
import os
import re
import subprocess
import sys
import tempfile
import unittest

import XQscript

PATHS = os.environ.get("XQ_GDB_FIXTURE_PATHS", "")
if PATHS:
    sys.path.insert(0, PATHS)
import gdb_fixture_paths  # noqa: E402

sys.path.insert(0, gdb_fixture_paths.HELPERS)
import gdb_servers  # noqa: E402

PROGRAM = gdb_fixture_paths.I386_PROGRAM
# The server describes x86 registers in little-endian order; the connection says so.
OPTIONS = {"endian": "little"}
ELF32_HEADER = 52
# Bytes of the ELF32 header that name the section table: e_shoff, e_shnum and e_shstrndx.
SECTION_TABLE_FIELDS = set(range(32, 36)) | set(range(48, 52))


def tool(*arguments):
    return subprocess.run(list(arguments), check=True, capture_output=True, text=True).stdout


def entry_point(program):
    return int(re.search(r"Entry point address:\s+0x([0-9a-f]+)",
                         tool("readelf", "-h", program)).group(1), 16)


def sections(program):
    """name -> (the rest of readelf's line after the name, offset, size, flags) per section."""
    found = {}
    for line in tool("readelf", "-S", "-W", program).splitlines():
        match = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+(\S+\s+([0-9a-f]+)\s+([0-9a-f]+)\s+"
                         r"([0-9a-f]+)\s+\S+\s+(\S*)\s+\d+\s+\d+\s+\d+)$", line)
        if match and match.group(2).split()[0] != "NULL":
            found[match.group(1)] = (match.group(2), int(match.group(4), 16),
                                     int(match.group(5), 16), match.group(6))
    return found


def header_field(program, label):
    return int(re.search(label + r":\s+(\d+)", tool("readelf", "-h", "-W", program)).group(1))


def loaded_end(program):
    """The end in the file of the loaded segments, as readelf lists them."""
    end = 0
    for line in tool("readelf", "-l", "-W", program).splitlines():
        fields = line.split()
        if fields and fields[0] == "LOAD":
            end = max(end, int(fields[1], 16) + int(fields[4], 16))
    return end


def dumped_contents(program, names):
    """address -> bytes of each named section, as objdump -s dumps them."""
    arguments = ["objdump", "-s"]
    for name in names:
        arguments += ["-j", name]
    blocks = {}
    start = None
    for line in tool(*arguments, program).splitlines():
        if line.startswith("Contents of section"):
            start = None
            continue
        match = re.match(r"^ ([0-9a-f]+) ((?:[0-9a-f]{2,8} ){1,4})", line + " ")
        if not match:
            continue
        address = int(match.group(1), 16)
        data = bytes.fromhex(match.group(2).replace(" ", ""))
        if start is not None and start + len(blocks[start]) == address:
            blocks[start] += data
        else:
            start = address
            blocks[start] = data
    return blocks


def file_bytes(path):
    with open(path, "rb") as data:
        return data.read()


class GdbServerProgramLoadTest(unittest.TestCase):
    def setUp(self):
        for name, value in (("gdbserver", gdb_fixture_paths.GDBSERVER),
                            ("the i386 program", PROGRAM)):
            if not value or not os.path.exists(value):
                self.fail("%s is missing: %r" % (name, value))
        folder = tempfile.TemporaryDirectory(prefix="xq_gdbserver_load_")
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.server = gdb_servers.GdbServer.gdbserver_multi(self.folder)
        self.addCleanup(self.server.close)
        self.xq = XQscript.CreateXQ()
        self.addCleanup(self.xq.Disconnect)
        self.targets = self.xq.AddTarget("gdbserver " + self.server.address, OPTIONS)

    def test_a_loaded_program_is_downloaded_started_and_stopped_at_its_entry(self):
        self.assertEqual(len(self.targets), 1)
        self.assertEqual(self.xq.GetChildThreads(), [])
        self.assertEqual(os.listdir(self.folder), [])
        self.xq.LoadProgramFile(PROGRAM)

        # The started process is the target's one child, stopped at the ELF's entry point.
        [child] = self.xq.GetChildThreads()
        self.assertEqual(child, self.targets[0] + "sw0")
        self.xq.SelectTarget(child)
        self.assertFalse(self.xq.IsRunning())
        self.assertEqual(self.xq.ReadRegister("pc"), entry_point(PROGRAM))
        # Its memory holds the loaded sections' bytes.
        allocated = [name for name, (_, _, _, flags) in sections(PROGRAM).items()
                     if "A" in flags]
        blocks = dumped_contents(PROGRAM, allocated)
        self.assertTrue(blocks)
        for address, data in blocks.items():
            with self.subTest(address=hex(address)):
                self.assertEqual(bytes(self.xq.ReadMemoryBlock(address, len(data), 0)), data)

        # The server made the file in its folder, not world-writable.
        name = os.path.basename(PROGRAM)
        self.assertEqual(os.listdir(self.folder), [name])
        made = os.path.join(self.folder, name)
        self.assertEqual(os.stat(made).st_mode & 0o7777, 0o755)
        downloaded = file_bytes(made)
        stripped = os.path.join(self.folder, "objcopy-strip-debug")
        tool("objcopy", "--strip-debug", PROGRAM, stripped)
        by_objcopy = file_bytes(stripped)
        original = file_bytes(PROGRAM)

        ours, theirs, program = sections(made), sections(stripped), sections(PROGRAM)
        self.assertIn(".debug_info", program)
        # The cut is at the first section of the program past its loaded image.
        end = loaded_end(PROGRAM)
        cut = min(offset for _, offset, _, _ in program.values() if offset >= end)
        # Up to the cut the file is objcopy's, and the program's, but for the section-table
        # fields of the ELF header.
        self.assertEqual(downloaded[ELF32_HEADER:cut], by_objcopy[ELF32_HEADER:cut])
        self.assertEqual(downloaded[ELF32_HEADER:cut], original[ELF32_HEADER:cut])
        self.assertEqual([i for i in range(ELF32_HEADER) if downloaded[i] != by_objcopy[i]],
                         [i for i in sorted(SECTION_TABLE_FIELDS)
                          if downloaded[i] != by_objcopy[i]])
        self.assertEqual(tool("readelf", "-l", "-W", made), tool("readelf", "-l", "-W", stripped))
        # The sections left are those of the loaded image, as objcopy's, and the section-name
        # table, the program's own, moved to the cut; objcopy's symbol and string tables are not.
        kept = {name for name, (_, offset, _, _) in theirs.items() if offset < end}
        self.assertEqual(set(ours), kept | {".shstrtab"})
        self.assertLessEqual({".symtab", ".strtab"}, set(theirs) - set(ours))
        for name in kept:
            with self.subTest(section=name):
                self.assertEqual(ours[name][0], theirs[name][0])
        _, names_at, names_size, _ = ours[".shstrtab"]
        _, their_names_at, their_names_size, _ = program[".shstrtab"]
        self.assertEqual(names_at, cut)
        self.assertEqual(downloaded[names_at:names_at + names_size],
                         original[their_names_at:their_names_at + their_names_size])
        # The section table follows the names, and the file ends with it.
        table = header_field(made, "Start of section headers")
        self.assertEqual(table, names_at + names_size)
        self.assertEqual(header_field(made, "Number of section headers"), len(ours) + 1)
        self.assertEqual(len(downloaded), table + header_field(made, "Number of section headers") *
                         header_field(made, "Size of section headers"))

    def test_a_program_the_server_cannot_run_fails_the_load(self):
        # A MIPS program on an x86 host: the server makes the file, but no process starts.
        program = gdb_fixture_paths.MIPS_STATIC_PROGRAM
        with self.assertRaises(XQscript.LoadProgramFileError) as failed:
            self.xq.LoadProgramFile(program)
        self.assertEqual(str(failed.exception),
                         "Error: Program failed to start, possibly not a valid executable.")
        self.assertEqual(self.xq.GetChildThreads(), [])
        self.assertEqual(os.listdir(self.folder), [os.path.basename(program)])
        self.assertIn("Exec format error", self.server.output())


if __name__ == "__main__":
    faulthandler.enable()
    unittest.main()

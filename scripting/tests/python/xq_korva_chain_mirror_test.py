"""A Korva program loaded onto a Korva 2 core in Vantle mode, from python3 with the deliverable
module: its section in Vantle code is shown a second time, packed, at its translated address,
which the thread's memory map then lets scripts reach. The program is linked by binutils (the
section's words and place as readelf and objcopy give them); the map is the board description's
until the load, and the words are read back from the chain server."""
import os
import struct
import subprocess
import tempfile
import unittest

import XQscript
from program_environment import program_environment
from xq_korva_chain_identity_test import KorvaIdentityBoard
from xq_korva_chain_vantle_test import stopped_threads

WORDS = 4
MODE_BIT = 0x80
# The program's section in Vantle code at the start of an 8 MiB window; its units lie packed at
# half the offset into the window.
SECTION = ".vantle"
VIEW = 0x08000100
PACKED = 0x08000080
UNITS = [0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888]
# The board description's memory: the section's own range and the chain model's first words.
RAM = [[0x0, 0xFF, "rw"], [VIEW, VIEW + 0xFF, "rw"]]
BOARD = """<?xml version="1.0"?>
<ioconfig><p N="/.*/i"><mt N="Ram"><mtv>0</mtv>
%s
</mt></p></ioconfig>
""" % "\n".join('<mb N="m%d"><s>0x%x</s><en>0x%x</en><rw/><sw/></mb>' % (i, start, end)
                for i, (start, end, _) in enumerate(RAM))
# LoadProgramFileEx without the reset, which would clear CT.29, and with the default options:
# the image and the symbols.
NO_RESET = False
DEFAULT_LOAD = 0
# The machine number of a Korva program.
KORVA_MACHINE = 95


def run(*command):
    # The binutils are built without the sanitizers: they run without the module's variables.
    return subprocess.run(command, check=True, capture_output=True, text=True,
                          env=program_environment()).stdout


def link_program(directory):
    """A Korva program of one section of word-form Vantle code at VIEW: (path, the section's
    address and words as readelf and objcopy give them)."""
    source = os.path.join(directory, "program.s")
    objects = os.path.join(directory, "program.o")
    linked = os.path.join(directory, "linked.elf")
    program = os.path.join(directory, "program.elf")
    with open(source, "w") as text:
        text.write('.section %s,"ax",@progbits\n.p2align 2\n.globl start\nstart:\n' % SECTION)
        text.writelines(".long 0x%x\n" % (0xFFFF0000 | unit) for unit in UNITS)
    run("as", "--32", "-o", objects, source)
    run("ld", "-m", "elf_i386", "-e", "start", "--section-start=%s=0x%x" % (SECTION, VIEW),
        "-o", linked, objects)
    with open(linked, "rb") as text:
        data = bytearray(text.read())
    struct.pack_into("<H", data, 18, KORVA_MACHINE)
    with open(program, "wb") as out:
        out.write(data)
    address = None
    for line in run("readelf", "-S", "-W", program).splitlines():
        fields = line.replace("[ ", "[").split()
        if len(fields) > 4 and fields[1] == SECTION:
            address = int(fields[3], 16)
    # objcopy knows no Korva machine: the words are those of the file before its machine changed.
    image = os.path.join(directory, "section.bin")
    run("objcopy", "-O", "binary", "-j", SECTION, linked, image)
    with open(image, "rb") as text:
        raw = text.read()
    return program, address, list(struct.unpack("<%dI" % (len(raw) // 4), raw))


def packed(words):
    """The packed copy of word-form code: the low 16 bits of each word, two units a word."""
    units = [word & 0xFFFF for word in words]
    return [units[i] | units[i + 1] << 16 for i in range(0, len(units), 2)]


class MirrorBoard(KorvaIdentityBoard):
    """A Korva 2.1 core of two threads. The chain model keeps the packed copy as memory of its
    own, which a load of the word form does not write: the board holds the units of the
    program's code at the translated address from the start."""

    def __init__(self, words):
        super().__init__(4, [12, 12])
        memory = {PACKED + 4 * i: word for i, word in enumerate(packed(words))}
        self.description += "," + ",".join("mem=0x%x:0x%x" % item for item in sorted(memory.items()))

    def word(self, address):
        found = self.ask("korva 0x%x" % address, "korva ", "its Korva core")
        return int(dict(item.split("=") for item in found.split()[2:])["word"], 0)


class XQKorvaChainMirrorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="xq_korva_mirror_")
        cls.program, cls.address, cls.words = link_program(cls.scratch.name)
        cls.description = os.path.join(cls.scratch.name, "board.xml")
        with open(cls.description, "w") as out:
            out.write(BOARD)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        self.board = MirrorBoard(self.words).start()
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.SetZIZSettings(self.board.identifier, True, [self.description])
        self.targets = stopped_threads(self, self.xq, self.board)

    def tearDown(self):
        try:
            self.xq.SetZIZSettings(self.board.identifier, False, [])
            self.xq.Disconnect()
        finally:
            self.board.stop()

    def test_the_program_is_linked_where_the_test_puts_it(self):
        self.assertEqual(self.address, VIEW)
        self.assertEqual(self.words, [0xFFFF0000 | unit for unit in UNITS])

    def mirror(self):
        return list(self.xq.ReadMemoryBlock(PACKED, len(self.words) // 2, WORDS))

    def test_a_section_loaded_in_vantle_code_is_reached_at_its_translated_address(self):
        self.assertTrue(self.xq.WriteRegister("TXPRIVEXT", MODE_BIT))
        self.assertEqual(self.xq.GetValidRanges(0), RAM)
        # The board description has no memory at the translated address.
        with self.assertRaises(XQscript.Error):
            self.mirror()
        self.xq.LoadProgramFileEx(self.program, NO_RESET, DEFAULT_LOAD)
        # The load wrote the word form; the packed copy is half its size at the translated
        # address, which the map now opens.
        self.assertEqual([self.board.word(VIEW + 4 * i) for i in range(len(self.words))],
                         self.words)
        self.assertEqual(self.xq.GetValidRanges(0),
                         [RAM[0], [PACKED, PACKED + 2 * len(self.words) - 1, "rw"], RAM[1]])
        shown = self.mirror()
        self.assertEqual(shown, [self.board.word(PACKED + 4 * i) for i in range(len(shown))])
        self.assertEqual(shown, packed(self.words))
        # The other thread loaded nothing: its map is the board's.
        self.xq.SelectTarget(self.targets[1])
        self.assertEqual(self.xq.GetValidRanges(0), RAM)

    def test_out_of_vantle_mode_the_load_shows_no_mirror(self):
        self.assertEqual(self.xq.ReadRegister("TXPRIVEXT"), 0)
        self.xq.LoadProgramFileEx(self.program, NO_RESET, DEFAULT_LOAD)
        self.assertEqual([self.board.word(VIEW + 4 * i) for i in range(len(self.words))],
                         self.words)
        self.assertEqual(self.xq.GetValidRanges(0), RAM)
        with self.assertRaises(XQscript.Error):
            self.mirror()


if __name__ == "__main__":
    unittest.main()

"""Where a symbol lives, as FrameEvaluateSymbol's description of it says (the location, element 6
of the description list), on XQ-sim serving the simulated board while it runs the demo:
- registers, fields and blocks of a board description of the test's own, each location text
  against the text the description gives, read with xml.dom.minidom (a register named by its
  processor register keeps that name, a coprocessor register given by number is named by its
  coprocessor, register and select numbers, a memory-mapped one by its address, a field by its
  bits); the value read through the location text against ReadRegister, and a memory-mapped
  register placed on the demo's counter against ReadLong at nm's address of the counter;
- the core's built-in description: CP0 Status at "$cp0.12.0", its value through that text equal
  to ReadRegister("status");
- program symbols: a global at nm's address, with the aligned-memory flag; a computed value
  nowhere; a register by the thread's name of it.
"""
import os
import tempfile
import unittest
from xml.dom import minidom

from xq_sim_fixture import DebugDemoPerTest, core_address, elf_symbols

# The built-in board description of the core, by the implementation byte of its PRId.
BUILTIN_DESCRIPTION = "?internal?_MIPS core 0x%02x.xml"
# Format flags that ask for the description and the value alone; options that let the
# evaluation read the running core.
DESCRIPTION_ONLY = 0xFFFFFFFF
READ_WHILE_RUNNING = 0x2
# Positions in the description list.
NAME, SYMBOL, LOCATION, FLAGS = 1, 2, 6, 8
ALIGNED_MEMORY, IN_REGISTERS = 0x1, 0x800

# COUNTER is replaced by the demo counter's address.
DESCRIPTION = """<?xml version="1.0"?>
<ioconfig><p N="/.*/i">
 <m N="COP_REGISTERS">
  <r N="Status"><s>$cp0.12.0</s><f N="IE"><fm>0x1</fm></f>
   <f N="KSU"><fm>0x18</fm><rs>3</rs></f><f N="IM"><fm>0xff00</fm><rs>8</rs></f>
   <f N="Odd"><fm>0x5</fm></f></r>
  <r N="Cause"><s>$cp0.13.0</s></r>
 </m>
 <m N="NUMBERED"><r N="CauseByNumber"><s>0x34</s><mtn>cp</mtn></r>
  <r N="EpcByNumber"><s>0x38</s><mtn>cp</mtn></r>
  <r N="ConfigOne"><s>0xC0</s><mtn>cp</mtn></r></m>
 <m N="DEMO"><r N="Counter"><s>COUNTER</s></r></m>
</p></ioconfig>
"""


def bit_text(mask):
    """A field's bits as the description's mask gives them."""
    if mask == 0:
        return "Mask 0x0"
    low = (mask & -mask).bit_length() - 1
    run = mask >> low
    if run & (run + 1):
        return "Mask 0x%x" % mask
    high = low + run.bit_length() - 1
    return "Bit %d" % low if low == high else "Bits [%d..%d]" % (low, high)


def register_text(address, memory_type):
    """A register's location by its address text and memory-type name."""
    if not address.startswith("0"):
        return address
    value = int(address, 0)
    if memory_type == "cp":
        return "$cp%d.%d.%d" % (value >> 18 & 3, value >> 2 & 31, value >> 7 & 7)
    return "@ 0x%08x" % value


def parameter(node, tag):
    for child in node.childNodes:
        if child.nodeType == child.ELEMENT_NODE and child.tagName == tag:
            return child.firstChild.data.strip()
    return None


def described_locations(path):
    """Each register's and field's name with the location text its description gives."""
    locations = {}
    for register in minidom.parse(path).getElementsByTagName("r"):
        locations[register.getAttribute("N")] = register_text(parameter(register, "s"),
                                                              parameter(register, "mtn"))
        for field in register.getElementsByTagName("f"):
            locations["%s.%s" % (register.getAttribute("N"), field.getAttribute("N"))] = \
                bit_text(int(parameter(field, "fm"), 0))
    return locations


class XQRegisterLocationTest(DebugDemoPerTest, unittest.TestCase):
    def setUp(self):
        super().setUp()
        # The board runs the demo: without call stacks the symbol evaluation of a halted core
        # has no frame to evaluate at, while a running one is evaluated without a frame.
        self.xq.Run()
        self.symbols = elf_symbols(self.elf)
        self.scratch = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.scratch.cleanup()
        super().tearDown()

    def described(self, text):
        """FrameEvaluateSymbol's description and value of the text."""
        description, value = self.xq.FrameEvaluateSymbol(0, text, DESCRIPTION_ONLY, 0,
                                                         READ_WHILE_RUNNING)
        return [x if isinstance(x, (int, bool)) else str(x) for x in description], value

    def load_description(self, name):
        self.xq.SetZIZSettings(self.board.identifier, True, [name])
        self.xq.ReloadZIZFiles(self.board.identifier, None)
        self.assertEqual(self.xq.GetZIZFilename(), name)

    def test_locations_are_the_descriptions(self):
        counter = self.symbols["demo_counter"][0]
        path = os.path.join(self.scratch.name, "core.xml")
        with open(path, "w") as out:
            out.write(DESCRIPTION.replace("COUNTER", "0x%08X" % counter))
        self.load_description(path)
        locations = described_locations(path)
        self.assertEqual(locations["Counter"], "@ 0x%08x" % counter)
        self.assertEqual(locations["ConfigOne"], "$cp0.16.1")
        for name, wanted in sorted(locations.items()):
            with self.subTest(name=name):
                description, _ = self.described(name)
                self.assertEqual(description[NAME], name.split(".")[-1])
                self.assertTrue(description[SYMBOL].startswith("##0xfffffffe"))
                self.assertEqual(description[LOCATION], wanted)
        # A block: its one coprocessor register number, or the coprocessor alone.
        self.assertEqual(self.described("COP_REGISTERS")[0][LOCATION], "$cp0.12.0")
        self.assertEqual(self.described("NUMBERED")[0][LOCATION], "$cp0")
        # Through the location text, the register the description names.
        for name, register in (("Status", "status"), ("Cause", "cause")):
            with self.subTest(through=locations[name]):
                description, value = self.described(locations[name])
                self.assertTrue(description[FLAGS] & IN_REGISTERS)
                self.assertEqual(value, self.xq.ReadRegister(register))
        # The register placed on the counter reads the counter; the counter counts on, so it
        # is read on both sides.
        before = self.xq.ReadLong(counter)
        description, value = self.described("Counter")
        after = self.xq.ReadLong(counter)
        self.assertTrue(before <= value <= after, (before, value, after))
        self.assertTrue(description[FLAGS] & ALIGNED_MEMORY)

    def test_builtin_status(self):
        info = dict((str(key), value) for key, value in self.xq.CpuInfo())
        self.load_description(BUILTIN_DESCRIPTION % ((info["prid"] >> 8) & 0xFF))
        description, value = self.described("Status")
        self.assertEqual(description[LOCATION], "$cp0.12.0")
        status = self.xq.ReadRegister("status")
        self.assertEqual(value, status)
        _, through = self.described(description[LOCATION])
        self.assertEqual(through, status)

    def test_program_symbols(self):
        description, _ = self.described("demo_counter")
        # The location of a program symbol is an address as the 64-bit thread that serves the
        # 32-bit core holds it: nm's sign-extended.
        self.assertEqual(int(description[LOCATION], 16),
                         core_address(self.symbols["demo_counter"][0]))
        self.assertTrue(description[FLAGS] & ALIGNED_MEMORY)
        description, value = self.described("demo_counter * 0 + 7")
        self.assertEqual((description[LOCATION], value), ("", 7))
        description, value = self.described("$sp")
        self.assertEqual(description[LOCATION], "sp")
        self.assertEqual(value, self.xq.ReadRegister("sp"))
        self.assertTrue(description[FLAGS] & IN_REGISTERS)


if __name__ == "__main__":
    unittest.main()

"""A board description's registers as symbols, on XQ-sim serving the simulated board with a
description file of the test's own (the board's core names none of its own to the target): the
paths GetMatchingHDItems answers for every name, and the walk of the processor object's members
(TypeMembers from "{{processor_object}}" down, TypeEnumMembers for the values of a field), both
checked against the description as xml.dom.minidom reads it, CP0 Status among the registers; and
the value each field and bit of CP0 Status evaluates to, for register values written through XQ
and read back, against the field's mask and shift in the description."""
import os
import tempfile
import unittest
from xml.dom import minidom

import XQscript
from xq_sim_fixture import SimulatedBoard, demo_elf

# LoadProgramFileEx option: the symbols only, no download.
SYMBOLS_ONLY = 0x2
PROCESSOR_OBJECT = "{{processor_object}}"
# The positions of a symbol description: the name and the type handle.
NAME, TYPE = 1, 7
# The values a one-bit field has unless its description names them.
BIT_VALUES = (("Clear", 0), ("Set", 1))

DESCRIPTION = """<?xml version="1.0"?>
<ioconfig><p N="/.*/i">
 <m N="COP_REGISTERS">
  <r N="Status"><s>$cp0.12.0</s><f N="IE"><fm>0x1</fm></f><b N="EXL"><n>1</n></b>
   <f N="KSU"><fm>0x18</fm><rs>3</rs><v N="Kernel"><x>0</x></v><v N="User"><x>2</x></v></f></r>
  <r N="Cause"><s>$cp0.13.0</s></r>
 </m>
 <m N="uart"><r N="CTRL"><s>0xBF000000</s><b N="EN"><n>0</n><T>On</T><F>Off</F></b></r>
  <r N="Status"><s>0xBF000004</s></r></m>
</p></ioconfig>
"""

ITEMS = {"m": "module", "r": "register", "f": "field", "b": "bit", "v": "value"}


def described_items(path):
    """Every item of the description as (path of names, kind, value of a value)."""
    items = []

    def walk(node, names):
        for child in node.childNodes:
            if child.nodeType != child.ELEMENT_NODE or child.tagName not in ITEMS:
                continue
            here = names + (child.getAttribute("N"),)
            kind = ITEMS[child.tagName]
            value = None
            if kind == "value":
                value = int(child.getElementsByTagName("x")[0].firstChild.data, 0)
            items.append((here, kind, value))
            if kind == "bit":
                named = {"T": None, "F": None}
                for tag in named:
                    found = child.getElementsByTagName(tag)
                    named[tag] = found[0].firstChild.data if found else None
                for (default, number), tag in zip(BIT_VALUES, ("F", "T")):
                    items.append((here + (named[tag] or default,), "value", number))
            walk(child, here)

    for processor in minidom.parse(path).getElementsByTagName("p"):
        walk(processor, ())
    return items


def described_fields(path, register):
    """The register's fields and bits as name to (mask, right shift), from the description."""
    fields = {}
    for node in minidom.parse(path).getElementsByTagName("r"):
        if node.getAttribute("N") != register:
            continue
        for child in node.childNodes:
            if child.nodeType != child.ELEMENT_NODE:
                continue

            def number(tag):
                found = child.getElementsByTagName(tag)
                return int(found[0].firstChild.data, 0) if found else 0
            if child.tagName == "f":
                fields[child.getAttribute("N")] = (number("fm"), number("rs"))
            elif child.tagName == "b":
                fields[child.getAttribute("N")] = (1 << number("n"), number("n"))
        return fields
    raise LookupError(register)


class XQBoardRegistersTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.path = os.path.join(cls.scratch.name, "core.xml")
        with open(cls.path, "w") as out:
            out.write(DESCRIPTION)
        cls.board = SimulatedBoard().start()

    @classmethod
    def tearDownClass(cls):
        cls.board.stop()
        cls.scratch.cleanup()

    def setUp(self):
        self.xq = XQscript.CreateXQ()
        self.xq.Disconnect()
        self.xq.EnableAllMemory(self.board.identifier)
        self.xq.SetZIZSettings(self.board.identifier, True, [self.path])
        self.xq.SelectTarget(self.xq.AddTarget(self.board.identifier)[0])
        # The type queries answer over the target's program file, here the board's program.
        self.xq.LoadProgramFileEx(demo_elf("big"), True, SYMBOLS_ONLY)

    def tearDown(self):
        self.xq.Disconnect()
        self.xq.RemoveTarget(self.board.identifier)

    def walk(self):
        """Every item the type queries reach, as its path of names, with a value's number."""
        items = {}
        pending = [((), PROCESSOR_OBJECT)]
        while pending:
            path, handle = pending.pop()
            for member in self.xq.TypeMembers(handle):
                here = path + (str(member[NAME]),)
                items[here] = None
                pending.append((here, str(member[TYPE])))
                for value, number in self.xq.TypeEnumMembers(str(member[TYPE])):
                    items[here + (str(value[NAME]),)] = number
        return items

    def test_matching_items_are_the_described_items(self):
        described = described_items(self.path)
        self.assertEqual(self.xq.GetZIZFilename(), self.path)
        for name in sorted(set(path[-1] for path, _, _ in described)):
            with self.subTest(name=name):
                # The name matcher also offers names the text only resembles.
                found = sorted(tuple(str(n) for n in path)
                               for path in self.xq.GetMatchingHDItems(name)
                               if str(path[-1]) == name)
                self.assertEqual(found, sorted(p for p, _, _ in described if p[-1] == name))
        self.assertEqual(self.xq.GetMatchingHDItems("no such register"), [])

    def test_members_walk_reaches_every_described_item(self):
        walked = self.walk()
        described = described_items(self.path)
        self.assertEqual(sorted(walked), sorted(path for path, _, _ in described))
        for path, kind, value in described:
            if kind == "value":
                self.assertEqual(walked[path], value, path)
        self.assertIn(("COP_REGISTERS", "Status", "KSU", "User"), walked)

    def test_fields_of_a_register_evaluate_to_their_bits(self):
        xq = self.xq
        xq.Stop()
        fields = described_fields(self.path, "Status")
        self.assertEqual(sorted(fields), ["EXL", "IE", "KSU"])
        kept = xq.ReadRegister("Status")
        try:
            # The boot value (BEV and ERL set), then IE, EXL and KSU (User) set as well.
            for value in (kept, kept | 0x13, (kept & ~0x1B) | 0x08):
                xq.WriteRegister("Status", value)
                register = xq.ReadRegister("Status")
                self.assertEqual(register, value)
                for name, (mask, shift) in sorted(fields.items()):
                    for text in ("Status." + name, "COP_REGISTERS.Status." + name):
                        with self.subTest(status=hex(value), field=text):
                            self.assertEqual(xq.EvaluateSymbol(text), (register & mask) >> shift)
                self.assertEqual(xq.EvaluateSymbol("Status"), register)
        finally:
            xq.WriteRegister("Status", kept)


if __name__ == "__main__":
    unittest.main()

"""Names and declarations of a program file's symbols from python3, on the name fixtures
(testing/dwarf_fixtures: a C++ namespace with a class whose constructor and members are defined
outside it, DWARF 3 to 5, -O0 and -O2; a C variable defined where its header declares it; the C
program built by clang), each against a Debian tool reading the same file:
- a function's enclosing scopes spell the name gdb-multiarch's info symbol gives its address
  (the classes and namespaces from the innermost out, joined by "::"), and are the enclosing
  scopes of the function's own scope;
- declaration_coordinates() are the DW_AT_decl_file and DW_AT_decl_line llvm-dwarfdump-14 shows
  for the symbol's entry, or, when the entry has none of its own, for the entry its
  DW_AT_specification or DW_AT_abstract_origin names."""
import os
import re
import subprocess
import unittest

import XQscript
from program_environment import program_environment

MANIFEST = os.environ["XQ_DWARF_NAME_FIXTURES_MANIFEST"]
FUNCTION = 7


def name_fixtures(prefix):
    """(name, path) of every name fixture whose name starts with the prefix."""
    with open(MANIFEST, encoding="utf-8") as manifest:
        fixtures = [tuple(line.split()[:2]) for line in manifest if line.strip()]
    return [f for f in fixtures if f[0].startswith(prefix)]


def tool(*command):
    return subprocess.run(list(command), check=True, stdout=subprocess.PIPE, text=True,
                          env=program_environment()).stdout


def gdb_symbol_names(elf, addresses):
    """gdb-multiarch's info symbol name of each address, its parameter list left out; info
    symbol answers each address with one line."""
    commands = [argument for address in addresses
                for argument in ("-ex", "info symbol 0x%x" % address)]
    lines = tool("gdb-multiarch", "-nx", "-batch", *commands, elf).splitlines()
    found = [re.match(r"^(.*?)(\(.*\))?( const)? in section ", line) for line in lines]
    return [match.group(1) if match else None for match in found]


def qualified_name(symbol):
    """The symbol's name behind the names of the classes and namespaces that enclose it."""
    parts = [symbol.name()]
    scope = symbol.enclosing_scope()
    while re.match(r"Scope\((Class|Namespace) ", str(scope)):
        parts.insert(0, scope.symbol().name())
        scope = scope.enclosing_scope()
    return "::".join(parts)


def dumped_entries(elf):
    """llvm-dwarfdump-14's entries by offset: tag, name, declaration file and line, and the
    offset the entry's specification or abstract origin names."""
    entries = {}
    current = None
    for line in tool("llvm-dwarfdump-14", "--debug-info", elf).splitlines():
        head = re.match(r"^0x([0-9a-f]+):\s+(DW_TAG_\w+)", line)
        if head:
            current = {"tag": head.group(2), "name": None, "file": None, "line": None,
                       "origin": None}
            entries[int(head.group(1), 16)] = current
            continue
        attribute = re.match(r"^\s+(DW_AT_\w+)\s+\((.*)\)$", line)
        if current is None or not attribute:
            continue
        key, value = attribute.groups()
        if key == "DW_AT_name":
            current["name"] = value.strip('"')
        elif key == "DW_AT_decl_file":
            current["file"] = value.strip('"')
        elif key == "DW_AT_decl_line":
            current["line"] = int(value, 0)
        elif key in ("DW_AT_specification", "DW_AT_abstract_origin"):
            current["origin"] = int(value.split()[0], 16)
    return entries


def dumped_coordinates(entries, offset):
    """The declaration file and line of an entry: each its own, else that of the first entry
    its references lead to that has one (a definition in the file of its declaration gives
    its line alone); None without both."""
    found = {"file": None, "line": None}
    seen = set()
    while offset is not None and offset not in seen:
        seen.add(offset)
        for key in found:
            if found[key] is None:
                found[key] = entries[offset][key]
        offset = entries[offset]["origin"]
    return None if None in found.values() else (found["file"], found["line"])


class NamesTest(unittest.TestCase):
    def test_functions_are_enclosed_by_the_classes_and_namespaces_gdb_names(self):
        fixtures = name_fixtures("geo_")
        self.assertGreaterEqual(len(fixtures), 6)
        for fixture, path in fixtures:
            with self.subTest(fixture=fixture):
                program = XQscript.load_program(path)
                functions = [s for s in program.global_symbols()
                             if s.kind() == FUNCTION and not s.name().startswith("_")]
                names = gdb_symbol_names(path, [s.value() for s in functions])
                checked = set()
                for symbol, expected in zip(functions, names):
                    self.assertEqual(qualified_name(symbol), expected, hex(symbol.value()))
                    self.assertEqual(symbol.enclosing_scope(),
                                     symbol.scope().enclosing_scope(), expected)
                    checked.add(expected)
                # The constructor and the members defined outside their class, at -O2 from
                # their abstract origins.
                self.assertLessEqual({"geo::Vec::Vec", "geo::Vec::dot", "geo::Polygon::add",
                                      "use_geo"}, checked)

    def test_declaration_coordinates_are_those_of_the_entry_or_its_declaration(self):
        fixtures = name_fixtures("")
        reached = set()
        for fixture, path in fixtures:
            with self.subTest(fixture=fixture):
                program = XQscript.load_program(path)
                entries = dumped_entries(path)
                # The entry of each global symbol: the definition with an address (of a
                # function its low_pc, of a variable its location), by nm's address.
                by_address = {}
                for line in tool("llvm-dwarfdump-14", "--debug-info", path).splitlines():
                    head = re.match(r"^0x([0-9a-f]+):", line)
                    if head:
                        offset = int(head.group(1), 16)
                    found = re.search(r"DW_AT_(low_pc|location)\s+\((?:DW_OP_addr )?0x([0-9a-f]+)",
                                      line)
                    if found and entries[offset]["tag"] != "DW_TAG_compile_unit":
                        by_address.setdefault(int(found.group(2), 16), offset)
                checked = 0
                for symbol in program.global_symbols():
                    if symbol.name().startswith("_") or symbol.value() not in by_address:
                        continue
                    offset = by_address[symbol.value()]
                    expected = dumped_coordinates(entries, offset)
                    coordinates = symbol.declaration_coordinates()
                    self.assertEqual((coordinates.filename, coordinates.line),
                                     expected or ("", 0), symbol.name())
                    if entries[offset]["origin"] is not None and expected:
                        reached.add((fixture.split("_")[0], symbol.name(), expected[1]))
                    checked += 1
                self.assertGreaterEqual(checked, 3)
        # Taken through a specification or an abstract origin: a C variable defined where its
        # header declares it, a function at -O2, a member function defined outside its class.
        self.assertLessEqual({("scene", "g_shapes", 4), ("scene", "fib", 6),
                              ("geo", "dot", 27), ("geo", "Vec", 25)}, reached)


if __name__ == "__main__":
    unittest.main()

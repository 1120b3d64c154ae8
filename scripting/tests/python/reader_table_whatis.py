"""The reader-table group whatis: on the copies of the reader-table fixtures linked for the
simulated board, the type text of each variable, as gdb-multiarch's whatis prints it and as the
expression evaluator types it (the type text of FrameEvaluateSymbol, the script-visible text
that keeps typedef names as gdb does):
- each fixed-address variable gdb names, with the core stopped at the program's entry;
- each local (parameter or variable, `this` too) of each compiled function, with the core
  stopped in its scope (stop_of);
- each member of a structure, union or class such a variable holds, points to, refers to or
  holds an array of: "var.member", "ptr->member", "var[0].member", and on through the members
  that are themselves structures or arrays of them ("var.a.b");
- the first element of each such variable or member that is an array ("var[0]",
  "var.bytes[0]"), whose type is the array's element type as declared, typedef name kept.
gdb answers on qemu's system emulation of the MIPSsim machine running the same program
(gdb_whatis), its pc and stack pointer set where the board's are. The declaration text of
c_declaration() resolves typedefs and is compared with gdb's ptype instead (the group
declarations). A variable gdb cannot name from the entry (a function's static, a member of the
unnamed namespace) has no row there; a function's static is a local of its function.

gdb writes a C++ tag by its name alone; the declaration-text rule, which the evaluator's type
texts follow in every language, writes a structure or class as "struct " and its tag, a union
as "union " and an enumeration as "enum ". The expected text is gdb's with that keyword put
before each bare tag name of a C++ unit (with_tag_keywords). By the same rule an unnamed
structure is its keyword alone and a pointer's qualifier follows its star without a blank
(declaration_words). The evaluator answers a value with its type: what it finds nowhere it
refuses, where gdb's whatis, which reads nothing, types it (local_stops says which rows)."""
import re
import subprocess
import unittest

import XQscript

import reader_tables
import xq_sim_fixture
from program_environment import program_environment
from reader_table_frames import board_of
from xq_breakpoint_condition_board_test import free_port

# Download the program into the board's memory and read its symbols.
DOWNLOAD_AND_SYMBOLS = 0x3


TAG_KEYWORDS = {"DW_TAG_structure_type": "struct", "DW_TAG_class_type": "struct",
                "DW_TAG_union_type": "union", "DW_TAG_enumeration_type": "enum"}
KEYWORDS = {"struct", "union", "enum", "class"}
# The entries whose code ranges hold locals, and the types a member access sees through.
SCOPES = {"DW_TAG_subprogram", "DW_TAG_lexical_block", "DW_TAG_inlined_subroutine"}
TRANSPARENT = {"DW_TAG_typedef", "DW_TAG_const_type", "DW_TAG_volatile_type"}
REFERRING = {"DW_TAG_pointer_type", "DW_TAG_reference_type", "DW_TAG_rvalue_reference_type"}
# An address of the board's memory below the stack.
READABLE = 0x80070000
# How deep the member rows go into members that are structures themselves.
MEMBER_DEPTH = 3


def cxx_tags(path):
    """The keyword of each named tag of the C++ units, by qualified name."""
    tags = {}
    for entries in reader_tables.dwarf_units(path):
        for entry in entries.values():
            root = entry
            while root.parent is not None:
                root = root.parent
            keyword = TAG_KEYWORDS.get(entry.tag)
            if keyword and "DW_AT_name" in entry.attributes and \
                    "C_plus_plus" in root.attributes.get("DW_AT_language", ""):
                tags[reader_tables.qualified_name(entries, entry)] = keyword
    return tags


def with_tag_keywords(text, tags):
    """gdb's text with the declaration-text keyword before each tag it writes bare."""
    words = list(re.finditer(r"[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*", text))
    out, last = [], 0
    for index, word in enumerate(words):
        before = words[index - 1].group(0) if index > 0 else ""
        out.append(text[last:word.start()])
        if word.group(0) in tags and before not in KEYWORDS:
            out.append(tags[word.group(0)] + " ")
        out.append(word.group(0))
        last = word.end()
    return "".join(out) + text[last:]


def spans(entry):
    """The code ranges of an entry: its low and high pc, or its non-empty DW_AT_ranges."""
    if "DW_AT_low_pc" in entry.attributes and "DW_AT_high_pc" in entry.attributes:
        return [reader_tables.pc_range(entry)]
    return [(low, high) for low, high in entry.ranges if high > low] \
        if "DW_AT_ranges" in entry.attributes else []


def descendants(entries, entry):
    return [e for e in entries.values() if e is not entry and is_within(e, entry)]


def is_within(entry, scope):
    while entry is not None:
        if entry is scope:
            return True
        entry = entry.parent
    return False


def local_name(entries, entry):
    return reader_tables.origin(entries, entry).attributes.get("DW_AT_name", "").strip('"')


def stop_of(entries, variable):
    """Where a local is seen: an instruction of its scope (past the scope's first, where it has
    more) outside the calls inlined into it and outside the blocks within it that declare the
    same name; where the local has a location somewhere, one where it has (outside a location
    list's entries that need a value from the caller, DW_OP_entry_value), so that a pointer's
    target can be typed. The pc and the location's text there (None where it has none)."""
    scope = variable.parent
    name = local_name(entries, variable)
    hidden = []
    for inner in descendants(entries, scope):
        shadows = inner.tag in SCOPES and any(
            child.parent is inner and local_name(entries, child) == name
            for child in entries.values() if child.tag in ("DW_TAG_variable",
                                                            "DW_TAG_formal_parameter"))
        if inner.tag == "DW_TAG_inlined_subroutine" or (shadows and inner is not scope):
            hidden += spans(inner)
    single = variable.attributes.get("DW_AT_location") if not variable.locations else None
    live = [entry for entry in variable.locations if "entry_value" not in entry[2]]
    seen, located = [], []
    for low, high in spans(scope):
        for pc in range(low, high, 4):
            if any(a <= pc < b for a, b in hidden):
                continue
            there = [text for a, b, text in variable.locations if a <= pc < b]
            seen.append((pc, there[0] if there else single))
            located += [(pc, text) for a, b, text in live if a <= pc < b]
    candidates = located or seen
    if not candidates:
        return None
    return candidates[1] if len(candidates) > 1 else candidates[0]


def type_entry(entries, entry):
    link = entry.attributes.get("DW_AT_type")
    return reader_tables.referenced(entries, link) if link else None


def bare(entries, typed):
    while typed is not None and typed.tag in TRANSPARENT:
        typed = type_entry(entries, typed)
    return typed


def byte_size(entries, typed):
    typed = bare(entries, typed)
    if typed is not None and typed.tag == "DW_TAG_array_type":
        return None
    size = typed.attributes.get("DW_AT_byte_size") if typed is not None else None
    return int(size, 0) if size else None


def members(entries, aggregate):
    """The named data members of a structure, union or class, static ones too."""
    return [child for child in entries.values() if child.parent is aggregate and
            child.tag in ("DW_TAG_member", "DW_TAG_variable") and
            "DW_AT_name" in child.attributes]


def member_texts(entries, text, typed, depth=0, offset=0):
    """The member and element expressions of a value of the type, written after `text`: through
    one pointer or reference at the top, through arrays (element 0, itself a row) and members
    that are structures below.
    Each with the bytes of the value it reads, [start, end) within the variable, where it is a
    scalar the variable itself holds (None through a pointer or reference, for a static member
    or an aggregate)."""
    typed = bare(entries, typed)
    if typed is None or depth > MEMBER_DEPTH:
        return []
    access = "."
    if typed.tag in REFERRING and depth == 0:
        access = "->" if typed.tag == "DW_TAG_pointer_type" else "."
        typed = bare(entries, type_entry(entries, typed))
        offset = None
    texts = []
    while typed is not None and typed.tag == "DW_TAG_array_type" and access == ".":
        text += "[0]"
        element = type_entry(entries, typed)
        typed = bare(entries, element)
        size = byte_size(entries, element)
        scalar = typed is not None and typed.tag not in reader_tables.AGGREGATES and \
            typed.tag != "DW_TAG_array_type"
        texts.append((text, (offset, offset + size) if offset is not None and size and scalar
                      else None))
    if typed is None or typed.tag not in reader_tables.AGGREGATES:
        return texts
    for member in members(entries, typed):
        written = text + access + member.attributes["DW_AT_name"].strip('"')
        place = member.attributes.get("DW_AT_data_member_location", "0")
        inner = offset + int(place, 0) if offset is not None and \
            member.tag == "DW_TAG_member" and re.match(r"^(0x)?[0-9a-f]+$", place) else None
        member_type = type_entry(entries, member)
        size = byte_size(entries, member_type)
        scalar = bare(entries, member_type) is not None and \
            bare(entries, member_type).tag not in reader_tables.AGGREGATES
        texts.append((written, (inner, inner + size) if inner is not None and size and scalar
                       else None))
        if member.tag == "DW_TAG_member":
            texts += member_texts(entries, written, member_type, depth + 1, inner)
    return texts


def empty_pieces(location):
    """The bytes of a composite location that no piece places: [start, end) of each DW_OP_piece
    with no operation before it."""
    empty, offset, placed = [], 0, False
    for operation in re.findall(r"DW_OP_\w+(?:\([^)]*\))?(?: [^,]*)?", location or ""):
        if operation.startswith("DW_OP_piece "):
            size = int(operation.split()[1].rstrip(")"), 0)
            if not placed:
                empty.append((offset, offset + size))
            offset, placed = offset + size, False
        else:
            placed = True
    return empty


NO_LOCATION = "error: Unable to evaluate expression '%s' : Variable has no usable location " \
    "information in parameter 'Expression'"


def local_stops(path):
    """(stop pc, function, rows) for each local that has a stop: the texts of its name and its
    members, each with whether the evaluator refuses it.

    The evaluator answers a value with its type, and refuses, with "Variable has no usable
    location information", a value it finds nowhere, which gdb's whatis, reading nothing, types:
    - a local without a location at the stop (its location list has no entry there, or it has
      none; a parameter's DW_AT_const_value gives it none, as a parameter's location is its
      DW_AT_location alone, where a variable's constant is its value), and each member of it;
    - a scalar member read from bytes that the local's composite location leaves nowhere (a
      DW_OP_piece with no operation before it); an aggregate or array is not read, and types.
    A member through a pointer or reference that has no location at the stop has no row: gdb's
    whatis reads the pointer, and says it is optimized out."""
    stops = {}
    for entries in reader_tables.dwarf_units(path):
        for entry in entries.values():
            if entry.tag not in ("DW_TAG_variable", "DW_TAG_formal_parameter") or \
                    entry.parent is None or entry.parent.tag not in SCOPES:
                continue
            # The function that has the local: the innermost inlined call or subprogram.
            function = entry.parent
            while function.tag == "DW_TAG_lexical_block":
                function = function.parent
            name = local_name(entries, entry)
            if not name or not spans(function):
                continue
            stop = stop_of(entries, entry)
            if stop is None:
                continue
            pc, location = stop
            typed = type_entry(entries, reader_tables.origin(entries, entry))
            nowhere = empty_pieces(location)
            # A variable's constant is its value; a parameter's location is its DW_AT_location
            # alone.
            constant = "DW_AT_const_value" in entry.attributes and \
                entry.tag == "DW_TAG_variable"
            unplaced = location is None and not constant
            rows = stops.setdefault((pc, reader_tables.qualified_name(entries, function)), {})
            rows.setdefault(name, unplaced)
            held = bare(entries, typed)
            through = held is not None and held.tag in REFERRING
            for text, span in member_texts(entries, name, typed):
                if through and location is None and "DW_AT_const_value" not in entry.attributes:
                    continue
                rows.setdefault(text, (unplaced and not through) or (span is not None and any(
                    a < span[1] and span[0] < b for a, b in nowhere)))
    return [(pc, function, list(rows.items())) for (pc, function), rows in sorted(stops.items())]


def global_texts(path):
    """Each fixed-address variable's name and its members' texts, as the entry sees them."""
    names = {}
    for entries in reader_tables.dwarf_units(path):
        for entry in entries.values():
            if entry.tag == "DW_TAG_variable" and \
                    re.match(r"^DW_OP_addr ", entry.attributes.get("DW_AT_location", "")):
                name = reader_tables.qualified_name(entries, entry)
                typed = type_entry(entries, reader_tables.origin(entries, entry))
                names.setdefault(name, [text for text, _ in member_texts(entries, name, typed)])
    return [(name, [name] + texts) for name, texts in sorted(names.items())]


def gdb_text(text, quoted):
    """The text as gdb is asked it: a global's name quoted, as gdb takes a qualified C++ name."""
    return text if not quoted or re.search(r"[.\[]|->", text) else "'%s'" % text


QEMU = {("mips32", True): ["qemu-system-mips"], ("mips32", False): ["qemu-system-mipsel"],
        ("mips64", True): ["qemu-system-mips64", "-cpu", "I6400"],
        ("mips64", False): ["qemu-system-mips64el", "-cpu", "I6400"]}


def gdb_whatis(name, path, stops):
    """gdb's whatis answers, a list per stop (pc, texts, whether they are globals'), with the
    program on qemu's MIPSsim machine halted at its reset and its pc and stack pointer set to
    each stop's."""
    core, big, wide = board_of(name)
    stack = reader_tables.extend(reader_tables.STACK_TOP) if wide else reader_tables.STACK_TOP
    port = free_port()
    emulator = subprocess.Popen(
        QEMU[(core, big)] + ["-M", "mipssim", "-kernel", path, "-S", "-gdb",
                             "tcp:127.0.0.1:%d" % port, "-display", "none", "-monitor", "none",
                             "-serial", "none", "-nic", "none"],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=program_environment())
    try:
        command = ["gdb-multiarch", "-nx", "-batch", "-ex", "set width 0", "-ex",
                   "set confirm off", "-ex", "file " + path,
                   # Connected, gdb finds no unit it has not read at a pc it is set to (its
                   # index of a 32-bit MIPS program's units misses the target's pcs): it reads
                   # them all first.
                   "-ex", "maint expand-symtabs",
                   "-ex", "target remote 127.0.0.1:%d" % port]
        for pc, texts, quoted in stops:
            # A register write keeps the frame selected before it, which is another than
            # frame 0 where the new pc is in a call inlined into the same function.
            command += ["-ex", "set $pc = 0x%x" % pc,
                        "-ex", "set $sp = 0x%x" % stack,
                        "-ex", "select-frame 0"]
            for text in texts:
                command += ["-ex", "echo @@\\n", "-ex", "whatis " + gdb_text(text, quoted)]
        command += ["-ex", "echo @@\\n", "-ex", "kill"]
        output = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, env=program_environment(), timeout=300).stdout
    finally:
        emulator.kill()
        emulator.wait()
    chunks = [chunk.strip() for chunk in output.split("@@\n")[1:-1]]
    answers = []
    for _, texts, _ in stops:
        answers.append(chunks[:len(texts)])
        chunks = chunks[len(texts):]
    return answers


def declaration_words(text):
    """gdb's text as the declaration-text rule writes it: an unnamed structure or union
    (gdb's "struct {...}") as the keyword and its empty tag, a pointer's qualifier after its
    star with no blank between ("*const", gdb's "* const")."""
    text = re.sub(r"\b(struct|union|enum) \{\.\.\.\}", r"\1", text)
    return re.sub(r"\* (const|volatile)\b", r"*\1", text)


def whatis_rows(name, path):
    """The expected and answered (function, text, type text) rows of one fixture."""
    core, big, wide = board_of(name)
    endian = "big" if big else "little"
    start = xq_sim_fixture.program64_elf("dbu_counter", endian) if wide else \
        xq_sim_fixture.demo_elf(endian)
    entry = [value for symbol, _, value, _ in reader_tables.nm_rows(path) if symbol == "_start"][0]
    stops = [(entry, "_start", [(text, False) for _, texts in global_texts(path)
                                for text in texts])] + local_stops(path)
    printed = gdb_whatis(name, path, [(pc, [text for text, _ in rows], function == "_start")
                                      for pc, function, rows in stops])
    tags = cxx_tags(path)
    wanted = []
    for (pc, function, rows), answers in zip(stops, printed):
        kept = [(function, text, NO_LOCATION % text if refused else
                 declaration_words(with_tag_keywords(said[len("type = "):], tags)))
                for (text, refused), said in zip(rows, answers) if said.startswith("type = ")]
        # Every local and member gdb sees at its stop has a row; a global gdb cannot name from
        # the entry has none.
        if function != "_start" and len(kept) != len(rows):
            raise AssertionError("gdb refuses at 0x%x in %s: %s" % (
                pc, function, [(t, a) for (t, _), a in zip(rows, answers)
                               if not a.startswith("type = ")]))
        wanted.append((pc, kept))

    def check(xq, _):
        xq.LoadProgramFileEx(path, False, DOWNLOAD_AND_SYMBOLS)
        answered = []
        for pc, rows in wanted:
            # Every register but the stack pointer points into memory the board has, so that
            # what a local points to reads: the evaluator reads the values it types.
            for number in range(1, 32):
                if number != 29:
                    xq.WriteRegister("r%d" % number, reader_tables.extend(READABLE))
            xq.WriteRegister("pc", reader_tables.extend(pc))
            xq.WriteRegister("sp", reader_tables.extend(reader_tables.STACK_TOP))
            for function, text, _ in rows:
                try:
                    answered.append((function, text, xq.FrameEvaluateSymbol(0, text)[0][0]))
                except XQscript.Error as error:
                    answered.append((function, text, "error: %s" % error))
        return answered

    expected = [row for _, rows in wanted for row in rows]
    return expected, xq_sim_fixture.on_halted_board(endian, core, start, check)


class WhatisTableTest(unittest.TestCase):
    maxDiff = None

    def test_type_texts_are_gdbs_whatis(self):
        for name, path in reader_tables.fixtures(board=True):
            expected, answered = whatis_rows(name, path)
            with self.subTest(fixture=name):
                self.assertGreater(len({function for function, _, _ in expected}), 4)
                self.assertEqual(len(expected), len(answered))
                self.assertEqual(reader_tables.differences(expected, answered), [])


if __name__ == "__main__":
    unittest.main()

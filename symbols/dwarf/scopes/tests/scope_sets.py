#!/usr/bin/python3
"""The code scopes of an ELF file's DWARF as pyelftools reads them, and the innermost scope of
every 4-byte code address, for the scope-map tests.

Every address range of a subprogram, lexical block or inlined subroutine (its low and high pc,
or each entry of its range list) is one scope piece. A piece's parent is the piece of the
nearest enclosing scope entry that holds its start. Written, one a line:

  scope <id> <parent id or -1> <kind> <start> <end> <DIE offset> <name or ->
  expect <address> <id of the deepest piece that holds it, -1 for none>
  unit <unit offset> <line-program offset> <name>
  section <name> <bytes>

the units that have a line program, and the bytes of .debug_line and .debug_line_str (when
present) for the line reader; then "format <big endian 0/1> <8-byte addresses 0/1>".

with numbers in hexadecimal, pieces in tree order (a parent before its children). The deepest
piece at an address is the one with the most enclosing pieces; an address that two pieces of
the same depth hold alike (scopes that overlap without nesting) is left out.
"""

import sys

from elftools.elf.elffile import ELFFile

KINDS = {
    'DW_TAG_subprogram': 'func',
    'DW_TAG_lexical_block': 'block',
    'DW_TAG_inlined_subroutine': 'inlined',
}


def die_ranges(die, dwarf, unit_base, range_lists):
    attrs = die.attributes
    if 'DW_AT_low_pc' in attrs and 'DW_AT_high_pc' in attrs:
        low = attrs['DW_AT_low_pc'].value
        high = attrs['DW_AT_high_pc']
        end = high.value if high.form == 'DW_FORM_addr' else low + high.value
        return [(low, end)]
    if 'DW_AT_ranges' in attrs and range_lists is not None:
        pieces = []
        base = unit_base
        for entry in range_lists.get_range_list_at_offset(attrs['DW_AT_ranges'].value,
                                                          cu=die.cu):
            name = type(entry).__name__
            if name == 'BaseAddressEntry':
                base = entry.base_address
            elif hasattr(entry, 'begin_offset'):
                absolute = getattr(entry, 'is_absolute', False)
                start = entry.begin_offset + (0 if absolute else base)
                end = entry.end_offset + (0 if absolute else base)
                pieces.append((start, end))
        return pieces
    return []


def main(path):
    out = []
    pieces = []
    tail = []
    with open(path, 'rb') as stream:
        elf = ELFFile(stream)
        if not elf.has_dwarf_info():
            return
        dwarf = elf.get_dwarf_info()
        range_lists = dwarf.range_lists()

        def walk(die, parents, unit_base):
            kind = KINDS.get(die.tag)
            mine = parents
            if kind is not None:
                mine = []
                for start, end in die_ranges(die, dwarf, unit_base, range_lists):
                    if start >= end:
                        continue
                    parent = next((p for p in parents if p[2] <= start < p[3]), None)
                    name = die.attributes.get('DW_AT_name')
                    text = name.value.decode('utf-8', 'replace') if name else '-'
                    piece = [len(pieces), parent[0] if parent else -1, start, end,
                             (parent[4] + 1) if parent else 0, kind, die.offset, text]
                    pieces.append(piece)
                    mine.append(piece)
                if not mine:
                    mine = parents
            for child in die.iter_children():
                walk(child, mine, unit_base)

        units = []
        for cu in dwarf.iter_CUs():
            top = cu.get_top_DIE()
            low = top.attributes.get('DW_AT_low_pc')
            walk(top, [], low.value if low else 0)
            stmt = top.attributes.get('DW_AT_stmt_list')
            name = top.attributes.get('DW_AT_name')
            if stmt is not None:
                units.append('unit %x %x %s' % (cu.cu_offset, stmt.value,
                                                name.value.decode('utf-8', 'replace')
                                                if name else '-'))
        tail = units
        for section in ('.debug_line', '.debug_line_str'):
            found = elf.get_section_by_name(section)
            if found is not None and found.data_size:
                tail.append('section %s %s' % (section, found.data().hex()))
        tail.append('format %d %d' % (0 if elf.little_endian else 1,
                                      1 if elf.elfclass == 64 else 0))
    for p in pieces:
        out.append('scope %x %s %s %x %x %x %s' % (p[0], '%x' % p[1] if p[1] >= 0 else '-1',
                                                   p[5], p[2], p[3], p[6], p[7].replace(' ', '_')))
    if pieces:
        low = min(p[2] for p in pieces) & ~3
        high = max(p[3] for p in pieces)
        for address in range(low, high, 4):
            best = None
            tied = False
            for p in pieces:
                if p[2] <= address < p[3]:
                    if best is None or p[4] > best[4]:
                        best, tied = p, False
                    elif p[4] == best[4]:
                        tied = True
            if tied:
                continue
            out.append('expect %x %s' % (address, '%x' % best[0] if best else '-1'))
    out.extend(tail)
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main(sys.argv[1])

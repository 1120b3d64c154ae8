#pragma once

// One entry of the reader's store as one line of text, for the reader's dumps: the parts that a
// flag word selects, and the fixed-width names of the entry's kinds. Hexadecimal fields set the
// stream's base, fill and adjustment and leave them so; a kind outside the named ones is written
// by its number.

#include <cstdint>
#include <ostream>

#include <boost/unordered_map.hpp>

#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_hashes.h"

namespace symbols {

// The parts of an entry line, by their bit in the flag word.
enum EntryLinePart : std::uint32_t {
    elp_parent = 0x1,
    elp_sibling = 0x2,
    elp_children = 0x4,
    elp_type_kind = 0x8,
    elp_offset = 0x10,
    elp_symbol_kind = 0x20,
    elp_name = 0x40,
    elp_index = 0x80,
    elp_qualifiers = 0x100,
    elp_mark = 0x200,
    elp_scope_kind = 0x400,
    elp_pending_kind = 0x800,
    elp_value = 0x1000,
    elp_pointer_space = 0x2000,
    // Every part.
    elp_all = 0x7fffffff,
    // Range addresses with 16 hexadecimal digits rather than 8.
    elp_wide_ranges = 0x80000000,
};

// When enabled: ", " when `comma`, the prefix and the value in at least 8 zero-filled
// hexadecimal digits. Answers whether a later field needs a comma: enabled or `comma`.
bool WriteHexField(std::ostream& out, std::uint64_t value, bool enabled, const char* prefix,
                   bool comma);
std::ostream& WriteTypeKind(std::ostream& out, unsigned kind);
std::ostream& WriteSymbolKind(std::ostream& out, unsigned kind);
std::ostream& WritePendingKind(std::ostream& out, unsigned kind);
std::ostream& WriteValueKind(std::ostream& out, unsigned kind);
// The links part: "(p..., s..., c..., lc...)", or nothing when no selected link is set.
std::ostream& WriteEntryLinks(const CDWARFEntry& entry, std::ostream& out, std::uint32_t flags);
// Texts of entries by entry number: the reader's entry-name and linkage-name maps.
using EntryTextMap = boost::unordered_map<std::uint32_t, const char*, OffsetKeyHash>;

// The entry's line without its end of line. A method declaration's text comes from the
// linkage names, when given.
std::ostream& WriteEntryLine(const CDWARFEntry& entry, std::ostream& out, std::uint32_t flags,
                             const EntryTextMap* linkage_names = nullptr);
// `WriteEntryLine` with no part selected.
std::ostream& WriteEntry(std::ostream& out, const CDWARFEntry& entry);

} // namespace symbols

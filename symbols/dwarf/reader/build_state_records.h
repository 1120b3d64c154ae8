#pragma once

// The small records of the reader's address and line maps, their stream printers for the
// reader's dumps, and the working containers of the common build with their size report.
// Hexadecimal fields are lower case and zero-filled to at least 8 digits; the printers set the
// stream's base and fill they need and leave them so. None writes a line end unless it says so.

#include <cstdint>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/scopes/line_payload.h"
#include "symbols/dwarf/scopes/scope_address_flattener.h"
#include "symbols/dwarf/sorted_vector.h"

namespace symbols {

class CDWARFEntryList;

// Hexadecimal, lower case, zero-filled to at least 8 digits, right-aligned.
struct Hex8Field {
    std::uint64_t value;
};
std::ostream& operator<<(std::ostream& out, Hex8Field h);
// Decimal, space-filled, right-aligned in a width.
struct DecField {
    std::uint64_t value;
    int width;
};
std::ostream& operator<<(std::ostream& out, DecField d);

// A source file (its index in the file table) and a line.
struct FileLine {
    std::uint32_t file = 0;
    std::uint32_t line = 0;
};

// A line row of an address-ordered line table, with the scope that holds it.
struct AddressLineRecord {
    std::uint64_t address = 0;
    FileLine file_line;
    std::uint32_t scope = kNoEntry;
    std::uint8_t pe = 0;
    std::uint8_t eb = 0;
};

// An element of "addr_file_line_scope_map": a line row and the payload of its scope.
struct AddressLineScopeRecord {
    std::uint64_t address = 0;
    FileLine file_line;
    std::uint8_t pe = 0;
    std::uint8_t eb = 0;
    std::uint8_t synthesised = 0;
    LinePayload payload;
};

// The value of "addr_file_line_map", keyed by address.
struct LineValue {
    FileLine file_line;
    std::uint8_t pe = 0;
    std::uint8_t eb = 0;
    std::uint8_t mark = 0;
};
using AddressLineMap = std::map<std::uint64_t, LineValue>;

// An entry index and an address; none of either by default.
struct IndexAddress {
    std::int32_t index = -1;
    std::uint64_t address = ~std::uint64_t(0);
};

// What a symbol list holds.
enum SymbolListKind : std::uint32_t {
    slk_suc_syms = 0,
    slk_suc_bases_syms = 1,
    slk_file_scope_syms = 2,
    slk_scope_syms = 3,
    slk_global_scope_syms = 4,
    slk_namespace_syms = 5,
    slk_overlay_syms = 6,
};

// A scope's range record: the scope entry, its outer function and unit entries, a value (none =
// 0x80000000) and whether the scope is overlaid.
struct ScopeRangeRecord {
    std::uint32_t scope = kNoEntry;
    std::uint32_t function = kNoEntry;
    std::uint32_t unit = kNoEntry;
    std::uint32_t value = 0x80000000u;
    std::uint8_t overlaid = 0;
};

// The working containers of the common build, replaced with the temporary state on every reset.
struct CommonBuildState {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> srcfile_srcoffset_map;
    SortedVector<std::uint32_t> scopes{"scopes"};
    SortedVector<std::uint32_t> remove_scopes{"remove_scopes"};
    std::vector<ScopeRangeRecord> scope_symbols;
    std::map<std::uint64_t, std::uint32_t> saddr_scope_source_map;
    std::map<std::uint64_t, std::uint32_t> saddr_scope_map;
    std::vector<ScopeSourceRecord> addr_scope_source_map;
    AddressLineMap addr_file_line_map;
    std::vector<AddressLineScopeRecord> addr_file_line_scope_map;
    std::vector<AddressLineScopeRecord> synthesised_addr_file_line_scope_map;
    std::map<std::uint32_t, FileLine> file_fli_map;

    // One size line per container, in the order above.
    void PrintMemoryStats(std::ostream& out) const;
};

// The payload of an entry: its outer function, its unit, no value, and the flag.
void MakeLinePayload(LinePayload& out, CDWARFEntryList& entries, CDWARFEntry& entry, bool flag);

std::ostream& operator<<(std::ostream& out, const FileLine& r);
std::ostream& operator<<(std::ostream& out, const LinePayload& r);
std::ostream& operator<<(std::ostream& out, const AddressLineRecord& r);
std::ostream& operator<<(std::ostream& out, const AddressLineScopeRecord& r);
std::ostream& operator<<(std::ostream& out, const LineValue& r);
// "(", the address in the stream's current number format, ", ", the line value, ")".
std::ostream& operator<<(std::ostream& out, const AddressLineMap::value_type& r);
// "addr_file_line_map" and a line end, then each entry and a line end.
std::ostream& PrintAddressLineMap(std::ostream& out, const AddressLineMap& map);
std::ostream& operator<<(std::ostream& out, const CDWARFBaseTypes::RefToSpec& r);
std::ostream& operator<<(std::ostream& out, const IndexAddress& r);
// The name of the kind; nothing for a kind without one.
std::ostream& operator<<(std::ostream& out, SymbolListKind kind);
// The entry's dump line (its parent part); with both further entries, their index words.
std::ostream& PrintEntryPair(std::ostream& out, const CDWARFEntry& entry, const CDWARFEntry* first,
                             const CDWARFEntry* second);

} // namespace symbols

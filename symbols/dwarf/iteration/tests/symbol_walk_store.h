#pragma once

// The entry stores the iteration and list tests build: entries with ascending offsets, units
// linked one after another as the reading links them, list handles of this reader, and the
// names a walk hands out.

#include <cstdint>
#include <string>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace iteration_testing {

using symbols::CDWARF;
using symbols::CDWARFEntry;

struct SymbolWalkStore : dwarf_testing::ReaderFixture {
    const CObjFileMuxContext context{*mux, "SymbolWalkStore"};

    // An entry whose offset follows the last one's.
    CDWARFEntry& Put(std::uint32_t parent, int kind, const char* name,
                     int type_kind = CDWARFEntry::tk_int) {
        next_offset += 0x10;
        CDWARFEntry& e = Add(next_offset, kind, parent, name);
        e.type_kind = static_cast<std::uint8_t>(type_kind);
        return e;
    }
    // A unit (at that offset unless 0), the next sibling of the one before.
    std::uint32_t Unit(const char* name, std::uint32_t at = 0) {
        if (at != 0)
            next_offset = at - 0x10;
        const std::uint32_t unit =
            Put(symbols::kNoEntry, CDWARFEntry::ek_src_file, name, CDWARFEntry::tk_invalid).index;
        if (last_unit != symbols::kNoEntry)
            At(last_unit).next_sibling = unit;
        last_unit = unit;
        return unit;
    }
    CDWARF::ListH List(std::uint32_t entry, std::uint64_t count, int kind) {
        return CDWARF::ListH(owner, std::uint64_t(entry) << 8 | count << 3 | std::uint64_t(kind));
    }
    // The names of the symbols that `step` hands out while `cursor` is good, at most a hundred;
    // the cursor is left as the last step left it.
    template <class Cursor, class Step>
    std::vector<std::string> Names(Cursor& cursor, Step step) {
        std::vector<std::string> names;
        for (int n = 0; n < 100 && !reader->IsABadHandle(cursor); ++n) {
            const CDWARF::SymH symbol = step(cursor);
            if (reader->IsABadHandle(symbol))
                break;
            names.push_back(reader->Entries().At(symbol.Index() >> 8)->name);
        }
        return names;
    }
    std::vector<std::string> Walk(CDWARF::ListH& list) {
        return Names(list, [&](CDWARF::ListH& l) { return reader->NextSymHandle(l); });
    }
    std::vector<std::string> Walk(CDWARF::ListH&& list) { return Walk(list); }
    std::vector<std::string> Iterated() {
        CDWARF::SymH it = reader->first_symbol();
        return Names(it, [&](CDWARF::SymH& s) { return reader->iterate(s); });
    }

    std::uint32_t next_offset = 0;
    std::uint32_t last_unit = symbols::kNoEntry;
};

} // namespace iteration_testing

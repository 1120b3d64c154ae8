// Bytes become a DWARF reader's final line maps with whatever order, scopes, ranges and links
// they say, then every source query runs on them: the address search of each kind at each
// given address, the choice among a line's instances, the search by file and line, the
// operations on every source handle. Every call must end, and every source index answered must
// be -1, -2 or a position of the file/line index.
//
// Input, little-endian: a count of scope entries (at most 32), each 24 bytes {.debug_info
// offset u32, record kind u8, parent u8 (0xff none), 2 unused, low address u64, high address
// u64}; a count of address records (at most 64), each 28 bytes {address u64, scope u32, file
// u32, line u32, function u32, source index u32}; a count of overlay maps (at most 4), each
// {overlay u32, first running position u32, a record count (at most 16), its records}; a count
// of file/line elements (at most 64), each 12 bytes {file u32, line u32, map index u32}; then
// addresses to ask, 8 bytes each (at most 64). The seeds are a function with a nested block and
// a line in two places, the same maps with an overlay, and maps whose scopes end below their
// records and at 0.

#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARF;
using symbols::CDWARFEntry;

std::uint64_t SourceFuzzWide(fuzz::byte_reader& in) {
    const std::uint64_t low = in.word();
    return low | std::uint64_t(in.word()) << 32;
}

CDWARF::AddressFileLineScopeRecord SourceFuzzRecord(fuzz::byte_reader& in) {
    CDWARF::AddressFileLineScopeRecord r;
    r.start = SourceFuzzWide(in);
    r.scope = in.word();
    r.file = in.word();
    r.line = in.word();
    r.payload.function = in.word();
    r.file_line = in.word();
    return r;
}

bool SourceFuzzIndexOk(std::int64_t index, std::size_t size) {
    return index == -1 || index == -2 || (index >= 0 && static_cast<std::size_t>(index) < size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static dwarf_testing::ReaderFixture fixture;
    dwarf_testing::TestReader reader(fixture.file);
    const CObjFileMuxContext context(*fixture.mux, "dwarf_source_queries_fuzz");
    fuzz::byte_reader in(data, size);

    const std::size_t entries = std::min<std::size_t>(in.byte(), 32);
    for (std::size_t i = 0; i < entries; ++i) {
        CDWARFEntry e;
        e.offset = in.word();
        e.index = static_cast<std::uint32_t>(i);
        e.symbol_kind = in.byte();
        const std::uint8_t parent = in.byte();
        in.byte();
        in.byte();
        e.value = SourceFuzzWide(in);
        e.value2 = SourceFuzzWide(in);
        e.name = symbols::EmptyText();
        CDWARFEntry& added = reader.Entries().push_back(e);
        if (parent < i) {
            CDWARFEntry& p = *reader.Entries().At(parent);
            added.parent = parent;
            if (p.first_child == symbols::kNoEntry)
                p.first_child = added.index;
            else
                reader.Entries().At(p.last_child)->next_sibling = added.index;
            p.last_child = added.index;
        }
    }
    auto& main = reader.AddressFileLineScopeMap().items;
    const std::size_t records = std::min<std::size_t>(in.byte(), 64);
    for (std::size_t i = 0; i < records; ++i)
        main.push_back(SourceFuzzRecord(in));
    std::stable_sort(main.begin(), main.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    const std::size_t overlays = std::min<std::size_t>(in.byte(), 4);
    for (std::size_t i = 0; i < overlays; ++i) {
        CDWARF::OverlayLineMap overlay;
        overlay.overlay = in.word();
        overlay.first_position = in.word();
        const std::size_t count = std::min<std::size_t>(in.byte(), 16);
        for (std::size_t k = 0; k < count; ++k)
            overlay.map.items.push_back(SourceFuzzRecord(in));
        std::stable_sort(overlay.map.items.begin(), overlay.map.items.end(),
                         [](const auto& a, const auto& b) { return a.start < b.start; });
        reader.OverlayLineMaps().push_back(overlay);
    }
    auto& index = reader.FileLineIndex();
    const std::size_t elements = std::min<std::size_t>(in.byte(), 64);
    for (std::size_t i = 0; i < elements; ++i) {
        CDWARF::FileLineIndexRecord r;
        r.file = in.word();
        r.line = in.word();
        r.address_record = in.word();
        index.push_back(r);
    }
    std::vector<std::uint64_t> addresses;
    while (!in.empty() && addresses.size() < 64)
        addresses.push_back(SourceFuzzWide(in));
    for (const auto& r : main) {
        addresses.push_back(r.start);
        addresses.push_back(r.start - 1);
    }
    reader.SetLineState(2);
    reader.SetLinesRead(true);

    const std::size_t n = index.size();
    const std::uint64_t limits[] = {0, ~std::uint64_t(0), 0x1000};
    for (const std::uint64_t a : addresses) {
        for (int kind = 0; kind <= 3; ++kind) {
            for (const std::uint64_t limit : limits) {
                fuzz::check(
                    SourceFuzzIndexOk(reader.SourceIndexAtAddress(reader.AddressFileLineScopeMap(),
                                                                  a, kind, limit, nullptr),
                                      n),
                    "an address search answers no source index");
                fuzz::check(SourceFuzzIndexOk(reader.SourceIndexNear(a, kind, limit), n),
                            "the instance choice answers no source index");
            }
            for (const auto& overlay : reader.OverlayLineMaps())
                fuzz::check(SourceFuzzIndexOk(reader.SourceIndexInOverlay(overlay.overlay, a, kind,
                                                                          ~std::uint64_t(0)),
                                              n),
                            "an overlay search answers no source index");
        }
    }
    for (std::size_t i = 0; i <= n; ++i) {
        const handles::HiSourceHandle s(fixture.owner, i);
        reader.FileName(s);
        reader.LineNo(s);
        reader.LineStartAddrImpl(s);
        reader.LineEndAddrImpl(s);
        reader.Overlay(s);
        reader.IsInActiveOverlay(s);
        std::vector<handles::HiSourceHandle> instances;
        const int count = reader.ObjectInstances(s, instances);
        fuzz::check(count >= 0 && static_cast<std::size_t>(count) <= n,
                    "more instances than file/line elements");
        if (i < n) {
            for (int kind = -1; kind <= 3; ++kind) {
                const auto& r = index[i];
                fuzz::check(
                    SourceFuzzIndexOk(reader.SourceIndexForLine(r.file, r.line + 1, kind, true), n),
                    "a search by line answers no source index");
                fuzz::check(
                    SourceFuzzIndexOk(reader.SourceIndexForLine(r.file, r.line, kind, false), n),
                    "a search by line answers no source index");
            }
        }
    }
    for (const CDWARFEntry& e : reader.Entries()) {
        const handles::HiScopeHandle scope(fixture.owner, CDWARF::ScopeIndexOfEntry(e, 4));
        reader.StartLine(scope);
        reader.EndLine(scope);
    }
    return 0;
}

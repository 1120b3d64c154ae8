// Bytes become a .debug_line and a .debug_line_str section, laid out as for debug_line_fuzz
// (the setting byte, a 4-byte little-endian length, .debug_line, then .debug_line_str), and the
// source passes of the version 2 to 5 reader run over them: every line program becomes a unit
// whose files are registered, whose macro information is handed on, and whose rows go into its
// line group or among the global rows, with one more unit whose entry is gone before the rows
// are mapped. Setting bits beyond the line reader's: bit 4 puts every other unit in an overlay,
// bits 5 and 6 choose the overlay area answer, bit 7 refuses every global row. Every call must
// end. The seeds are the sections of the source-file test programs (debug_line_seeds.py).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "symbols/dwarf/sources/unit_source_passes.h"
#include "symbols/dwarf/tests/support/unit_source_tables.h"

using namespace symbols;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const dwarf_testing::LineSectionsInput in(data, size);
    const std::uint8_t flags = in.flags;
    dwarf_testing::UnitSourceTables t;
    // Code from 0x1000 on.
    dwarf_testing::CodeFromLineSite site(0x1000);
    t.machine = CUnitSourcePasses::kKorvaMachine;
    t.producer = (flags & 4) != 0 ? 1 : 4;
    t.lines = std::make_unique<CDWARF2Lines>(
        site, (flags & 8) != 0 ? 5 : 0, in.line.empty() ? nullptr : in.line.data(), in.line.size(),
        (flags & 1) != 0, (flags & 2) != 0, in.line_str);
    t.lines->BeginLines(t.producer, 0);
    static const CUnitSourceServices::AreaKind areas[] = {
        CUnitSourceServices::AreaKind::any_overlay_area, CUnitSourceServices::AreaKind::good,
        CUnitSourceServices::AreaKind::bad, CUnitSourceServices::AreaKind::good};
    t.area = areas[(flags >> 5) & 3];
    t.place = (flags & 0x80) == 0;

    // One unit per line program and one more, named after a file of its own directory.
    std::vector<std::uint32_t> offsets;
    for (const auto& unit : t.lines->Raw().Units())
        offsets.push_back(unit.first);
    if (!offsets.empty())
        offsets.push_back(offsets.front());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        CDWARFEntry& unit =
            t.AddUnit(0x0b + static_cast<std::uint32_t>(i) * 0x10,
                      i % 2 == 0 ? "/cu/unit.c" : "unit.c", i % 2 == 0 ? "/cu" : "");
        t.programs.emplace_back(unit.index, offsets[i]);
        t.macros.emplace_back(unit.index, offsets[i], 0x79u);
        if ((flags & 0x10) != 0 && i % 2 == 1)
            t.overlaid.insert(unit.offset);
        t.temporary.push_back(AddressLineRecord{offsets[i], {0, 1}, kNoEntry, 0, 0});
    }
    CUnitSourcePasses passes(t);
    passes.ReadLineTables();
    passes.AnalyseMacros();
    // The last unit's entry is gone by the time the rows are mapped.
    if (!t.entries.empty())
        t.entries.At(t.entries.size() - 1)->offset = 0x7FFFFFF0u;
    passes.MapUnitLines();
    return 0;
}

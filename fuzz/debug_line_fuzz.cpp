// Bytes become a .debug_line and a .debug_line_str section, and the line reader runs both of its
// passes over every unit with every accessor, with the unit dumps: every call must end, and what
// it answers must lie inside the reader's data. The first byte chooses the setting (bit 0: the
// sections are big-endian; bit 1: addresses are 8 bytes; bit 2: the producer is GNU, else
// unknown; bit 3: a MIPS file); a 4-byte little-endian length follows, then that many bytes of
// .debug_line, and the rest is .debug_line_str. The seeds are those sections of the line
// fixtures (debug_line_seeds.py writes them).

#include "fuzz/fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "symbols/dwarf/lines/dwarf2_lines.h"
#include "symbols/dwarf/tests/support/unit_source_tables.h"

namespace {

using symbols::CDWARF2Lines;

bool debug_line_fuzz_text_ok(const char* text) {
    return text != nullptr && std::strlen(text) < (1u << 20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const dwarf_testing::LineSectionsInput input(data, size);
    const std::uint8_t flags = input.flags;
    const std::vector<std::uint8_t>& line = input.line;
    const auto& line_str = input.line_str;

    // Code anywhere from 0x1000 on, in sections of 64 KiB.
    dwarf_testing::CodeFromLineSite site(0x1000);
    const bool big = (flags & 1) != 0;
    const int producer = (flags & 4) != 0 ? 1 : 4;
    CDWARF2Lines lines(site, (flags & 8) != 0 ? 5 : 0, line.empty() ? nullptr : line.data(),
                       line.size(), big, (flags & 2) != 0, line_str);
    fuzz::null_buffer buffer;
    std::ostream out(&buffer);

    // Pass 1 over every unit, each named twice (the second unit shares the first's record),
    // and one offset that no unit starts at.
    lines.BeginLines(producer, 0);
    std::vector<std::uint32_t> offsets;
    for (const auto& unit : lines.Raw().Units())
        offsets.push_back(unit.first);
    offsets.push_back(1);
    std::uint32_t key = 0;
    for (const std::uint32_t offset : offsets) {
        for (int twice = 0; twice < 2; ++twice, ++key) {
            lines.SetCompilationDirectory(twice == 0 ? "/cu" : nullptr);
            lines.ProcessUnit(offset, key, twice == 0 ? "unit.c" : nullptr,
                              twice == 0 ? CDWARF2Lines::kNoOverlayKey : 7);
            for (std::uint32_t d = 0; d < lines.IncludeDirectoryCount(); ++d)
                fuzz::check(debug_line_fuzz_text_ok(lines.IncludeDirectory(d)), "directory");
            while (lines.MoreSourceFiles())
                fuzz::check(debug_line_fuzz_text_ok(lines.CurrentFileName()), "file name");
            fuzz::check(debug_line_fuzz_text_ok(lines.CurrentFileName()), "file name past end");
            lines.UnitKey();
            lines.PrintSourceInfo(out, true);
            lines.PrintSourceInfo(out, false);
        }
        lines.PrintUnitHeader(out, offset, true);
        lines.PrintUnitHeader(out, offset, false);
    }
    for (std::uint32_t k = 0; k <= key; ++k)
        for (std::uint32_t index = 0; index < 4; ++index)
            if (const char* name = lines.UnitFileName(k, index))
                fuzz::check(debug_line_fuzz_text_ok(name), "unit file name");
    const std::uint64_t rows = lines.LineCount();
    lines.AddressEntryCount();
    lines.SectionSize();
    lines.HasLineData();

    // Pass 2 in address order.
    lines.BeginLines(producer, 1);
    std::uint64_t walked = 0;
    while (lines.MoreLECs()) {
        fuzz::check(debug_line_fuzz_text_ok(lines.CurrentFileName()), "collection file");
        lines.UnitKey();
        lines.CollectionCount();
        const std::uint64_t low = lines.UnitMinAddress();
        const std::uint64_t high = lines.UnitMaxAddress();
        while (lines.NextLine()) {
            bool more = false;
            fuzz::check(lines.CurrentLine(more) != nullptr, "current line");
            const std::uint64_t address = lines.LineAddress();
            fuzz::check(low <= address && address <= high, "row outside its unit's range");
            lines.LineNumber();
            lines.NextLineNumber();
            lines.LinePrologueEnd();
            lines.LineEpilogueBegin();
            lines.LineColumn();
            ++walked;
        }
        lines.PrintSourceInfo(out, false);
    }
    fuzz::check(walked == rows, "second pass rows differ from the line count");
    lines.EndLines();
    return 0;
}

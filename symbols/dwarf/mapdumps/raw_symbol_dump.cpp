// The raw entry dump of a finished load: every entry, or ranges of .debug_info offsets, or one
// symbol map file per compile unit written beside the program file. The files are opened by
// their full paths: the process's working directory, which other threads resolve their
// relative paths against, is never changed.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file.h"
#include "objfile/support/debug_output.h"
#include "symbols/dwarf/dwarf_entry_line.h"
#include "symbols/dwarf/dwarf_reader.h"
#include "symbols/dwarf/lines/dwarf2_lines.h"

namespace symbols {

namespace {

using RawDumpRange = std::pair<std::uint32_t, std::uint32_t>;

// A copy of the path with every '\\' turned into '/'.
std::string RawDumpForwardSlashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string RawDumpHex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The entry with exactly that offset, found without the offset resolver (which reports what it
// does not find); null when none has it.
const CDWARFEntry* RawDumpEntryAt(CDWARFEntryList& entries, std::uint32_t offset) {
    const auto at = std::lower_bound(
        entries.begin(), entries.end(), offset,
        [](const CDWARFEntry& e, std::uint32_t wanted) { return e.offset < wanted; });
    return at == entries.end() || at->offset != offset ? nullptr : &*at;
}

// The offset of the entry of that number; all ones when there is none.
std::uint32_t RawDumpOffsetOf(CDWARFEntryList& entries, std::uint32_t number) {
    const CDWARFEntry* entry = entries.At(number);
    return entry == nullptr ? ~std::uint32_t(0) : entry->offset;
}

} // namespace

std::string CDWARF::SymbolMapFileName(const std::string& program_base, std::uint32_t first,
                                      std::uint32_t end, const std::string& unit_name) {
    std::string source = RawDumpForwardSlashes(unit_name);
    const std::size_t slash = source.rfind('/');
    if (slash != std::string::npos)
        source.erase(0, slash + 1);
    const std::size_t colon = source.rfind(':');
    if (colon != std::string::npos)
        source.erase(colon);
    std::string name = program_base + '.' + RawDumpHex8(first) + '-' + RawDumpHex8(end);
    if (!source.empty())
        name += '.' + source;
    return name + ".smd";
}

int CDWARF::DumpRawSymbols(std::ostream& out, bool per_range) {
    const Guard guard(mutex_);
    if (objfile_ == nullptr || (!objfile_->DisplaySymbolMap() && !objfile_->DisplaySymbolDIEMap()))
        return 1;
    const ObjFileDebug::DebugIndentGuard indentation(false, objfile_->OperatingMode());
    const int producer = producer_;
    const std::ios::fmtflags flags = out.flags();
    const char fill = out.fill();
    out << "\nNumber of raw symbols (excluding synthetics) = " << std::dec << entries_.size()
        << '\n';
    if (auto* lines = dynamic_cast<CDWARF2Lines*>(LineReader()))
        for (const auto& unit : lines->Raw().Units())
            lines->PrintUnitHeader(out, unit.first, true);
    std::vector<RawDumpRange>& ranges = objfile_->SymbolOffsetRanges();
    const std::uint64_t symbol_map = objfile_->SymbolMapOffset();
    if (!per_range) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            out << std::dec << std::setfill(' ') << std::setw(5) << i << '(' << std::hex
                << std::setfill('0') << std::setw(4) << i << "):";
            WriteEntryLine(*entries_.At(static_cast<std::uint32_t>(i)), out, elp_all) << '\n';
        }
        out << '\n';
    } else if (!ranges.empty() || symbol_map != 0) {
        if (ranges.empty()) {
            const auto low = static_cast<std::uint32_t>(symbol_map);
            const auto high = static_cast<std::uint32_t>(symbol_map >> 32);
            ranges.emplace_back(high != 0 ? RawDumpOffsetOf(entries_, low)
                                          : die_reader_->FirstEntryOffset(),
                                RawDumpOffsetOf(entries_, high != 0 ? high : low));
        }
        for (const RawDumpRange& range : ranges)
            DumpSymbolOffsetRange(out, range.first, range.second);
        out << '\n';
    } else {
        // The directory stays as given: the separators that end it are found, not rewritten,
        // and it keeps its last one, so that a program at the root stays there.
        const char* simple_name = ObjfileSimpleName();
        const std::string program = simple_name == nullptr ? "" : simple_name;
        const std::size_t slash = program.find_last_of("/\\");
        const std::string directory =
            slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? program : program.substr(slash + 1);
        std::vector<std::string> names;
        const std::size_t first_range = ranges.size();
        // The units are the siblings from entry 0; a link that does not lead on ends them.
        for (const CDWARFEntry* unit = entries_.At(0); unit != nullptr;) {
            const CDWARFEntry* next =
                unit->next_sibling > unit->index ? entries_.At(unit->next_sibling) : nullptr;
            const std::uint32_t end = next != nullptr
                                          ? next->offset
                                          : static_cast<std::uint32_t>(die_reader_->SectionSize());
            names.push_back(SymbolMapFileName(base, unit->offset, end,
                                              unit->name == nullptr ? "" : unit->name));
            ranges.emplace_back(unit->offset, end);
            unit = next;
        }
        out << "Number of source files = " << std::dec << names.size() << "\n\n";
        for (std::size_t i = 0; i < names.size(); ++i) {
            // A file that cannot be made gets nothing; the others are still written.
            std::ofstream file(directory + names[i], std::ios::out | std::ios::trunc);
            out << names[i] << '\n';
            if (file)
                DumpSymbolOffsetRange(file, ranges[first_range + i].first,
                                      ranges[first_range + i].second);
        }
        out << '\n';
    }
    out.flags(flags);
    out.fill(fill);
    producer_ = producer;
    return 1;
}

void CDWARF::DumpSymbolOffsetRange(std::ostream& out, std::uint32_t first, std::uint32_t last) {
    const Guard guard(mutex_);
    out << "Symbol offset range = (" << RawDumpHex8(first) << ", " << RawDumpHex8(last)
        << ")\n\nsymhandle:detail[index]-offset\n";
    const CDWARFEntry* bound = last == ~std::uint32_t(0) ? nullptr : RawDumpEntryAt(entries_, last);
    const CDWARFEntry* start = RawDumpEntryAt(entries_, first);
    if (start == nullptr)
        return;
    const bool raw_attributes = objfile_ != nullptr && objfile_->DisplaySymbolDIEMap();
    PrintTypeChain(out, *start, bound, 0, true, raw_attributes, true);
}

} // namespace symbols

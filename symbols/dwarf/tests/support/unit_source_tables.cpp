#include "symbols/dwarf/tests/support/unit_source_tables.h"

namespace dwarf_testing {

using symbols::CDWARFEntry;

bool CodeFromLineSite::PlaceAddress(std::uint64_t address, std::uint64_t, std::uint64_t& section) {
    if (address < first_code_)
        return false;
    section = (address >> 16) + 1;
    return true;
}

LineSectionsInput::LineSectionsInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    if (at < size)
        flags = data[at++];
    std::uint64_t length = 0;
    for (int i = 0; i < 4 && at < size; ++i)
        length |= std::uint64_t{data[at++]} << (8 * i);
    const std::size_t taken = length < size - at ? static_cast<std::size_t>(length) : size - at;
    line.assign(data + at, data + at + taken);
    strings.assign(data + at + taken, data + size);
    line_str = std::make_shared<symbols::CDWARF2Strings>(
        strings.empty() ? nullptr : strings.data(), static_cast<std::uint32_t>(strings.size()));
}

UnitSourceTables::UnitSourceTables() : table(nullptr, nullptr) {
    state.OrderOver(entries);
}

CDWARFEntry& UnitSourceTables::AddUnit(std::uint32_t offset, const std::string& name,
                                       const std::string& dir) {
    CDWARFEntry e;
    e.offset = offset;
    e.index = static_cast<std::uint32_t>(entries.size());
    e.symbol_kind = CDWARFEntry::ek_src_file;
    e.name = pool.Intern(name.c_str());
    CDWARFEntry& unit = entries.push_back(e);
    if (!dir.empty())
        directories[offset] = dir;
    table.AddFile(unit.name, offset, nullptr, nullptr);
    return unit;
}

CDWARFEntry* UnitSourceTables::UnitAt(std::uint32_t offset) {
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        if (entries.At(i)->offset == offset)
            return entries.At(i);
    return nullptr;
}

const char* UnitSourceTables::CompilationDirectory(const CDWARFEntry& unit) {
    const auto at = directories.find(unit.offset);
    return at == directories.end() ? nullptr : at->second.c_str();
}

} // namespace dwarf_testing

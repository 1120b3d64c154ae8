#include "symbols/dwarf/dwarf2/dwarf2_section_readers.h"

#include "symbols/dwarf/lines/dwarf2_strings.h"

namespace symbols {

CDWARF2Frames::CDWARF2Frames(CObjFile* file, const DebugSectionInfo& debug_frame,
                             const DebugSectionInfo& eh_frame)
    : file_(file), debug_frame_(debug_frame), eh_frame_(eh_frame) {}

CDWARF2Frames::~CDWARF2Frames() = default;

std::vector<int> CDWARF2Frames::RegistersWithLocations(std::uint64_t, bool& found) {
    found = false;
    return {};
}

CDWARFMacros::CDWARFMacros(CObjFile* file, CDWARFFileTable* files,
                           std::shared_ptr<CDWARF2Strings> strings)
    : file_(file), files_(files), strings_(std::move(strings)) {}

CDWARFMacros::~CDWARFMacros() = default;

bool CDWARFMacros::MacroValue(std::uint64_t, const char*, int, const char*& value) {
    value = nullptr;
    return false;
}

} // namespace symbols

#include "symbols/dwarf/dwarf2/dwarf2_section_readers.h"

#include "symbols/dwarf/lines/dwarf2_strings.h"

namespace symbols {

CDWARFMacros::CDWARFMacros(CObjFile* file, CDWARFFileTable* files,
                           std::shared_ptr<CDWARF2Strings> strings)
    : file_(file), files_(files), strings_(std::move(strings)) {}

CDWARFMacros::~CDWARFMacros() = default;

bool CDWARFMacros::MacroValue(std::uint64_t, const char*, int, const char*& value) {
    value = nullptr;
    return false;
}

} // namespace symbols

/*
 * Forwards macro look-ups to the reader that MakeMacroReader picks at construction, and reports a
 * null value as false.
 */
#include "symbols/dwarf/dwarf2/dwarf2_section_readers.h"

#include "symbols/dwarf/lines/dwarf2_strings.h"

namespace symbols {

// The argument strings is moved from before impl_ is built, so the reader must get the member
// strings_, which its earlier declaration initialises first.
CDWARFMacros::CDWARFMacros(CObjFile* file, CDWARFFileTable* files,
                           std::shared_ptr<CDWARF2Strings> strings)
    : file_(file), files_(files), strings_(std::move(strings)),
      impl_(MakeMacroReader(file, files, strings_)) {}

CDWARFMacros::~CDWARFMacros() = default;

bool CDWARFMacros::MacroValue(std::uint64_t file_index, const char* name, int line,
                              const char*& value, const char** parameters) {
    const char* found_parameters = nullptr;
    value = impl_->MacroValue(file_index, static_cast<std::uint32_t>(line), name, found_parameters);
    if (parameters != nullptr)
        *parameters = found_parameters;
    return value != nullptr;
}

} // namespace symbols

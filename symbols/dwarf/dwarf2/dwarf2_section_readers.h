#pragma once

// The readers of the sections beside .debug_info that the DWARF 2 to 5 reader holds besides its
// call-frame tables: macros and the type analyser, and the range and location-list readers that
// it shares with its entry decoder.
//
// The macro reader is the front of the macro store (macros/), which it chooses by the file's
// sections; the analyser here is the narrow face the reader calls. The range and location-list
// readers are only held (by shared pointer) and released.

#include <cstdint>
#include <memory>
#include <vector>

#include "symbols/dwarf/dwarf2/dwarf2_sections.h"
#include "symbols/dwarf/macros/dwarf_macros.h"

class CObjFile;

namespace symbols {

class CDWARF;
class CDWARF2Strings;
class CDWARFFileTable;
// The range-list readers of .debug_ranges and .debug_rnglists, the location-list readers of
// .debug_loc and .debug_loclists.
class CDWARF3Ranges;
class CDWARF2LocationList;

class CDWARFMacros {
public:
    CDWARFMacros(CObjFile* file, CDWARFFileTable* files, std::shared_ptr<CDWARF2Strings> strings);
    virtual ~CDWARFMacros();

    // One unit's macro information at the offset of the chosen section, merged into the store.
    void ReadUnit(CDWARFEntry& unit, const MacroFileNumbers& files, std::uint32_t offset,
                  bool last) {
        impl_->ReadUnit(unit, files, offset, last);
    }
    // The value of the macro of that name at the line of the file of the 64-bit index; false
    // (and a null value) when it is not defined there. `parameters`, when given, receives the
    // parameter text of a function-like macro, else null.
    bool MacroValue(std::uint64_t file_index, const char* name, int line, const char*& value,
                    const char** parameters = nullptr);
    bool InitMacroNameList() { return impl_->InitMacroNameList(); }
    int MacroNameListSize() { return impl_->MacroNameListSize(); }
    std::vector<const char*> AllMacroNames() { return impl_->AllMacroNames(); }

    CObjFile* File() const { return file_; }
    CDWARFFileTable* Files() const { return files_; }
    const std::shared_ptr<CDWARF2Strings>& Strings() const { return strings_; }
    CDWARFMacrosImpl& Implementation() const { return *impl_; }

private:
    CObjFile* file_;
    CDWARFFileTable* files_;
    std::shared_ptr<CDWARF2Strings> strings_;
    std::unique_ptr<CDWARFMacrosImpl> impl_;
};

class CDWARF2TypeAnalyser {
public:
    explicit CDWARF2TypeAnalyser(CDWARF& reader) : reader_(&reader) {}
    virtual ~CDWARF2TypeAnalyser() = default;
    CDWARF& Reader() const { return *reader_; }

private:
    CDWARF* reader_;
};

} // namespace symbols

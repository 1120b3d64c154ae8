#pragma once

// The readers of the sections beside .debug_info that the DWARF 2 to 5 reader holds besides its
// call-frame tables: macros and the type analyser, and the range and location-list readers that
// it shares with its entry decoder.
//
// The macro reader and the analyser here are the narrow faces the reader calls; the macro reader
// knows no macro yet. The range and location-list readers are only held (by shared pointer) and
// released.

#include <cstdint>
#include <memory>
#include <vector>

#include "symbols/dwarf/dwarf2/dwarf2_sections.h"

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

    // The value of the macro of that name at the line of the file of the 64-bit index.
    virtual bool MacroValue(std::uint64_t file_index, const char* name, int line,
                            const char*& value);
    virtual bool InitMacroNameList() { return true; }
    virtual int MacroNameListSize() { return 0; }
    virtual std::vector<const char*> AllMacroNames() { return {}; }

    CObjFile* File() const { return file_; }
    CDWARFFileTable* Files() const { return files_; }
    const std::shared_ptr<CDWARF2Strings>& Strings() const { return strings_; }

private:
    CObjFile* file_;
    CDWARFFileTable* files_;
    std::shared_ptr<CDWARF2Strings> strings_;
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

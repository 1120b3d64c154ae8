#pragma once

// Section and program-header records held as an ELF section table holds them (sections first,
// program headers after), for the tests and fuzz programs that give the overlay analysis records
// of their own.

#include <cstdint>
#include <vector>

#include "objfile/elf/elf_section_table.h"
#include "objfile/section_table.h"

namespace objfile_testing {

class SectionRecordTable : public CSectionTable_TestInterface {
public:
    std::int32_t SectionInfoCount() override { return static_cast<std::int32_t>(records.size()); }
    std::int32_t HeaderSectionCount() override { return sections; }
    const ISectionInfo* SectionInfoAt(std::uint64_t i) const override {
        return i < records.size() ? &records[i] : CSectionTable_TestInterface::SectionInfoAt(i);
    }
    ISectionInfo* SectionInfoAt(std::uint64_t i) override {
        return i < records.size() ? &records[i] : CSectionTable_TestInterface::SectionInfoAt(i);
    }

    std::vector<SectionInfo> records;
    // The records below this index are sections.
    std::int32_t sections = 0;
};

} // namespace objfile_testing

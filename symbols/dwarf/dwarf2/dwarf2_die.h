#pragma once

// The entry decoder of DWARF 2 to 5 as the version 2 to 5 reader makes it: over the sections
// that lie beside .debug_info, with the shared readers of those sections that the reader takes
// over (strings, .debug_line_str, range and location lists).
//
// It does not decode units yet: it knows no entry (every look-up misses, `ReadAllEntries` reads
// nothing) and has no range or location-list reader. What it does hold are the descriptors it
// was given and the string readers, whose answers stay inside their sections.

#include <cstdint>
#include <memory>

#include "symbols/dwarf/dwarf2/dwarf2_section_readers.h"
#include "symbols/dwarf/dwarf2/dwarf2_sections.h"
#include "symbols/dwarf/dwarf_die.h"

namespace symbols {

class CDWARF2Strings;
class CSymbolContext;

class CDWARF2DIE : public CDWARFDIE {
public:
    CDWARF2DIE(const DebugInfoSections& info, const DebugStringSections& strings,
               const DebugSectionInfo& addr, const DebugSectionInfo& ranges,
               const DebugSectionInfo& locations, const DebugSectionInfo& line_str,
               CSymbolContext& context, CRawReporter* reporter, int family, CDWARF* reader);
    ~CDWARF2DIE() override;

    // --- The shared readers the version 2 to 5 reader takes over.
    // The .debug_str reader and the .debug_line_str reader (never null; empty without the
    // section).
    const std::shared_ptr<CDWARF2Strings>& Strings() const { return strings_; }
    const std::shared_ptr<CDWARF2Strings>& LineStrings() const { return line_strings_; }
    // The range-list reader (over the range descriptor's section) and the location-list reader;
    // null while the decoder has none.
    const std::shared_ptr<CDWARF3Ranges>& RangeLists() const { return range_lists_; }
    const std::shared_ptr<CDWARF2LocationList>& LocationLists() const { return location_lists_; }
    // Whether the decoder itself reads range lists, and so still points into their section.
    virtual bool HoldsRangeLists() const { return range_lists_ != nullptr; }

    // --- What the decoder was given.
    const DebugInfoSections& InfoSections() const { return info_; }
    const DebugStringSections& StringSections() const { return string_sections_; }
    const DebugSectionInfo& AddressSection() const { return addr_; }
    const DebugSectionInfo& RangeSection() const { return ranges_; }
    const DebugSectionInfo& LocationSection() const { return locations_; }
    const DebugSectionInfo& LineStrSection() const { return line_str_; }
    CSymbolContext& Context() const { return context_; }

    // --- The entry-reader interface.
    const char* SectionName() override { return ".debug_info"; }
    // The entries' byte order is the file's.
    bool NeedsSwap() override;
    // No unit is known: all ones.
    std::uint32_t FirstEntryOffset() override { return ~std::uint32_t(0); }
    std::uint64_t SectionSize() override { return info_.info_size; }
    bool Seek(std::uint32_t) override { return false; }
    std::uint64_t ReadReference() override { return ~std::uint64_t(0); }
    bool FindAttribute(DIEAttribute) override { return false; }
    bool FindAnyAttribute(const DIEAttribute*) override { return false; }
    bool FindAttributeIndex(const DIEAttribute*, std::uint32_t&) override { return false; }

private:
    DebugInfoSections info_;
    DebugStringSections string_sections_;
    DebugSectionInfo addr_;
    DebugSectionInfo ranges_;
    DebugSectionInfo locations_;
    DebugSectionInfo line_str_;
    CSymbolContext& context_;
    std::shared_ptr<CDWARF2Strings> strings_;
    std::shared_ptr<CDWARF2Strings> line_strings_;
    std::shared_ptr<CDWARF3Ranges> range_lists_;
    std::shared_ptr<CDWARF2LocationList> location_lists_;
};

} // namespace symbols

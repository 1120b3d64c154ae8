#include "symbols/dwarf/records/dwarf1_raw_debug.h"

#include <algorithm>

#include "objfile/obj_file.h"
#include "objfile/raw_reporter.h"
#include "objfile/section_table.h"
#include "symbols/dwarf/dwarf_format.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {

namespace {

constexpr int dwarf1_first_attribute_not_sibling = 47040;
constexpr int dwarf1_sibling_past_section = 47041;
constexpr int dwarf1_bad_padding_size = 47044;
constexpr int dwarf1_invalid_file_offset = 47053;
constexpr int dwarf1_bad_offset = 47061;
constexpr std::uint16_t dwarf1_sibling_name = 0x0012;

// The section is read in its file's byte order. Guessing it from the first entry's length, read
// in host order, fails once the section is 64 KiB or more: a big-endian first length of 0x100
// then reads as 0x10000, no larger than the section.
bool Dwarf1SectionSwapped(bool bigEndian) {
    return bigEndian != DWARF2Defs::HostIsBigEndian();
}

} // namespace

CDWARF1RawDebug::Located CDWARF1RawDebug::Locate(CObjFile* file) {
    Located found;
    CSectionTable* sections = file != nullptr ? file->SectionTable() : nullptr;
    if (sections == nullptr)
        return found;
    const handles::SectionHandle handle = sections->Handle(SectionName());
    if (sections->IsABadHandle(handle))
        return found;
    // Debugging information is not loaded: a ".debug" with an address is some other section.
    if (sections->Addr(handle).value != 0)
        return found;
    const std::int64_t size = sections->Size(handle);
    const std::uint8_t* contents = sections->GetContentsPtr(handle);
    if (size <= 0 || size > 0xFFFFFFFF || contents == nullptr)
        return found;
    found.handle = handle;
    found.contents = contents;
    found.size = static_cast<std::uint32_t>(size);
    found.data_offset = sections->DataOffset(handle);
    found.big_endian = file->IsBigEndian();
    return found;
}

CDWARF1RawDebug::CDWARF1RawDebug(CObjFile* file, CRawReporter* reporter)
    : CDWARF1RawDebug(Locate(file), reporter) {}

CDWARF1RawDebug::CDWARF1RawDebug(const std::uint8_t* contents, std::uint32_t size,
                                 std::uint64_t dataOffset, bool bigEndian, CRawReporter* reporter)
    : CDWARF1RawDebug(Located{handles::NullSectionHandle(), contents, size, dataOffset, bigEndian},
                      reporter) {}

CDWARF1RawDebug::CDWARF1RawDebug(const Located& section, CRawReporter* reporter)
    : CDWARFRaw(reporter, Dwarf1SectionSwapped(section.big_endian), false),
      section_(section.handle), contents_(section.contents),
      size_(section.contents != nullptr ? section.size : 0), data_offset_(section.data_offset) {}

CDWARF1RawDebug::~CDWARF1RawDebug() = default;

std::uint32_t CDWARF1RawDebug::Word(std::uint64_t at) const {
    return DWARF2Defs::FieldAt<std::uint32_t>(contents_ + at, NeedsByteSwap());
}

std::uint16_t CDWARF1RawDebug::Half(std::uint64_t at) const {
    return DWARF2Defs::FieldAt<std::uint16_t>(contents_ + at, NeedsByteSwap());
}

void CDWARF1RawDebug::StartCheck() {
    if (data_offset_ == 0)
        ReportProblem(dwarf1_invalid_file_offset,
                      FormatString("%s file offset = 0x00000000", SectionName()));
    if (size_ >= 12 && Half(6) == dwarf1_sibling_name && Word(8) > size_)
        ReportProblem(dwarf1_sibling_past_section, FormatString("%s[0x%08x]", SectionName(), 0u));
}

void CDWARF1RawDebug::ForgetEntry() {
    cached_entry_ = nullptr;
    cached_offset_ = 0xFFFFFFFFu;
}

void CDWARF1RawDebug::EndChecking() {
    checking_ = false;
    ForgetEntry();
}

void CDWARF1RawDebug::ReportProblem(int id, const std::string& detail) {
    ForgetEntry();
    last_problem_ = id;
    last_problem_detail_ = detail;
    Warning(id, detail);
}

void CDWARF1RawDebug::Fault(int id, std::uint64_t offset) {
    if (checking_)
        ReportProblem(
            id, FormatString("%s[0x%08x]", SectionName(), static_cast<std::uint32_t>(offset)));
}

const std::uint8_t* CDWARF1RawDebug::EntryEnd() const {
    if (cached_entry_ == nullptr)
        return nullptr;
    const std::uint64_t left = static_cast<std::uint64_t>(End() - cached_entry_);
    return cached_entry_ + std::min<std::uint64_t>(entry_length_, left);
}

const std::uint8_t* CDWARF1RawDebug::Entry(std::uint32_t offset) {
    if (cached_entry_ != nullptr && offset == cached_offset_)
        return cached_entry_;
    // Until an entry is found there, the one found before is no longer the entry found last.
    ForgetEntry();
    entry_length_ = 0;
    sibling_offset_ = 0xFFFFFFFFu;
    sibling_length_ = 4;
    // Each padding entry stepped over is at least 4 bytes long, so the walk ends.
    std::uint64_t at = offset;
    std::uint32_t length = 0;
    for (;;) {
        // Asking past the last entry, or padding that ends the section, is no fault: there is
        // simply no entry.
        if (contents_ == nullptr || at >= size_)
            return nullptr;
        if (at + 4 > size_) {
            Fault(dwarf1_bad_offset, at);
            return nullptr;
        }
        length = Word(at);
        // An entry shorter than its length field is no entry, checked or not; one that runs
        // past the section is read only up to its end once the checks are off.
        if (length < 4) {
            Fault(dwarf1_bad_offset, at);
            return nullptr;
        }
        if (at + length > size_ && checking_) {
            Fault(dwarf1_bad_offset, at);
            return nullptr;
        }
        if (length < 6 || at + 6 > size_ || Half(at + 4) != 0)
            break;
        if (length < 8 && checking_) {
            Fault(dwarf1_bad_padding_size, at);
            return nullptr;
        }
        at += length;
    }
    if (length > 4) {
        const bool named = length >= 8 && at + 8 <= size_ && Half(at + 6) == dwarf1_sibling_name;
        if (named && length >= 12 && at + 12 <= size_) {
            sibling_offset_ = Word(at + 8);
            // A sibling shorter than a tag and its sibling attribute is no entry.
            if (std::uint64_t(sibling_offset_) + 4 <= size_) {
                const std::uint32_t word = Word(sibling_offset_);
                sibling_length_ = word >= 8 ? word : 4;
            }
        } else if (checking_) {
            Fault(dwarf1_first_attribute_not_sibling, at);
            return nullptr;
        }
    }
    entry_length_ = length;
    cached_offset_ = offset;
    cached_entry_ = contents_ + at;
    return cached_entry_;
}

} // namespace symbols

#pragma once

// The raw reader of a DWARF version 1 ".debug" section: it finds the entry at an offset, with
// its length, its sibling offset and the sibling's own length, checking (until told to stop)
// that the entry lies in the section, that padding is long enough and that the first attribute
// is the sibling reference. Problems are reported as numbered warnings and the entry is then
// unusable; the reading goes on.

#include <cstdint>
#include <string>

#include "objfile/handles.h"
#include "symbols/dwarf_raw_dumper.h"

class CObjFile;
class CRawReporter;

namespace symbols {

class CDWARF1RawDebug : public CDWARFRaw {
public:
    // Over the ".debug" section of the object file (none when it has no such section), read in
    // the file's byte order.
    CDWARF1RawDebug(CObjFile* file, CRawReporter* reporter);
    // Over a section's bytes, which must outlive the reader, its offset in the file and the byte
    // order of the file it came from.
    CDWARF1RawDebug(const std::uint8_t* contents, std::uint32_t size, std::uint64_t dataOffset,
                    bool bigEndian, CRawReporter* reporter);
    ~CDWARF1RawDebug() override;

    // Reports a section at file offset 0, and a first entry whose sibling lies past the section.
    void StartCheck();

    // The entry at the offset, past any padding entries there; null when there is none or it
    // fails the checks. An offset at or past the section's end is no entry and no fault.
    const std::uint8_t* Entry(std::uint32_t offset);
    // Of the entry found last: its length as written, its sibling offset (all ones for none) and
    // the sibling's own length (4 when the sibling is not usable).
    std::uint32_t EntryLength() const { return entry_length_; }
    std::uint32_t SiblingOffset() const { return sibling_offset_; }
    std::uint32_t SiblingLength() const { return sibling_length_; }
    // One past the last byte of the entry found last, inside the section whatever its length
    // says (which, with the checks off, may reach past it); null without an entry.
    const std::uint8_t* EntryEnd() const;

    // Entries are located without their checks from now on.
    void EndChecking();
    bool Checking() const { return checking_; }
    // Forgets the entry found last and reports the numbered problem as a warning.
    void ReportProblem(int id, const std::string& detail);
    // The problem reported last since the clearing (0 and empty for none): the reader names
    // it when the entry it was reading has to be refused.
    int LastProblem() const { return last_problem_; }
    const std::string& LastProblemDetail() const { return last_problem_detail_; }
    void ClearLastProblem() {
        last_problem_ = 0;
        last_problem_detail_.clear();
    }

    const std::uint8_t* Contents() const { return contents_; }
    std::uint32_t Size() const { return size_; }
    const std::uint8_t* End() const { return contents_ + size_; }
    std::uint64_t DataOffset() const { return data_offset_; }
    static const char* SectionName() { return ".debug"; }

private:
    // Where the section's bytes are.
    struct Located {
        handles::SectionHandle handle = handles::NullSectionHandle();
        const std::uint8_t* contents = nullptr;
        std::uint32_t size = 0;
        std::uint64_t data_offset = 0;
        bool big_endian = false;
    };
    static Located Locate(CObjFile* file);
    CDWARF1RawDebug(const Located& section, CRawReporter* reporter);
    std::uint32_t Word(std::uint64_t at) const;
    std::uint16_t Half(std::uint64_t at) const;
    void ForgetEntry();
    // Reports when checking; the entry is then unusable.
    void Fault(int id, std::uint64_t offset);

    handles::SectionHandle section_;
    const std::uint8_t* contents_;
    std::uint32_t size_;
    std::uint64_t data_offset_;
    bool checking_ = true;
    const std::uint8_t* cached_entry_ = nullptr;
    std::uint32_t cached_offset_ = 0xFFFFFFFFu;
    std::uint32_t entry_length_ = 0;
    std::uint32_t sibling_offset_ = 0xFFFFFFFFu;
    std::uint32_t sibling_length_ = 4;
    int last_problem_ = 0;
    std::string last_problem_detail_;
};

} // namespace symbols

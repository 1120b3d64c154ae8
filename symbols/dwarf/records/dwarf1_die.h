#pragma once

// The entry reader of DWARF version 1: entries of ".debug" (a 4-byte length, a 2-byte tag, then
// attributes up to the entry's end, each a 2-byte name, attribute number x 16 + form, and its
// value), their tags and attribute numbers translated into the reader-wide codes. Every read
// stops at the end of the current entry, which never passes the section, whether the raw
// reader's checks are on or off.

#include <cstdint>
#include <memory>
#include <string>

#include "symbols/dwarf/dwarf_die.h"
#include "symbols/dwarf/records/dwarf1_raw_debug.h"

class CObjFile;
class CRawReporter;

namespace symbols {

class CDWARF1;
class CDWARF1Lines;

// What the raw entry dump of version 1 needs beside the entry: the reader's line tables.
class CDWARF1DIEExtras : public CDWARFDIEExtras {
public:
    explicit CDWARF1DIEExtras(CDWARF1Lines* lines) : lines_(lines) {}
    CDWARF1Lines* Lines() const { return lines_; }

private:
    CDWARF1Lines* lines_;
};

class CDWARF1DIE : public CDWARFDIE {
public:
    // Over the object file's ".debug"; the processor family is the ELF file's.
    CDWARF1DIE(CObjFile* file, CDWARF* reader, CRawReporter* reporter, CDWARF1* version1);
    // Over a section's bytes (which must outlive the reader) at a file offset, in the byte order
    // of the file they came from.
    CDWARF1DIE(const std::uint8_t* contents, std::uint32_t size, std::uint64_t dataOffset,
               bool bigEndian, CDWARF* reader, int processorFamily, CRawReporter* reporter);
    ~CDWARF1DIE() override;

    CDWARFRaw* RawReader() override { return &raw_; }
    void ReadAllEntries() override;
    const char* SectionName() override { return CDWARF1RawDebug::SectionName(); }
    void EndChecking() override { raw_.EndChecking(); }
    bool NeedsSwap() override { return raw_.NeedsByteSwap(); }
    std::uint64_t SectionSize() override { return raw_.Size(); }
    bool Seek(std::uint32_t offset) override;
    DIEKind ReadTag() override;
    symbols::FormClass FormClass() override { return form_class_; }
    std::uint64_t ReadReference() override { return ReadWord(); }
    std::uint32_t ReadBlock(const std::uint8_t*& bytes) override;
    std::uint64_t ReadConstant() override;
    const char* ReadString() override;
    bool FindAttribute(DIEAttribute code) override;
    bool FindAnyAttribute(const DIEAttribute* codes) override;
    bool FindAttributeIndex(const DIEAttribute* codes, std::uint32_t& count) override;
    // The current entry in raw form: a line for the entry, a line per attribute with its value
    // decoded by form and attribute, nothing read past the entry's end (dumps/).
    std::ostream& Dump(std::ostream& out, const std::shared_ptr<CDWARFDIEExtras>& extras,
                       int indent) override;

    // Reads the next attribute name; its reader-wide code.
    DIEAttribute ReadAttributeName();
    // The form of an accepted attribute name, else 0 after reporting it.
    int CheckAttributeForm(std::uint16_t name);
    // Steps over the value of the attribute named last.
    void SkipValue();
    std::uint32_t ReadAddress() { return ReadWord(); }
    // At the tag: steps over the tag and the sibling attribute.
    void SkipHeader();
    // Back to the tag of the current entry.
    void Rewind();
    bool HasMoreAttributes() const { return position_ != nullptr && position_ < end_; }
    std::uint32_t EntryLength() const { return raw_.EntryLength(); }
    bool SiblingIsEntry() const { return raw_.SiblingLength() > 7; }
    bool IsNull() const { return entry_ == nullptr || raw_.EntryLength() == 4; }
    std::uint32_t EntryOffset() const { return offset_; }
    // Where the entry found lies: past the padding entries at the offset sought; the offset
    // sought when there is no entry.
    std::uint32_t LocatedOffset() const {
        return entry_ == nullptr ? offset_ : static_cast<std::uint32_t>(entry_ - raw_.Contents());
    }
    std::uint32_t SiblingOffset() const { return sibling_; }
    bool IsExternal() const { return external_; }
    std::uint16_t RawTag() const { return raw_tag_; }
    std::uint16_t RawAttributeName() const { return raw_name_; }
    // The length of the last text or block read.
    std::uint32_t LastLength() const { return last_length_; }
    DIEKind Kind() const { return kind_; }
    // The problem the raw reader reported last since the clearing; 0 for none.
    int LastProblem() const { return raw_.LastProblem(); }
    const std::string& LastProblemDetail() const { return raw_.LastProblemDetail(); }
    void ClearLastProblem() { raw_.ClearLastProblem(); }
    DIEAttribute Attribute() const { return attribute_; }

    // The reader-wide code of a version 1 attribute name.
    static DIEAttribute AttributeCode(std::uint16_t name);
    // The entry kind of a version 1 tag.
    static DIEKind KindOfTag(std::uint16_t tag);

private:
    // The bytes of a field of n bytes at the position, the position moved past them; null, with
    // the position at the entry's end, when they pass that end.
    const std::uint8_t* Take(std::uint32_t n);
    std::uint32_t ReadWord();
    template <class Accepts>
    bool FindFirst(Accepts accepts);
    void ReportBadForm();

    CDWARF1RawDebug raw_;
    const std::uint8_t* entry_ = nullptr;
    const std::uint8_t* position_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::uint16_t raw_tag_ = 0;
    std::uint16_t raw_name_ = 0;
    int form_ = 0;
    CDWARF1* version1_ = nullptr;
    std::uint32_t offset_ = 0xFFFFFFFFu;
    std::uint32_t sibling_ = 0xFFFFFFFFu;
    bool external_ = false;
    std::uint32_t last_length_ = 0;
    DIEKind kind_ = dk_invalid;
    DIEAttribute attribute_ = at_invalid;
    symbols::FormClass form_class_ = fc_invalid;
};

} // namespace symbols

#pragma once

// The entry reader of DWARF 2 to 5: positioned on a debugging information entry of .debug_info
// through the unit and abbreviation index, it reads the entry's tag, walks its attribute
// specifications in .debug_abbrev, reads their values by form and checks the references between
// entries. Every read of a value or of a specification stops at the end of the entry's unit (or
// of the section it lies in): a value that does not fit is reported as an invalid form (47081),
// and every value reader moves past the value whatever its form, so the next attribute is never
// read from inside a value. The entries of the DWARF 4 type units of .debug_types are read at
// offsets that follow those of .debug_info (see CDWARF2RawDebug).

#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <tuple>

#include <boost/shared_ptr.hpp>

#include "symbols/dwarf/dwarf2/dwarf2_sections.h"
#include "symbols/dwarf/dwarf_die.h"
#include "symbols/dwarf/records/dwarf_generic_defs.h"
#include "symbols/dwarf/units/dwarf2_raw_debug.h"

class CRawReporter;

namespace symbols {

class CSplitUnits;

class CDWARF;
class CDWARF2Strings;
class CDWARFAddressTableBase;
class CSymbolContext;
class CDWARF2LocationList;
class CDWARF3Ranges;
class CDWARFUnitListReaders;
class CSymbolInfo;
class CSymbolInfoSet;
class CSymbolProcessor;
class CArrayType;
class CBaseType;
class CCompileUnit;
class CConstant;
class CEnumerationType;
class CEnumerator;
class CFormalParm;
class CFunction;
class CFunctionType;
class CInheritance;
class CInlinedFunction;
class CLabel;
class CLexicalBlock;
class CMember;
class CModifierType;
class CNamespace;
class COverlayBranch;
class CPointerReference;
class CPointerToMember;
class CStructureUnionClass;
class CSubrange;
class CTypedef;
class CTypeUnit;
class CUnspecifiedType;
class CVariable;

// One section handed to the reader: its name (null for a description without one), bytes and
// size.
struct DIESectionBytes {
    const char* name = nullptr;
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};

// The sections the entry reader reads. The list sections come in both forms: a unit of DWARF 2
// to 4 reads its lists from .debug_loc and .debug_ranges, a unit of DWARF 5 from .debug_loclists
// and .debug_rnglists.
struct DIESections {
    DIESectionBytes info, abbrev;
    bool big_endian = false;
    bool korva = false;
    // An ELF file of class 64: addresses are 8 bytes.
    bool wide = false;
    DIESectionBytes str, str_offsets, addr, line_str;
    // The DWARF 4 type units: their entries' offsets follow those of .debug_info.
    DIESectionBytes types;
    DIESectionBytes loc, loclists, ranges, rnglists;
};

// Checks the .debug_info offsets that references name.
class COffsetValidator {
public:
    virtual ~COffsetValidator() = default;
    // The checked target of the reference from the entry at from to to.
    virtual std::uint32_t Validate(std::uint32_t from, std::uint32_t to, bool unit_relative) = 0;
    // Gives up the checks still waiting for targets in [first, end): those entries are not
    // read.
    virtual void Forget(std::uint32_t /*first*/, std::uint32_t /*end*/) {}
};

class CDWARF2DIE : public CDWARFDIE {
public:
    using Producer = DWARFGenericDefs::e_PRODUCER_values;
    static constexpr std::uint32_t kNoOffset = 0xFFFFFFFFu;

    // The state of the entry being decoded.
    struct CEntryCursor {
        std::uint32_t offset = 0;
        int depth = -1;
        // The unit's version (-1 when no unit holds the entry).
        int version = -1;
        // The two positions the cursor advances, and where each may be read up to.
        const std::uint8_t** entry = nullptr;
        const std::uint8_t** declaration = nullptr;
        const std::uint8_t* entry_end = nullptr;
        const std::uint8_t* declaration_end = nullptr;
        Producer producer = DWARFGenericDefs::e_PRODUCER_UNKNOWN;
        DIEKind tag = dk_invalid;
        bool has_children = false;
        DIEAttribute attribute = at_invalid;
        std::uint32_t attribute_code = 0;
        std::uint32_t form = 0;
        symbols::FormClass form_class = fc_invalid;
        std::uint32_t last_strp_sup = kNoOffset;
        std::uint32_t last_strx = kNoOffset;
        std::uint64_t last_signature = ~std::uint64_t(0);
    };

    // The validator of the main pass: backward references must name an entry the processor
    // has made; forward ones wait until the walk has passed their targets.
    class CDIEOffsetValidator : public COffsetValidator {
    public:
        CDIEOffsetValidator(CSymbolProcessor* processor, CDWARF2RawDebug* raw)
            : processor_(processor), raw_(raw) {}
        std::uint32_t Validate(std::uint32_t from, std::uint32_t to, bool unit_relative) override;
        // Settles the pending references whose targets lie before the position.
        void Flush(std::uint32_t position);
        void Forget(std::uint32_t first, std::uint32_t end) override;
        std::size_t PendingCount() const { return pending_.size(); }

    private:
        bool EntryExists(std::uint32_t target);
        [[noreturn]] void ReportBadOffset(std::uint32_t from, std::uint32_t to);
        CSymbolProcessor* processor_;
        CDWARF2RawDebug* raw_;
        struct Pending {
            std::uint32_t from;
            std::uint32_t to;
            bool unit_relative;
            bool operator<(const Pending& other) const { return to < other.to; }
        };
        std::set<Pending> pending_;
    };

    // processor may be null: the reader then only serves single entries. With a unit of
    // version 5 the strings and addresses are read through the string offsets and the address
    // table of .debug_str_offsets and .debug_addr, else as plain strings with no address table.
    // Each unit's lists are read by its own version's readers. A list section described under a
    // name other than its own is 47109.
    CDWARF2DIE(const DIESections& sections, CSymbolProcessor* processor, Producer producer,
               CRawReporter* reporter, int processor_family, CDWARF* reader = nullptr);
    // The decoder of the DWARF 2 to 5 reader: over the two section records, the .debug_addr,
    // list and .debug_line_str descriptors, with the processor of the reader's symbol context.
    CDWARF2DIE(const DebugInfoSections& info, const DebugStringSections& strings,
               const DebugSectionInfo& addr, const DebugListSections& lists,
               const DebugSectionInfo& line_str, CSymbolContext& context, CRawReporter* reporter,
               int processor_family, CDWARF* reader);
    ~CDWARF2DIE() override;
    // The split units merged into the sections the reader was made over: their string and
    // address bases are registered, and each split unit's root takes what its skeleton says.
    void TakeSplitUnits(std::shared_ptr<const CSplitUnits> units);

    // The main pass: every entry of .debug_info once, depth first, read into its kind's record
    // and handed to the processor; then the pending references are settled, the processor ends
    // its pass, references are no longer checked and the records are freed. A reader walks
    // once; a reader without processor walks nothing.
    void ReadAllEntries() override;
    // Nesting deeper than this many levels below a unit root is reported as a corrupt entry.
    static constexpr int kMostEntryDepth = 128;
    // The main pass's progress step for a .debug_info of the size: for c = 512, 256, ..., 1 the
    // first c for which the size exceeds c MiB gives c * 16 KiB; 0 for 1 MiB or less.
    static std::int64_t ProgressStep(std::uint64_t size);

    CDWARFRaw* RawReader() override;
    const char* SectionName() override { return ".debug_info"; }
    // Entries are located without their checks; references are no longer validated.
    void EndChecking() override;
    bool NeedsSwap() override;
    bool Is64BitAddress() override;
    bool IsVersion2OrLater() override { return true; }
    std::uint32_t CurrentUnitOffset() override;
    std::uint32_t FirstEntryOffset() override;
    std::uint64_t SectionSize() override;
    // Positions on the entry at the offset; false when the offset holds no entry (a null
    // entry, or no unit). A code that disagrees with its declaration is 47076.
    bool Seek(std::uint32_t offset) override;
    // Writes the entry the reader stands on: a line with its offset and tag kind, then a line
    // per attribute with the value's offset, the attribute and form class names and the value
    // decoded by its class (some followed into the line, location-list and range-list sections
    // when the extras, a CDWARF2::CDWARF2DIEExtras, hold their readers). Every line starts with
    // indent blanks and ends with a line end. The entry is read by a cursor of its own: the
    // reader's position does not change.
    std::ostream& Dump(std::ostream& out, const std::shared_ptr<CDWARFDIEExtras>& extras,
                       int indent) override;
    int Version() override { return cursor_.version; }
    DIEKind ReadTag() override { return cursor_.tag; }
    symbols::FormClass FormClass() override { return cursor_.form_class; }
    bool HasIndexForm() override;
    std::uint64_t ReadReference() override { return ReadReference(cursor_); }
    std::uint32_t ReadBlock(const std::uint8_t*& bytes) override {
        return ReadBlock(cursor_, bytes);
    }
    std::uint64_t ReadConstant() override { return ReadConstant(cursor_); }
    const char* ReadString() override { return ReadString(cursor_); }
    bool FindAttribute(DIEAttribute code) override;
    bool FindAnyAttribute(const DIEAttribute* codes) override;
    bool FindAttributeIndex(const DIEAttribute* codes, std::uint32_t& count) override;

    // ---- for the readers by kind and the location contexts ----
    CDWARF2RawDebug& Raw() { return *raw_; }
    CDWARF2Strings& Strings() { return *strings_; }
    CDWARFAddressTableBase& Addresses() { return *addresses_; }
    // The range and location-list readers over all units: each list is read by the readers of
    // the version of the unit that names it (see CDWARFUnitListReaders).
    CDWARF3Ranges& Ranges() { return *ranges_; }
    CDWARF2LocationList& LocationLists() { return *location_lists_; }
    CDWARFUnitListReaders& UnitLists() { return *lists_; }
    // The tables the reader shares with the decoder (never null).
    const std::shared_ptr<CDWARF2Strings>& SharedStrings() const { return strings_; }
    const std::shared_ptr<CDWARF2Strings>& LineStrings() const { return line_strings_; }
    const std::shared_ptr<CDWARF3Ranges>& SharedRanges() const { return ranges_; }
    const std::shared_ptr<CDWARF2LocationList>& SharedLocationLists() const {
        return location_lists_;
    }
    // Whether the decoder's range lists are read from .debug_ranges (the file has it and a unit
    // of DWARF 2 to 4), whose contents must then stay loaded while it lives.
    virtual bool HoldsRangeLists() const { return holds_debug_ranges_; }
    // The descriptors the reader's decoder was made over (empty for a decoder made over bare
    // sections).
    const DebugInfoSections& InfoSections() const { return info_sections_; }
    const DebugStringSections& StringSections() const { return string_sections_; }
    const DebugSectionInfo& AddressSection() const { return address_section_; }
    const DebugListSections& ListSections() const { return list_sections_; }
    const DebugSectionInfo& LineStrSection() const { return line_str_section_; }
    // The records of the main pass; null once it is over (or for a reader without processor).
    CSymbolInfoSet* Records() { return records_.get(); }
    CEntryCursor& Cursor() { return cursor_; }
    // Begins the entry at the raw cursor's positions (just past its codes) at the depth:
    // detects the producer at depth 0 while it is unknown, reads the tag and children byte,
    // and checks that unit roots, and only they, are at depth 0 (47079, 47085).
    void BeginEntry(CEntryCursor& cursor, int depth, RawEntryCursor& raw);
    Producer ProducerKind() const { return producer_; }
    // Whether the entry's attribute specifications are all read.
    bool AtEnd(const CEntryCursor& cursor) const;
    DIEAttribute NextAttribute(CEntryCursor& cursor);
    void SkipValue(CEntryCursor& cursor);
    void SkipRemaining(CEntryCursor& cursor);
    std::uint64_t ReadReference(CEntryCursor& cursor);
    std::uint32_t ReadBlock(CEntryCursor& cursor, const std::uint8_t*& bytes);
    std::uint64_t ReadConstant(CEntryCursor& cursor);
    const char* ReadString(CEntryCursor& cursor);
    std::uint64_t ReadAddress(CEntryCursor& cursor, bool clear_bit0);
    std::uint64_t ReadHighPc(CEntryCursor& cursor, std::uint64_t low);
    std::uint64_t ReadConstantOrLocation(CEntryCursor& cursor);
    std::uint32_t UnitOffsetOf(std::uint32_t offset) { return raw_->UnitOffsetAt(offset); }
    // Lets the validator settle the pending references whose targets lie before the offset.
    void FlushReferences(std::uint32_t offset);

    // ---- the main pass ----
    // Walks the sibling list that starts at the raw cursor, at the depth, and every list below
    // it; progress is the position the progress was last advanced to.
    void ReadEntries(std::uint64_t& progress, RawEntryCursor& raw, int depth);
    // One unit from its root entry at the offset; a unit that cannot be read is warned about
    // by its offset and skipped. Whether another unit follows.
    bool ReadUnit(std::uint64_t& progress, RawEntryCursor& raw, std::uint32_t root);
    // One entry and its children; whether a sibling follows.
    bool ReadEntry(std::uint64_t& progress, RawEntryCursor& raw, int depth);
    void EndFailedRoot(bool more);
    // Whether another entry follows at the level of the entry just read (of kind `kind`); after
    // a unit root the cursor moves to the next unit.
    bool HasNextSibling(RawEntryCursor& raw, DIEKind kind);
    // The record of the entry just begun, its attributes all read, its depth set.
    CSymbolInfo& ReadKindRecord(CEntryCursor& cursor);

private:
    // The attributes most readers keep: where the name, the origin (DW_AT_specification or
    // DW_AT_abstract_origin) and the type reference go (null for a reader that skips them), and
    // whether the declaration coordinates are kept.
    struct KeptAttributes {
        const char** name = nullptr;
        std::uint32_t* origin = nullptr;
        std::uint32_t* type = nullptr;
        bool declaration = false;
    };
    // A DW_AT_high_pc given as an offset from the low address, applied once every attribute is
    // read.
    struct HighPcOffset {
        bool pending = false;
        std::uint64_t value = 0;
        void Apply(std::uint64_t low, std::uint64_t& high) const {
            if (pending)
                high = low + value;
        }
    };
    // Reads every attribute of the entry: the kept ones, then those `special` takes (it answers
    // whether it read the value); the others are skipped.
    template <class Special>
    void ReadKept(CEntryCursor& cursor, CSymbolInfo& record, const KeptAttributes& kept,
                  Special special);
    bool ReadKeptAttribute(CEntryCursor& cursor, CSymbolInfo& record, const KeptAttributes& kept);
    // DW_AT_low_pc, DW_AT_high_pc and (with a set) DW_AT_ranges; false for other attributes.
    bool ReadAddressRange(CEntryCursor& cursor, std::uint64_t& low, std::uint64_t& high,
                          std::set<std::pair<std::uint64_t, std::uint64_t>>* ranges,
                          HighPcOffset& offset);
    void ReadStringOffsetsBase(CEntryCursor& cursor, std::int32_t& base);
    // The readers by kind; each fills the record the set chose and consumes every attribute.
    void ReadArrayType(CEntryCursor& cursor, CArrayType& record);
    void ReadStructureUnionClass(CEntryCursor& cursor, CStructureUnionClass& record);
    void ReadEnumerationType(CEntryCursor& cursor, CEnumerationType& record);
    void ReadFormalParm(CEntryCursor& cursor, CFormalParm& record);
    void ReadFunction(CEntryCursor& cursor, CFunction& record);
    void ReadVariable(CEntryCursor& cursor, CVariable& record);
    void ReadLabel(CEntryCursor& cursor, CLabel& record);
    void ReadLexicalBlock(CEntryCursor& cursor, CLexicalBlock& record);
    void ReadMember(CEntryCursor& cursor, CMember& record);
    void ReadPointerReference(CEntryCursor& cursor, CPointerReference& record);
    void ReadFunctionType(CEntryCursor& cursor, CFunctionType& record);
    void ReadTypedef(CEntryCursor& cursor, CTypedef& record);
    void ReadInheritance(CEntryCursor& cursor, CInheritance& record);
    void ReadInlinedFunction(CEntryCursor& cursor, CInlinedFunction& record);
    void ReadPointerToMember(CEntryCursor& cursor, CPointerToMember& record);
    void ReadNamespace(CEntryCursor& cursor, CNamespace& record);
    void ReadSubrange(CEntryCursor& cursor, CSubrange& record);
    void ReadBaseType(CEntryCursor& cursor, CBaseType& record);
    void ReadUnspecifiedType(CEntryCursor& cursor, CUnspecifiedType& record);
    void ReadConstantEntry(CEntryCursor& cursor, CConstant& record);
    void ReadEnumerator(CEntryCursor& cursor, CEnumerator& record);
    void ReadOverlayBranch(CEntryCursor& cursor, COverlayBranch& record);
    void ReadModifierType(CEntryCursor& cursor, CModifierType& record);
    void ReadTypeUnit(CEntryCursor& cursor, CTypeUnit& record);
    void ReadCompileUnit(CEntryCursor& cursor, CCompileUnit& record);
    // What several readers share.
    bool ReadDeclaration(CEntryCursor& cursor, CSymbolInfo& record);
    bool ReadFlag(CEntryCursor& cursor);
    std::uint32_t ReadTypeReference(CEntryCursor& cursor);
    void ReadBounds(CEntryCursor& cursor, CSubrange& record, bool upper);
    // The value of a DW_AT_const_value: taken (a constant, or a block of at most 8 bytes),
    // skipped (any other class), or a longer block, which leaves the value.
    enum { const_value_skipped, const_value_taken, const_value_too_long };
    int ReadConstantValue(CEntryCursor& cursor, std::uint64_t& value);
    void ReadLocation(CEntryCursor& cursor, int& value_kind, std::uint64_t& value);
    // Advances the progress to the offset.
    void AdvanceProgress(std::uint64_t& progress, std::uint64_t offset);

    void CheckSectionName(const DIESectionBytes& section, const char* expected, int version);
    void ReadForm(CEntryCursor& cursor);
    [[noreturn]] void ReportBadForm(const CEntryCursor& cursor, std::uint32_t origin);
    [[noreturn]] void ReportCutValue(const CEntryCursor& cursor);
    [[noreturn]] void ReportBadReference(const CEntryCursor& cursor);
    void DetectProducer(CEntryCursor& cursor);
    // Detects the producer from the unit root whose codes end at entry and declaration; true
    // when the root names a producer text. tag receives the root's tag.
    bool DetectProducerAt(const CEntryCursor& cursor, std::uint32_t offset,
                          const std::uint8_t* entry, const std::uint8_t* entry_end,
                          const std::uint8_t* declaration, const std::uint8_t* declaration_end,
                          std::uint64_t& tag);
    // Takes the producer kind a producer text names (none when it names none); false for no
    // text.
    bool TakeProducerText(const char* text);
    void SetBounds(CEntryCursor& cursor);
    // Starts the cursor on the entry at the offset whose codes end at entry and declaration:
    // reads its tag and children byte; answers the tag code (0 for a null entry).
    std::uint64_t OpenEntry(CEntryCursor& cursor, std::uint32_t offset, const std::uint8_t** entry,
                            const std::uint8_t** declaration);
    // One attribute value of a dump, by its form class.
    void DumpValue(std::ostream& out, CEntryCursor& cursor, const CDWARFDIEExtras* extras,
                   int indent);
    void DumpData(std::ostream& out, CEntryCursor& cursor, const CDWARFDIEExtras* extras,
                  int indent);
    std::uint64_t ReadUleb(CEntryCursor& cursor);
    // The index of a string or address index form: a ULEB128 for strx and addrx, 1 to 4 bytes
    // for strx1 to strx4 and addrx1 to addrx4. False when it would pass end.
    bool ReadIndexAt(std::uint64_t form, const std::uint8_t*& p, const std::uint8_t* end,
                     std::uint64_t& index) const;
    std::uint64_t ReadIndex(CEntryCursor& cursor);
    template <class T>
    T ReadFixed(CEntryCursor& cursor);
    bool IsMips() const { return ProcessorFamily() == PROCFAMILY_MIPS; }

    DebugInfoSections info_sections_;
    DebugStringSections string_sections_;
    DebugSectionInfo address_section_;
    DebugListSections list_sections_;
    DebugSectionInfo line_str_section_;
    bool holds_debug_ranges_ = false;
    // Shared with the list readers, which ask it the version of each unit.
    std::shared_ptr<CDWARF2RawDebug> raw_;
    std::unique_ptr<CSymbolInfoSet> records_;
    std::shared_ptr<CDWARF2Strings> strings_;
    std::shared_ptr<const CSplitUnits> split_units_;
    std::shared_ptr<CDWARF2Strings> line_strings_;
    boost::shared_ptr<CDWARFAddressTableBase> addresses_;
    std::unique_ptr<CDWARFUnitListReaders> lists_;
    std::shared_ptr<CDWARF3Ranges> ranges_;
    std::shared_ptr<CDWARF2LocationList> location_lists_;
    std::shared_ptr<COffsetValidator> validator_;
    // The main pass's entries whose children are being read, innermost last, and the root of
    // the unit that failed, until it is ended.
    std::vector<std::uint32_t> parents_;
    std::uint32_t failed_root_ = 0xFFFFFFFFu;
    // Whether the pass read a unit whole, and the failure of the last unit it gave up: with no
    // unit whole the pass ends with that failure.
    bool unit_read_ = false;
    std::exception_ptr given_up_;
    CSymbolProcessor* processor_;
    // The symbol context the processor reports to; null for a decoder over bare sections.
    CSymbolContext* context_ = nullptr;
    Producer producer_;
    bool swap_;
    const std::uint8_t* entry_position_ = nullptr;
    const std::uint8_t* declaration_position_ = nullptr;
    CEntryCursor cursor_;
};

// Every byte of the text in lower case, in place.
void LowerCaseInPlace(std::string& text);

} // namespace symbols

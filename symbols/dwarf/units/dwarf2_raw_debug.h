#pragma once

// The index of a program file's .debug_info and .debug_abbrev sections for DWARF 2 to 5: the
// unit headers, each unit's abbreviation table read and checked once, and the type units by
// signature. Built once before any entry is decoded; afterwards it answers which unit holds an
// offset, where the entry at an offset starts and which declaration it uses, and where units
// begin and end, without decoding attribute values.
//
// Only the 32-bit DWARF format is read. Every read stays inside the sections it was given,
// whatever their contents; problems are reported through the reporter, whose errors end the
// construction with ObjFile::processing_aborted.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "symbols/dwarf_raw_dumper.h"

class CRawReporter;

namespace symbols {

class CDWARF2RawDebug : public CDWARFRaw {
public:
    // The declarations of one abbreviation table by code. Every code from 0 to the largest has
    // an answer: a declaration of the table, or the empty declaration for a code the table
    // skips. A table whose largest code is far beyond what its bytes can hold is searched
    // instead of being given a slot per code.
    class Declarations {
    public:
        // The declaration's first byte (its code); null for a code above the largest.
        const std::uint8_t* At(std::uint64_t code) const;
        std::uint32_t LargestCode() const { return largest_; }
        // Whether every code up to the largest has a slot of its own.
        bool IsDense() const { return !dense_.empty(); }
        // The table's declarations in code order, the empty ones left out.
        const std::vector<std::pair<std::uint32_t, const std::uint8_t*>>& Sorted() const {
            return sorted_;
        }

    private:
        friend class CDWARF2RawDebug;
        std::vector<const std::uint8_t*> dense_;
        std::vector<std::pair<std::uint32_t, const std::uint8_t*>> sorted_;
        std::uint32_t largest_ = 0;
    };

    // One accepted unit.
    struct UnitInfo {
        std::uint32_t unit_offset = 0;
        // The whole unit: the length field plus 4.
        std::uint32_t unit_length = 0;
        std::uint32_t first_entry = 0;
        std::uint32_t end_offset = 0;
        std::uint32_t abbrev_offset = 0;
        std::uint32_t abbrev_length = 0;
        const std::uint8_t* header = nullptr;
        const std::uint8_t* end = nullptr;
        const Declarations* declarations = nullptr;
        bool big_endian = false;

        // The unit's own offset, and the offsets of its entries, belong to it; its header does
        // not.
        bool Holds(std::uint32_t offset) const {
            return offset == unit_offset || (offset >= first_entry && offset < end_offset);
        }
    };

    // An entry and its declaration.
    struct Entry {
        const std::uint8_t* entry;
        const std::uint8_t* declaration;
    };

    // The sections' bytes are the object file's and must outlive the index. big_endian says
    // the file's byte order; korva marks a file of the Korva family, wide an ELF file of class 64.
    // A missing or empty .debug_info or .debug_abbrev is reported as 47071.
    //
    // types is the .debug_types section of DWARF 4 type units (none when null). Its units are
    // indexed after those of .debug_info: an offset in .debug_types is known here, as everywhere
    // offsets of entries are used, as the size of .debug_info plus that offset.
    CDWARF2RawDebug(CRawReporter* reporter, bool big_endian, bool korva, bool wide,
                    const std::uint8_t* info, std::uint32_t info_size, const std::uint8_t* abbrev,
                    std::uint32_t abbrev_size, const std::uint8_t* types = nullptr,
                    std::uint32_t types_size = 0);
    ~CDWARF2RawDebug() override;

    // The unit that holds the offset; throws ObjFile::processing_aborted 47061 otherwise.
    const UnitInfo& UnitAt(std::uint32_t offset);
    virtual std::uint32_t UnitOffsetAt(std::uint32_t offset);
    // The entry at the offset with its declaration; the null result (the empty unit's null entry
    // and the empty declaration) when there are no units, the offset is not in the section or
    // the entry's code has no declaration in its unit's table. 47061 passes through.
    Entry EntryAt(std::uint32_t offset);
    // The version of the unit holding the offset; -1 when no unit holds it.
    int VersionAt(std::uint32_t offset);
    std::uint32_t UnitEndAt(std::uint32_t offset);
    // The first entry of the unit after the one holding the offset; -1 after the last.
    std::int64_t NextUnitFirstEntry(std::uint32_t offset);
    // The first entry of the first unit; -1 when there is none.
    std::int64_t FirstEntryOffset() const;
    // The offset of the type entry of the type unit with the signature (of .debug_info, or of
    // .debug_types after it); all ones when there is none.
    std::uint32_t TypeUnitEntryOffset(std::uint64_t signature) const;
    // Forgets the entry looked up last; entries are located without their checks from now on.
    void ResetEntryCache();

    // The shared index over the built-in empty unit, with the silent reporter.
    static CDWARF2RawDebug& Default();
    // The null result's parts.
    static const std::uint8_t* NullEntry();
    static const std::uint8_t* EmptyDeclaration();
    static bool IsNull(const Entry& entry) {
        return entry.entry == NullEntry() && entry.declaration == EmptyDeclaration();
    }

    const std::vector<UnitInfo>& Units() const { return units_; }
    const std::uint8_t* InfoData() const { return info_; }
    std::uint32_t InfoSize() const { return info_size_; }
    const std::uint8_t* InfoEnd() const { return info_end_; }
    // The .debug_types section; null and 0 when the index has none.
    const std::uint8_t* TypesData() const { return types_; }
    std::uint32_t TypesSize() const { return types_size_; }
    // The end of the offsets of entries: those of .debug_info and then those of .debug_types.
    std::uint32_t IndexedSize() const { return info_size_ + types_size_; }
    // The bytes at an offset of .debug_info or of .debug_types after it; null beyond both.
    const std::uint8_t* BytesAt(std::uint32_t offset) const;
    // The offset of bytes inside .debug_info or .debug_types; -1 for bytes in neither.
    std::int64_t OffsetOf(const std::uint8_t* p) const;
    const std::uint8_t* AbbrevData() const { return abbrev_; }
    std::uint32_t AbbrevSize() const { return abbrev_size_; }
    bool IsKorva() const { return korva_; }
    bool Checking() const { return IsFresh(); }
    // The unit found last by UnitAt; null before the first.
    const UnitInfo* CachedUnit() const { return cached_unit_; }
    // Where the bytes that start at p may be read up to: the end of the section, of the built-in
    // empty unit or of the empty declaration that p lies in; null when p is in none of them.
    const std::uint8_t* ReadableEnd(const std::uint8_t* p) const;

private:
    struct UnitSpan;
    struct AbbrevTable;
    struct EmptyUnitTag {};
    explicit CDWARF2RawDebug(EmptyUnitTag);

    void Build();
    std::vector<UnitSpan> ScanUnits();
    void ScanTypeUnits(std::vector<UnitSpan>& spans);
    std::vector<AbbrevTable> ReadTables(const std::vector<UnitSpan>& spans);
    void ReadTable(AbbrevTable& table, const UnitSpan& span);
    void Pair(std::vector<UnitSpan>& spans, std::vector<AbbrevTable>& tables);
    void IndexTypeUnits();
    [[noreturn]] void NotWithinUnit(std::uint32_t offset, const UnitInfo& near) const;

    bool korva_;
    const std::uint8_t* info_;
    std::uint32_t info_size_;
    const std::uint8_t* info_end_;
    const std::uint8_t* abbrev_;
    std::uint32_t abbrev_size_;
    const std::uint8_t* types_ = nullptr;
    std::uint32_t types_size_ = 0;
    CRawReporter* reporter_;

    std::uint32_t cached_offset_ = 0xFFFFFFFFu;
    const std::uint8_t* cached_entry_ = nullptr;
    const std::uint8_t* cached_declaration_ = nullptr;

    std::vector<UnitInfo> units_;
    std::map<std::uint32_t, Declarations> declarations_;
    std::map<std::uint64_t, std::uint32_t> type_units_;
    const UnitInfo* cached_unit_ = nullptr;
};

// A position on an entry: the index, the entry's bytes, its declaration and its offset. Copied
// by value.
struct RawEntryCursor {
    CDWARF2RawDebug* index = nullptr;
    const std::uint8_t* entry = nullptr;
    const std::uint8_t* declaration = nullptr;
    std::uint32_t offset = 0;

    static RawEntryCursor At(CDWARF2RawDebug& index, std::uint32_t offset);
    // At a unit's first entry: as At, but an entry whose code the unit does not declare keeps
    // its own bytes (with the empty declaration), so that the code check reports the unit
    // rather than the walk taking it for a null entry.
    static RawEntryCursor AtRoot(CDWARF2RawDebug& index, std::uint32_t offset);
    // Looks the entry at the cursor's bytes up again; answers its offset.
    std::uint32_t Refresh();
    // Reads the entry's code and its declaration's code, moving past both; reports 47076 when
    // they differ, cannot be read, or (while the index checks) the entry is not before the end
    // of the unit found last.
    void CheckCode();
    // Moves to the first entry of the next unit; whether that is not a null entry.
    bool EnterNextUnit();
    // The shared cursor on the null entry of the default index.
    static const RawEntryCursor& Null();
};

} // namespace symbols

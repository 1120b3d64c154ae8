#pragma once

// The raw readers of the DWARF 2 to 4 list sections and of the frame sections: the entry of
// .debug_loc or .debug_ranges at an offset (a static all-zero end entry for an offset outside
// the section, so that it reads as an empty list), and the address ranges of the frame
// description entries of .debug_frame and .eh_frame with the FDE that covers an address. They
// copy nothing: the bytes are the object file's and must outlive the readers.

#include <cstdint>
#include <map>
#include <ostream>
#include <utility>
#include <vector>

#include "symbols/dwarf/lists/dwarf_list_records.h"
#include "symbols/dwarf/sorted_vector.h"
#include "symbols/dwarf_raw_dumper.h"

namespace symbols {

// The base addresses that units register with a list reader, by unit key (the .debug_info
// offset of the unit's root entry). An all-ones base is kept as 0.
class CDWARFUnitBases {
public:
    void Set(std::uint32_t unitKey, std::uint64_t base);
    // The base of the unit holding the .debug_info offset: that of the greatest key at or below
    // it, else of the smallest key; 0 when no unit registered.
    std::uint64_t Holding(std::uint32_t offsetInUnit) const;
    // The key of that unit; the offset itself when no unit registered.
    std::uint32_t KeyHolding(std::uint32_t offsetInUnit) const;

private:
    std::map<std::uint32_t, std::uint64_t> bases_;
};

// How a list attribute names its list: by its offset in the list section (DW_FORM_sec_offset,
// and every list of DWARF 2 to 4), or by an index into its unit's offset table
// (DW_FORM_loclistx, DW_FORM_rnglistx).
enum class DWARFListForm { section_offset, index };

// One list section; an entry's own fields are read by the list readers, which are told where
// the section ends.
class CDWARFRawListSection : public CDWARFRaw {
public:
    // big_endian is the file's byte order; wide says that addresses are 8 bytes. Missing bytes
    // or a size of 0 make an empty section.
    CDWARFRawListSection(CRawReporter* reporter, const std::uint8_t* data, std::uint64_t size,
                         bool big_endian, bool wide);
    ~CDWARFRawListSection() override;

    // contents + offset when the offset is below the size, else the end entry of the width.
    const std::uint8_t* EntryAt(std::uint32_t offset) const;
    // The static end entry of a width: two addresses of 0, never written.
    static const std::uint8_t* EndEntryOf(bool wide);

    std::uint32_t Size() const { return size_; }
    const std::uint8_t* Contents() const { return contents_; }
    // The end of the bytes an entry at p may be read up to: the section's end for an entry in
    // the section, the end entry's own end for the end entry.
    const std::uint8_t* LimitOf(const std::uint8_t* p) const;

private:
    std::uint32_t size_;
    const std::uint8_t* contents_;
};

// .debug_loc.
class CDWARF2RawLocationLists : public CDWARFRawListSection {
public:
    using CDWARFRawListSection::CDWARFRawListSection;
    static const std::uint8_t* EndEntry(bool wide) { return EndEntryOf(wide); }
};

// .debug_ranges.
class CDWARF3RawRanges : public CDWARFRawListSection {
public:
    using CDWARFRawListSection::CDWARFRawListSection;
    const std::uint8_t* EndEntry() const { return EndEntryOf(IsWide()); }
    const std::uint8_t* End() const { return Contents() + Size(); }
};

// The pointer encodings of .eh_frame: the low four bits give the value's form, the next three
// what it is relative to; 0xff omits the value.
constexpr std::uint8_t kEhPointerAbsolute = 0x00;
constexpr std::uint8_t kEhPointerPcRelative = 0x10;
constexpr std::uint8_t kEhPointerOmitted = 0xff;

// The pointer of the encoding at the cursor, which moves past it; fieldAddress is the target
// address of the field itself, from which a pc-relative value counts (kept to 32 bits unless
// wide). With valueOnly the value's form alone is read, as an FDE's address range is. False for
// an omitted pointer, one relative to anything but the field, an indirect one, or a field that
// leaves [cursor, end).
bool ReadEhPointer(const std::uint8_t*& cursor, const std::uint8_t* end, bool swap, bool wide,
                   std::uint8_t encoding, std::uint64_t fieldAddress, bool valueOnly,
                   std::uint64_t& value);

// The encoding of the code addresses of the FDEs that use the .eh_frame CIE at cie (its length
// word, the CIE within [cie, end)): that of its 'R' augmentation, else absolute.
std::uint8_t EhFDEPointerEncoding(const std::uint8_t* cie, const std::uint8_t* end, bool swap,
                                  bool wide);

// The FDEs of .debug_frame and .eh_frame by address range.
class CDWARF2RawFrame : public CDWARFRaw {
public:
    // One FDE's range [low, high) and where it lies.
    struct range_entry_s {
        std::uint64_t low;
        std::uint64_t high;
        DWARF2Defs::cfi_info_s record;
    };
    struct RangeKey {
        std::pair<std::uint64_t, std::uint64_t> operator()(const range_entry_s& e) const {
            return {e.low, e.high};
        }
    };
    using RangeMap = SortedVector<range_entry_s, RangeKey>;

    // family is the file's processor family (5, MIPS: bit 0 of code addresses is cleared). Both
    // sections read in the file's byte order, with 8-byte addresses when wide.
    CDWARF2RawFrame(CRawReporter* reporter, int family, bool big_endian, bool wide,
                    const std::uint8_t* debugFrame, std::uint64_t debugFrameSize,
                    const std::uint8_t* ehFrame, std::uint64_t ehFrameSize);
    ~CDWARF2RawFrame() override;

    // The target address of .eh_frame, from which its pc-relative pointers count; set before
    // the map is built.
    void SetEhFrameAddress(std::uint64_t address) { eh_frame_address_ = address; }
    std::uint64_t EhFrameAddress() const { return eh_frame_address_; }

    bool HasDebugFrame() const { return debug_frame_size_ != 0; }
    bool HasEhFrame() const { return eh_frame_size_ != 0; }

    // Keeps the producer and enters the FDEs of .debug_frame, then of .eh_frame (the first FDE
    // of a range wins). A damaged entry is reported (47083) through the reporter, which ends the
    // build with ObjFile::processing_aborted.
    void BuildRangeMap(int producer);

    // The record of an FDE that covers the address (of the FDEs starting at it the narrowest,
    // else the one starting closest below it), or the record of no FDE.
    const DWARF2Defs::cfi_info_s& FindFrameRecord(std::uint64_t address);

    // "Frame Address Range -> Pointer Map" on the debug stream, unless the reporter's operating
    // mode is 0 or the map is empty.
    void DumpFrameRangeMap();
    // The same lines on the stream given, whatever the mode.
    void PrintFrameRangeMap(std::ostream& out) const;

    const RangeMap& Map() const { return map_; }
    int Producer() const { return producer_; }
    int Family() const { return family_; }

private:
    void AddSectionRanges(const std::uint8_t* contents, std::uint32_t size, bool ehFrame);
    // Reports the entry at the offset as corrupt; does not return.
    [[noreturn]] void ReportCorrupt(bool ehFrame, std::uint32_t offset);
    void BuildCoverage();

    std::uint8_t address8_;
    std::uint32_t debug_frame_size_;
    const std::uint8_t* debug_frame_;
    std::uint32_t eh_frame_size_;
    const std::uint8_t* eh_frame_;
    std::uint64_t eh_frame_address_ = 0;
    int producer_ = 4;
    int family_;
    RangeMap map_{"CDWARF2RawFrame::m_AddressRangePointerMap", false};
    // The greatest high address of the entries up to each position, for the wide FDEs that lie
    // behind narrower ones; rebuilt after the map changes.
    std::vector<std::uint64_t> reach_;
    bool reach_valid_ = false;
    DWARF2Defs::cfi_info_s no_fde_;
};

} // namespace symbols

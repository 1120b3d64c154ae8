// The list and frame readers over any bytes: a .debug_loc, .debug_loclists, .debug_ranges,
// .debug_rnglists, .debug_frame or .eh_frame section and a .debug_addr beside it. Units are
// registered at the DWARF 5 contributions found in the list and address sections; then every
// list is walked from every offset and every index (by the unit's readers and by the readers
// over all units), and printed, and the frame map is built and searched at its bounds. Every
// walk must end within the section's bytes: an iterator that takes more steps than the section
// has bytes is a finding.
//
// Input: a choice byte (bit 0 big-endian, bit 1 8-byte addresses, bit 2 not MIPS), the section
// kind (0 .debug_loc, 1 .debug_loclists, 2 .debug_ranges, 3 .debug_rnglists, 4 .debug_frame,
// 5 .eh_frame, others taken modulo 6), a 4-byte length of the .debug_addr bytes that follow, and
// the section's bytes.

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "objfile/obj_file_errors.h"
#include "objfile/raw_reporter.h"
#include "symbols/dwarf/lists/dwarf2_raw_lists.h"
#include "symbols/dwarf/lists/dwarf_unit_lists.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace {

using namespace symbols;

constexpr std::uint32_t lists_fuzz_unit_step = 0x100;

// The offsets of the contributions that follow one another from the section's start.
std::vector<std::uint32_t> ListsFuzzContributions(const std::string& bytes, bool big) {
    std::vector<std::uint32_t> found;
    const bool swap = big != DWARF2Defs::HostIsBigEndian();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::uint64_t at = 0; at + 8 <= bytes.size() && found.size() < 64;) {
        found.push_back(static_cast<std::uint32_t>(at));
        const std::uint64_t length = DWARF2Defs::FieldAt<std::uint32_t>(data + at, swap);
        at += 4 + length;
    }
    return found;
}

// Walks a location list to its end, within the bound.
void ListsFuzzWalk(CDWARF2LocationList& lists, std::uint32_t value, std::uint32_t unit,
                   DWARFListForm form, std::size_t bound) {
    try {
        CDWARF2LocationList::range_iterator it = lists.ListAt(value, unit, form);
        const CDWARF2LocationList::range_iterator end = lists.ListEnd();
        std::size_t steps = 0;
        for (; it != end; ++it) {
            if (++steps > bound)
                fuzz::fail("a location list walks past its section");
            const std::uint8_t* expression = it.ExpressionData();
            const unsigned length = it.ExpressionLength();
            if (expression != nullptr && length != 0) {
                volatile std::uint8_t last = expression[length - 1];
                (void)last;
            }
            (void)it.LowAddress();
            (void)it.HighAddress();
        }
        it.Rewind();
        std::ostringstream printed;
        it.Print(printed, DWARFGenericDefs::e_PRODUCER_GNU, 2);
        if (printed.str().size() > 64 * bound + 64)
            fuzz::fail("a location list prints past its section");
    } catch (const CDWARF2LocationList::iterator_error&) {
    }
}

void ListsFuzzRanges(CDWARF3Ranges& ranges, std::uint32_t value, std::uint32_t unit,
                     DWARFListForm form, std::size_t bound) {
    try {
        if (ranges.RangesAt(value, unit, form).size() > bound)
            fuzz::fail("a range list yields more ranges than its section has bytes");
        ranges.Seek(value, unit, form);
        std::ostringstream printed;
        ranges.Print(printed, 1);
        if (printed.str().size() > 64 * bound + 64)
            fuzz::fail("a range list prints past its section");
    } catch (const ObjFile::processing_aborted&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader in(data, size);
    const std::uint8_t choice = in.byte();
    const bool big = (choice & 1) != 0;
    const bool wide = (choice & 2) != 0;
    const int family = (choice & 4) != 0 ? 0 : 5;
    const int kind = in.byte() % 6;
    const std::uint32_t addr_length = in.word();
    std::string rest = in.rest();
    const std::string addr = rest.substr(0, std::min<std::size_t>(addr_length, rest.size()));
    const std::string section = rest.substr(addr.size());
    if (section.size() > 8192)
        return 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(section.data());
    const auto* addr_bytes = reinterpret_cast<const std::uint8_t*>(addr.data());
    const std::size_t bound = section.size() + 2;

    if (kind >= 4) {
        CDWARF2RawFrame frame(&SilentRawReporter(), family, big, wide, kind == 4 ? bytes : nullptr,
                              kind == 4 ? section.size() : 0, kind == 5 ? bytes : nullptr,
                              kind == 5 ? section.size() : 0);
        try {
            frame.BuildRangeMap(1);
        } catch (const ObjFile::processing_aborted&) {
        }
        for (const auto& e : frame.Map()) {
            for (std::uint64_t a : {e.low, e.high, e.high - 1, e.low - 1}) {
                const DWARF2Defs::cfi_info_s& found = frame.FindFrameRecord(a);
                if (found.fde != nullptr &&
                    (found.fde < bytes || found.fde >= bytes + section.size()))
                    fuzz::fail("an FDE outside its section");
            }
        }
        std::ostringstream dump;
        frame.PrintFrameRangeMap(dump);
        return 0;
    }

    boost::shared_ptr<CDWARFAddressTableBase> addresses(new CDWARF5AddressTable(
        SilentRawReporter(), big, family, wide, addr.empty() ? nullptr : addr_bytes,
        static_cast<std::uint32_t>(addr.size())));
    CDWARFUnitListReaders::Sections sections;
    const CDWARFUnitListReaders::Section bytes_of{section.empty() ? nullptr : bytes,
                                                  section.size()};
    if (kind == 0)
        sections.loc = bytes_of;
    else if (kind == 1)
        sections.loclists = bytes_of;
    else if (kind == 2)
        sections.ranges = bytes_of;
    else
        sections.rnglists = bytes_of;
    sections.big_endian = big;
    sections.wide = wide;
    sections.family = family;
    CDWARFUnitListReaders readers(SilentRawReporter(), sections, addresses);
    const int version = kind == 1 || kind == 3 ? 5 : 4;
    // One unit per contribution, its bases pointing past the contribution's header.
    const std::vector<std::uint32_t> units = ListsFuzzContributions(section, big);
    const std::vector<std::uint32_t> tables = ListsFuzzContributions(addr, big);
    for (std::size_t i = 0; i < std::max<std::size_t>(units.size(), 1); ++i) {
        const std::uint32_t key = static_cast<std::uint32_t>(0x0b + lists_fuzz_unit_step * i);
        const std::uint32_t list_base = i < units.size() ? units[i] + 12 : 0xffffffffu;
        try {
            if (i < tables.size())
                addresses->SetUnitBase(key, tables[i] + 8);
            readers.SetUnit(key, version, list_base, list_base, 0x1000 * i);
        } catch (const ObjFile::processing_aborted&) {
        }
    }
    const std::uint32_t last_unit =
        static_cast<std::uint32_t>(0x0b + lists_fuzz_unit_step * units.size());
    for (std::uint32_t offset = 0; offset <= section.size(); ++offset) {
        const std::uint32_t unit = 0x0b + lists_fuzz_unit_step * (offset % (units.size() + 1));
        // Every other list through the readers over all units, which choose by the unit.
        const bool through_all = offset % 2 != 0;
        if (kind <= 1)
            ListsFuzzWalk(through_all ? *readers.UnitLocationLists() : readers.LocationLists(unit),
                          offset, unit, DWARFListForm::section_offset, bound);
        else
            ListsFuzzRanges(through_all ? *readers.UnitRanges() : readers.Ranges(unit), offset,
                            unit, DWARFListForm::section_offset, bound);
    }
    if (version == 5)
        for (std::uint32_t unit = 0x0b; unit <= last_unit; unit += lists_fuzz_unit_step)
            for (std::uint32_t index = 0; index < 34; ++index) {
                if (kind == 1)
                    ListsFuzzWalk(readers.LocationLists(unit), index, unit, DWARFListForm::index,
                                  bound);
                else
                    ListsFuzzRanges(readers.Ranges(unit), index, unit, DWARFListForm::index, bound);
            }
    return 0;
}

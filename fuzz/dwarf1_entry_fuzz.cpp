// The DWARF version 1 entry reader: the input after its first byte is a ".debug" section, held
// in a buffer exactly as large so that the address sanitizer sees any read beyond it. The reader
// seeks every offset, with the raw reader's checks on and, when bit 0 of the first byte is set,
// off, and Seek must agree with IsNull there. The entries a reader walks from the first offset,
// each entry's end and its sibling leading to the next (at most kMostWalked of them), are read
// through: at each the walk over every attribute reads its value by form class, finds attributes
// by one code, by a list and by an indexed list, skips the header and prints the entry's raw
// dump to a stream that keeps nothing. Every walk must end: each read moves forward or ends the
// entry. Bit 1 of the first byte places the section at file offset 0, which the start check
// reports; bit 2 makes it big-endian. The same bytes are then read as a ".line" section: every
// unit's line table is printed, entries and all, and the walk from unit to unit ends.
//
// Seeds: the ".debug" sections assembled from symbols/dwarf/records/tests/data/dwarf1_entries.s
// and the ".line" sections of dwarf1_lines.s, in both byte orders, behind a first byte of 0 and
// of 1 (4 and 5 for big-endian).

#include "fuzz/fuzz_input.h"

#include "symbols/dwarf/records/dwarf1_definitions.h"
#include "symbols/dwarf/records/dwarf1_die.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <vector>

namespace {

using namespace symbols;

volatile std::uint64_t dwarf1_sink = 0;

void WalkEntry(CDWARF1DIE& die, std::uint32_t size) {
    die.Rewind();
    dwarf1_sink = dwarf1_sink + die.ReadTag() + die.IsExternal() + die.SiblingIsEntry();
    // Each name takes 2 bytes, so an entry has at most half its length in attributes.
    std::uint32_t steps = 0;
    while (die.HasMoreAttributes()) {
        fuzz::check(++steps <= size / 2 + 1, "attribute walk did not end");
        dwarf1_sink = dwarf1_sink + die.ReadAttributeName();
        const std::uint8_t* block = nullptr;
        switch (die.FormClass()) {
        case fc_block: {
            const std::uint32_t length = die.ReadBlock(block);
            if (block == nullptr)
                return;
            fuzz::check(length <= size, "block longer than the section");
            if (length != 0)
                dwarf1_sink = dwarf1_sink + block[0] + block[length - 1];
            break;
        }
        case fc_string: {
            const char* text = die.ReadString();
            fuzz::check(std::strlen(text) == die.LastLength(), "text length wrong");
            break;
        }
        case fc_data:
            dwarf1_sink = dwarf1_sink + die.ReadConstant();
            break;
        default:
            die.SkipValue();
        }
    }
}

void FindAttributes(CDWARF1DIE& die) {
    static const DIEAttribute wanted[] = {at_low_pc, at_high_pc, at_location, at_address_space,
                                          at_byte_size};
    if (die.FindAttribute(at_name))
        dwarf1_sink = dwarf1_sink + std::strlen(die.ReadString());
    if (die.FindAnyAttribute(OriginAttributeCodes))
        dwarf1_sink = dwarf1_sink + die.ReadReference();
    std::uint32_t count = sizeof(wanted) / sizeof(wanted[0]);
    if (die.FindAttributeIndex(wanted, count)) {
        fuzz::check(count < sizeof(wanted) / sizeof(wanted[0]), "index past the codes");
        die.SkipValue();
    }
    die.Rewind();
    die.SkipHeader();
    die.SkipValue();
}

// Each unit is at least a header long, so the walk ends; the printer must not read past the
// section whatever the header says.
void PrintLineUnits(const std::uint8_t* section, std::uint32_t size, bool swapped) {
    using symbols::DWARF1Definitions::DW_lhdr_lines;
    using symbols::DWARF1Definitions::DW_line_hdr;
    std::ostringstream out;
    std::uint64_t at = 0;
    while (at + DW_line_hdr::size <= size) {
        const DW_lhdr_lines unit(section + at, static_cast<std::uint32_t>(size - at));
        fuzz::check(unit.CountInSection(swapped) <= (size - at - DW_line_hdr::size) / 10,
                    "entries past the section");
        unit.Print(out, swapped, true, 2, 0);
        const std::uint32_t length = unit.Length(swapped);
        if (length < DW_line_hdr::size)
            break;
        at += length;
    }
    dwarf1_sink = dwarf1_sink + out.str().size();
}

// The entries walked through: enough for every entry of the seeds. An entry read without the
// checks runs to the end of the section, so walking every offset would cost the square of the
// size.
constexpr std::size_t kMostWalked = 64;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 512)
        return 0;
    const bool unchecked = (data[0] & 1) != 0;
    const std::uint32_t length = static_cast<std::uint32_t>(size - 1);
    const std::unique_ptr<std::uint8_t[]> section(new std::uint8_t[length]);
    std::memcpy(section.get(), data + 1, length);
    CDWARF1DIE die(section.get(), length, (data[0] & 2) != 0 ? 0 : 0x34, (data[0] & 4) != 0,
                   nullptr, 5, nullptr);
    if (unchecked)
        die.EndChecking();
    for (std::uint32_t offset = 0; offset <= length; ++offset) {
        const bool found = die.Seek(offset);
        fuzz::check(found != (die.IsNull() && die.EntryLength() != 4), "Seek and IsNull disagree");
    }
    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> waiting = {0};
    while (!waiting.empty() && seen.size() < kMostWalked) {
        const std::uint32_t offset = waiting.back();
        waiting.pop_back();
        if (offset > length || !seen.insert(offset).second || !die.Seek(offset))
            continue;
        const std::uint32_t located = die.LocatedOffset();
        const std::uint32_t sibling = die.SiblingOffset();
        const std::uint64_t end = std::uint64_t(located) + die.EntryLength();
        WalkEntry(die, length);
        FindAttributes(die);
        fuzz::null_buffer nothing;
        std::ostream dumped(&nothing);
        die.Dump(dumped, nullptr, 2);
        waiting.push_back(sibling);
        if (end > offset && end <= length)
            waiting.push_back(static_cast<std::uint32_t>(end));
    }
    PrintLineUnits(section.get(), length, die.NeedsSwap());
    return 0;
}

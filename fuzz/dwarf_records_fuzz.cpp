// The DWARF 2 to 5 section records and value decoders: the first byte chooses the byte order,
// the address size and which records read the rest, a section's bytes held in a buffer exactly
// as large, so that the address sanitizer sees any read beyond it. Contributions are walked as
// the readers walk them, each checked to lie in the section before its records read it; LEB128
// numbers and attribute values are decoded until the bytes end.

#include "fuzz/fuzz_input.h"

#include "symbols/dwarf/records/dwarf2_records.h"
#include "symbols/dwarf/records/dwarf2_values.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

using namespace symbols::DWARF2Defs;

volatile std::uint64_t records_sink = 0;

// .debug_addr, .debug_rnglists and .debug_loclists contributions, one after another.
void WalkContributions(const std::uint8_t* begin, const std::uint8_t* end, bool swap) {
    for (const std::uint8_t* at = begin; end - at >= 12;) {
        const std::uint32_t length = FieldAt<std::uint32_t>(at, swap);
        if (length > static_cast<std::size_t>(end - at) - 4)
            return;
        const std::uint8_t* contribution_end = at + 4 + std::size_t(length);
        const DW5_address_hdr addresses(at);
        const std::uint32_t count = addresses.Count(swap);
        fuzz::check(count == 0 ||
                        addresses.At(8) + std::uint64_t(count) * addresses.AddressSize(swap) <=
                            contribution_end,
                    "address table past its contribution");
        for (std::uint32_t i = 0; i <= count; ++i)
            records_sink = records_sink + addresses.Address(i, swap);
        const DW5_range_list_hdr lists(at);
        // Entries beyond the contribution's length cannot have a table inside it.
        for (std::uint32_t i = 0; lists.HasEntry(i, swap) && i <= length / 4 + 1; ++i) {
            const auto entry = lists.Entry(i, swap);
            fuzz::check((entry.first == nullptr) == (entry.second == nullptr), "half an entry");
            if (entry.first != nullptr) {
                fuzz::check(entry.second == contribution_end, "entry ends elsewhere");
                fuzz::check(entry.first >= at + 12 && entry.first < entry.second,
                            "entry outside its contribution");
                records_sink = records_sink + *entry.first;
            }
        }
        at = contribution_end;
    }
}

void ReadHeaders(const std::uint8_t* begin, const std::uint8_t* end, bool swap) {
    const std::size_t size = static_cast<std::size_t>(end - begin);
    fuzz::null_buffer discarded;
    std::ostream out(&discarded);
    if (size >= 12) {
        DW_sf_hdr(begin).Print(out, swap);
        DW5_unit_hdr_common(begin).Print(out, swap);
    }
    if (size >= 6) {
        const DW_line_hdr_common line(begin);
        const std::size_t fixed = line.Version(swap) >= 5 ? 18 : 16;
        if (size >= fixed) {
            records_sink = records_sink + line.HeaderLength(swap) +
                           line.MinInstructionLength(swap) + line.DefaultIsStmt(swap) +
                           line.LineBase(swap) + line.LineRange(swap) + line.OpcodeBase(swap) +
                           (line.ProgramStart(swap) != nullptr);
            const std::uint8_t* lengths = line.StandardOpcodeLengths(swap);
            for (unsigned i = 1; i < line.OpcodeBase(swap) && lengths + i <= end; ++i)
                records_sink = records_sink + lengths[i - 1];
        }
    }
    if (size >= 3) {
        const DW5_macro_hdr macro(begin);
        const std::uint8_t flags = macro.Flags();
        const std::size_t fixed = (flags & 2) == 0 ? 3 : (flags & 1) != 0 ? 11 : 7;
        if (size >= fixed) {
            macro.Print(out, swap);
            const std::uint8_t* first = macro.FirstEntry(end);
            fuzz::check(first == nullptr || (first >= begin && first <= end),
                        "first macro entry outside the section");
            if (const std::uint8_t* table = macro.OperandsTable())
                fuzz::check(table < end || first == nullptr, "operands table past the end");
        }
    }
}

// LEB128 numbers and texts from every byte on, and attribute values of forms taken from the
// bytes themselves: each step moves forward or ends the walk.
void DecodeValues(const std::uint8_t* begin, const std::uint8_t* end, bool swap, bool address8) {
    for (const std::uint8_t* at = begin; at < end; ++at) {
        const std::uint8_t* u = at;
        const std::uint8_t* s = at;
        std::uint64_t unsigned_value = 0;
        std::int64_t signed_value = 0;
        const bool read_unsigned = ReadULEB128(u, end, unsigned_value);
        const bool read_signed = ReadSLEB128(s, end, signed_value);
        fuzz::check(read_unsigned == read_signed && u == s, "LEB128 readers disagree");
        fuzz::check(u <= end && (read_unsigned ? u > at : u == at), "LEB128 cursor moved wrong");
        const std::uint8_t* t = at;
        if (ReadText(t, end) != nullptr)
            fuzz::check(t > at && t <= end, "text past the end");
    }
    const std::uint8_t* middle = begin + (end - begin) / 2;
    const std::uint8_t* abbreviation = middle;
    for (const std::uint8_t* at = begin; at < middle;) {
        const unsigned form = *at++;
        const std::uint8_t* before = at;
        const std::uint8_t* abbreviation_before = abbreviation;
        if (!SkipFormValue(form, at, middle, abbreviation, end, swap, address8)) {
            fuzz::check(at == before && abbreviation == abbreviation_before,
                        "a refused value moved a cursor");
            break;
        }
        fuzz::check(at >= before && at <= middle, "value stepped past the end");
        fuzz::check(abbreviation >= abbreviation_before && abbreviation <= end,
                    "implicit constant stepped past the end");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    // Bit 0: the section is big-endian; bit 1: addresses are 8 bytes.
    const bool swap = ((choice & 1) != 0) != HostIsBigEndian();
    const bool address8 = (choice & 2) != 0;
    const std::vector<std::uint8_t> section(data + 1, data + size);
    const std::uint8_t* begin = section.data();
    const std::uint8_t* end = begin + section.size();
    WalkContributions(begin, end, swap);
    ReadHeaders(begin, end, swap);
    DecodeValues(begin, end, swap, address8);
    return 0;
}

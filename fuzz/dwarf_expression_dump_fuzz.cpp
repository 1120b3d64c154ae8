// The expression, location-list and call-frame dumps over any bytes with an end: an expression
// printed whole, .debug_loc entries printed from every offset and along the list, and the
// entries of a frame section printed one after another. The bytes lie in a buffer of their own
// size, so a read past the end is a finding of the address sanitizer; every walk is bounded by
// the section's bytes.
//
// Input: a choice byte (bit 0 big-endian, bit 1 8-byte addresses, bit 2 not MIPS), the kind
// (0 expression, 1 .debug_loc, 2 .debug_frame, 3 .eh_frame, others modulo 4), then the bytes.

#include <cstdint>
#include <memory>
#include <ostream>

#include "fuzz_input.h"
#include "symbols/dwarf/dumps/call_frame_dump.h"
#include "symbols/dwarf/dumps/expression_dump.h"
#include "symbols/dwarf/lists/dwarf_list_records.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace {

using namespace symbols;

void ExpressionDumpFuzzLocations(std::ostream& out, const std::uint8_t* data, std::size_t size,
                                 bool swap, bool wide) {
    const std::uint8_t* end = data + size;
    const std::size_t width = wide ? 8 : 4;
    constexpr auto gnu = DWARFGenericDefs::e_PRODUCER_GNU;
    const auto print = [&](const std::uint8_t* p) {
        if (static_cast<std::size_t>(end - p) < 2 * width)
            return;
        if (wide)
            DWARF2Defs::DW_loc_range64(p).Print(out, gnu, swap, 2, true, end);
        else
            DWARF2Defs::DW_loc_range(p).Print(out, gnu, swap, 2, true, end);
    };
    for (std::size_t at = 0; at < size && at < 256; ++at)
        print(data + at);
    // Along the list: each step passes at least the two addresses.
    for (std::size_t at = 0; at + 2 * width + 2 <= size;) {
        print(data + at);
        at += 2 * width + 2 + DWARF2Defs::FieldAt<std::uint16_t>(data + at + 2 * width, swap);
    }
}

void ExpressionDumpFuzzFrames(std::ostream& out, const std::uint8_t* data, std::size_t size,
                              bool swap, bool wide, bool eh) {
    const std::uint8_t* end = data + size;
    for (std::size_t at = 0; at < size;) {
        if (wide)
            DWARF2Defs::DW_CFI64(data + at, end).Print(out, swap, eh);
        else
            DWARF2Defs::DW_CFI(data + at, end).Print(out, swap, eh);
        if (size - at < 4)
            break;
        at += 4 + std::uint64_t(DWARF2Defs::FieldAt<std::uint32_t>(data + at, swap));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const bool big = (data[0] & 1) != 0;
    const bool wide = (data[0] & 2) != 0;
    const int family = (data[0] & 4) != 0 ? PROCFAMILY_ARM : PROCFAMILY_MIPS;
    const int kind = data[1] % 4;
    const std::size_t length = size - 2;
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[length == 0 ? 1 : length]);
    std::copy(data + 2, data + size, bytes.get());
    const bool swap = big != DWARF2Defs::HostIsBigEndian();
    fuzz::null_buffer nothing;
    std::ostream out(&nothing);
    switch (kind) {
    case 0: {
        DWARF2Defs::ExpressionView view;
        view.address8 = wide;
        view.producer = DWARFGenericDefs::e_PRODUCER_GNU;
        view.family = family;
        view.swap = swap;
        view.begin = bytes.get();
        view.end = bytes.get() + length;
        DWARF2Defs::PrintExpression(out, view);
        break;
    }
    case 1:
        ExpressionDumpFuzzLocations(out, bytes.get(), length, swap, wide);
        break;
    default:
        ExpressionDumpFuzzFrames(out, bytes.get(), length, swap, wide, kind == 3);
        break;
    }
    return 0;
}

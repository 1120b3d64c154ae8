#include "symbols/dwarf/dumps/call_frame_dump.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

#include <boost/bind/bind.hpp>

#include "symbols/dwarf/lists/dwarf_list_records.h"
#include "symbols/dwarf/records/dwarf2_values.h"

namespace symbols {
namespace DWARF2Defs {

namespace {

std::ostream& FrameDumpHex(std::ostream& out, std::uint64_t value, int digits) {
    return out << std::hex << std::right << std::setfill('0') << std::setw(digits) << value;
}

// The entry's end: past its length word and the length, unless that passes the section's end.
const std::uint8_t* FrameEntryEnd(const std::uint8_t* first, const std::uint8_t* sectionEnd,
                                  bool swap) {
    if (first == nullptr || sectionEnd == nullptr || sectionEnd - first < 4)
        return first;
    const std::uint64_t length = FieldAt<std::uint32_t>(first, swap);
    const std::uint64_t left = static_cast<std::uint64_t>(sectionEnd - first) - 4;
    return first + 4 + std::min(length, left);
}

} // namespace

DW_CFA_hdr::DW_CFA_hdr(const std::uint8_t* first, const std::uint8_t* sectionEnd)
    : DW_record(first), end_(first != nullptr && sectionEnd > first ? sectionEnd : first) {}

const std::uint8_t* DW_CFA_hdr::EntryEnd(bool swap) const {
    return FrameEntryEnd(first_, end_, swap);
}

std::ostream& DW_CFA_hdr::Print(std::ostream& out, const bool& swap, bool eh) const {
    if (end_ - first_ < 4)
        return out << "<cut>";
    FrameDumpHex(out, Length(swap), 8);
    if (!Complete())
        return out << " <cut>";
    if (IsCIE(swap, eh))
        return out << " CIE";
    out << " FDE(CIE=";
    return FrameDumpHex(out, Id(swap), 8) << ')';
}

std::ostream& DW_CIE::Print(std::ostream& out, const bool& swap, bool) const {
    const std::uint8_t* at = first_;
    std::uint8_t version = 0;
    if (!ReadField(at, end_, swap, version))
        return out << "<cut>";
    out << "ver=" << std::dec << std::left << unsigned(version);
    const char* augmentation = ReadText(at, end_);
    if (augmentation == nullptr)
        return out << " <cut>";
    if (*augmentation != '\0')
        out << " aug=" << augmentation;
    // Version 4 puts the address and segment-selector sizes before the factors.
    if (version >= 4) {
        std::uint16_t sizes = 0;
        if (!ReadField(at, end_, false, sizes))
            return out << " <cut>";
    }
    std::uint64_t code_factor = 0;
    if (!ReadULEB128(at, end_, code_factor))
        return out << " <cut>";
    out << " caf=" << std::dec << code_factor;
    std::int64_t data_factor = 0;
    if (!ReadSLEB128(at, end_, data_factor))
        return out << " <cut>";
    out << " daf=" << std::dec << data_factor;
    // One byte in version 1, a LEB128 number from version 3 on.
    std::uint64_t return_register = 0;
    if (version == 1) {
        std::uint8_t byte = 0;
        if (!ReadField(at, end_, swap, byte))
            return out << " <cut>";
        return_register = byte;
    } else if (!ReadULEB128(at, end_, return_register)) {
        return out << " <cut>";
    }
    return out << " rarcol=" << std::dec << return_register;
}

template <class Address>
std::ostream& DW_FDE_body<Address>::Print(std::ostream& out, const bool& swap, bool) const {
    if (!Complete())
        return out << "<cut>";
    constexpr int digits = 2 * sizeof(Address);
    const Address start = InitialLocation(swap);
    FrameDumpHex(out, start, digits) << ':';
    return FrameDumpHex(out, static_cast<Address>(start + AddressRange(swap)), digits);
}

template class DW_FDE_body<std::uint32_t>;
template class DW_FDE_body<std::uint64_t>;

boost::function<std::ostream&(std::ostream&)> CiePrinter(const DW_CIE& body, bool swap, bool eh) {
    return boost::bind(&DW_CIE::Print, body, boost::placeholders::_1, swap, eh);
}

template <class Address>
std::ostream& DW_CFI_entry<Address>::Print(std::ostream& out, const bool& swap, bool eh) const {
    DW_CFA_hdr::Print(out, swap, eh);
    if (!Complete())
        return out;
    out << ' ';
    const std::uint8_t* end = EntryEnd(swap);
    if (IsCIE(swap, eh))
        return CiePrinter(DW_CIE(Body(), end), swap, eh)(out);
    return DW_FDE_body<Address>(Body(), end).Print(out, swap, eh);
}

template class DW_CFI_entry<std::uint32_t>;
template class DW_CFI_entry<std::uint64_t>;

std::ostream& cfi_info_s::Print(std::ostream& out) const {
    if (fde == nullptr)
        return out << "<no FDE>";
    // The frame readers keep only FDEs that they found whole inside their section.
    const bool swap = big_endian != 0;
    const bool eh = from_eh_frame != 0;
    const std::uint8_t* end = fde + 4 + FieldAt<std::uint32_t>(fde, swap);
    return address8 != 0 ? DW_CFI64(fde, end).Print(out, swap, eh)
                         : DW_CFI(fde, end).Print(out, swap, eh);
}

} // namespace DWARF2Defs
} // namespace symbols

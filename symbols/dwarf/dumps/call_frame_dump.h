#pragma once

// The one-line form of the entries of .debug_frame and .eh_frame, which the call-frame tables
// and the frame range map print: the entry header (its length and kind), then a CIE's version,
// augmentation, alignment factors and return-address column, or an FDE's address range:
//   00000010 CIE ver=1 caf=1 daf=-4 rarcol=31
//   00000018 FDE(CIE=00000000) 80001000:80001040
// Each record is the address of its first byte and the end that its fields must lie before:
// the entry's own end when its length is inside the section, else the section's end. A field
// that does not fit is not read; the line then ends with " <cut>".

#include <cstdint>
#include <ostream>

#include <boost/function.hpp>

#include "symbols/dwarf/records/dwarf2_records.h"

namespace symbols {
namespace DWARF2Defs {

// The entry header: its length and the CIE identifier (a CIE) or CIE pointer (an FDE).
class DW_CFA_hdr : public DW_record {
public:
    static constexpr std::uint32_t size = 8;
    static constexpr std::uint32_t debug_frame_cie_id = 0xffffffffu;

    // first: the entry's length word; sectionEnd: one past the section's last byte.
    DW_CFA_hdr(const std::uint8_t* first, const std::uint8_t* sectionEnd);

    // Whether the whole header lies in the section.
    bool Complete() const { return end_ - first_ >= static_cast<std::ptrdiff_t>(size); }
    std::uint32_t Length(bool swap) const { return Field<std::uint32_t>(0, swap); }
    std::uint32_t Id(bool swap) const { return Field<std::uint32_t>(4, swap); }
    // A CIE has the identifier 0 in .eh_frame and 0xffffffff in .debug_frame.
    bool IsCIE(bool swap, bool eh) const { return Id(swap) == (eh ? 0u : debug_frame_cie_id); }
    // One past the entry's last byte, or the section's end when the entry runs past it.
    const std::uint8_t* EntryEnd(bool swap) const;
    const std::uint8_t* Body() const { return At(size); }

    // The length in 8 hexadecimal digits, then " CIE" or " FDE(CIE=<id>)".
    std::ostream& Print(std::ostream& out, const bool& swap, bool eh) const;

protected:
    const std::uint8_t* end_;
};

// A CIE's body: version, augmentation text, code and data alignment factors, return-address
// register. Versions 3 and 4 are read in their own layouts (a LEB128 register; the address and
// segment-selector sizes of version 4 stepped over).
class DW_CIE : public DW_record {
public:
    DW_CIE(const std::uint8_t* body, const std::uint8_t* end) : DW_record(body), end_(end) {}

    // "ver=<n>", " aug=<text>" when it has one, " caf=<n> daf=<n> rarcol=<n>".
    std::ostream& Print(std::ostream& out, const bool& swap, bool eh) const;

private:
    const std::uint8_t* end_;
};

// An FDE's body for 4-byte (DW_FDE) or 8-byte (DW_FDE64) addresses: the initial location and
// the address range.
template <class Address>
class DW_FDE_body : public DW_record {
public:
    DW_FDE_body(const std::uint8_t* body, const std::uint8_t* end) : DW_record(body), end_(end) {}

    bool Complete() const {
        return end_ - first_ >= static_cast<std::ptrdiff_t>(2 * sizeof(Address));
    }
    Address InitialLocation(bool swap) const { return Field<Address>(0, swap); }
    Address AddressRange(bool swap) const { return Field<Address>(sizeof(Address), swap); }

    // "<start>:<end>", each in 8 (16) hexadecimal digits, the end wrapping at the address size.
    std::ostream& Print(std::ostream& out, const bool& swap, bool eh) const;

private:
    const std::uint8_t* end_;
};

using DW_FDE = DW_FDE_body<std::uint32_t>;
using DW_FDE64 = DW_FDE_body<std::uint64_t>;

// A whole entry for 4-byte (DW_CFI) or 8-byte (DW_CFI64) target addresses.
template <class Address>
class DW_CFI_entry : public DW_CFA_hdr {
public:
    using DW_CFA_hdr::DW_CFA_hdr;

    // The header, a blank, and the CIE's fields or the FDE's range.
    std::ostream& Print(std::ostream& out, const bool& swap, bool eh) const;
};

using DW_CFI = DW_CFI_entry<std::uint32_t>;
using DW_CFI64 = DW_CFI_entry<std::uint64_t>;

// The CIE body's printer bound to its flags.
boost::function<std::ostream&(std::ostream&)> CiePrinter(const DW_CIE& body, bool swap, bool eh);

} // namespace DWARF2Defs
} // namespace symbols

#include "symbols/dwarf/lists/dwarf_list_records.h"

#include <iomanip>

#include "symbols/dwarf/records/dwarf2_values.h"
#include "symbols/dwarf/records/dwarf_constant_names.h"

namespace symbols {
namespace DWARF2Defs {

namespace {

std::ostream& ListRecordHex(std::ostream& out, std::uint64_t value, int digits) {
    return out << std::hex << std::right << std::setfill('0') << std::setw(digits) << value;
}

// The operands an operation carries, in order.
enum class ExprOperand { none, u8, s8, u16, s16, u32, s32, u64, s64, uleb, sleb, address, block };

struct ExprOperands {
    ExprOperand first = ExprOperand::none;
    ExprOperand second = ExprOperand::none;
    bool known = true;
};

ExprOperands OperandsOfOperation(unsigned op) {
    using O = ExprOperand;
    if ((op >= 0x30 && op <= 0x6f))
        return {}; // literals and registers
    if (op >= 0x70 && op <= 0x8f)
        return {O::sleb};
    switch (op) {
    case 0x03:
        return {O::address};
    case 0x08:
        return {O::u8};
    case 0x09:
        return {O::s8};
    case 0x0a:
        return {O::u16};
    case 0x0b:
        return {O::s16};
    case 0x0c:
        return {O::u32};
    case 0x0d:
        return {O::s32};
    case 0x0e:
        return {O::u64};
    case 0x0f:
        return {O::s64};
    case 0x10:
        return {O::uleb};
    case 0x11:
        return {O::sleb};
    case 0x15:
        return {O::u8};
    case 0x23:
        return {O::uleb};
    case 0x28:
    case 0x2f:
        return {O::s16};
    case 0x90:
        return {O::uleb};
    case 0x91:
        return {O::sleb};
    case 0x92:
        return {O::uleb, O::sleb};
    case 0x93:
        return {O::uleb};
    case 0x94:
    case 0x95:
        return {O::u8};
    case 0x98:
        return {O::u16};
    case 0x99:
    case 0x9a:
        return {O::u32};
    case 0x9d:
        return {O::uleb, O::uleb};
    case 0x9e:
        return {O::block};
    case 0xa0:
    case 0xf2:
        return {O::u32, O::sleb};
    case 0xa1:
    case 0xa2:
    case 0xa8:
    case 0xa9:
    case 0xf7:
    case 0xf9:
    case 0xfb:
    case 0xfc:
        return {O::uleb};
    case 0xa3:
    case 0xf3:
        return {O::block};
    case 0xa5:
    case 0xf5:
        return {O::uleb, O::uleb};
    case 0xa6:
    case 0xa7:
    case 0xf6:
        return {O::u8, O::uleb};
    case 0xfa:
    case 0xfd:
        return {O::u32};
    default:
        break;
    }
    // Operations without operands; the rest (const_type, GNU_encoded_addr, vendor ones) are not
    // stepped over.
    const bool plain = (op >= 0x06 && op <= 0x07) || (op >= 0x12 && op <= 0x14) ||
                       (op >= 0x16 && op <= 0x27) || (op >= 0x29 && op <= 0x2e) || op == 0x96 ||
                       op == 0x97 || op == 0x9b || op == 0x9c || op == 0x9f || op == 0xe0 ||
                       op == 0xf0;
    ExprOperands none;
    none.known = plain;
    return none;
}

// A fixed-size operand of T, printed as the signed type S.
template <class T, class S>
bool PrintFixedExprOperand(std::ostream& out, bool is_signed, const std::uint8_t*& at,
                           const std::uint8_t* end, bool swap) {
    T value = 0;
    if (!ReadField(at, end, swap, value))
        return false;
    out << std::dec;
    // Widened, so that a byte prints as a number.
    if (is_signed)
        out << std::int64_t(static_cast<S>(value));
    else
        out << std::uint64_t(value);
    return true;
}

// Prints one operand; false when it does not fit before end.
bool PrintExprOperand(std::ostream& out, ExprOperand kind, const std::uint8_t*& at,
                      const std::uint8_t* end, const expression_s& e) {
    using O = ExprOperand;
    out << ' ';
    switch (kind) {
    case O::none:
        return true;
    case O::u8:
    case O::s8:
        return PrintFixedExprOperand<std::uint8_t, std::int8_t>(out, kind == O::s8, at, end,
                                                                e.swap);
    case O::u16:
    case O::s16:
        return PrintFixedExprOperand<std::uint16_t, std::int16_t>(out, kind == O::s16, at, end,
                                                                  e.swap);
    case O::u32:
    case O::s32:
        return PrintFixedExprOperand<std::uint32_t, std::int32_t>(out, kind == O::s32, at, end,
                                                                  e.swap);
    case O::u64:
    case O::s64:
        return PrintFixedExprOperand<std::uint64_t, std::int64_t>(out, kind == O::s64, at, end,
                                                                  e.swap);
    case O::uleb: {
        std::uint64_t v = 0;
        if (!ReadULEB128(at, end, v))
            return false;
        out << std::dec << v;
        return true;
    }
    case O::sleb: {
        std::int64_t v = 0;
        if (!ReadSLEB128(at, end, v))
            return false;
        out << std::dec << v;
        return true;
    }
    case O::address: {
        std::uint64_t v = 0;
        if (e.address8) {
            if (!ReadField(at, end, e.swap, v))
                return false;
        } else {
            std::uint32_t v32 = 0;
            if (!ReadField(at, end, e.swap, v32))
                return false;
            v = v32;
        }
        out << "0x";
        ListRecordHex(out, v, e.address8 ? 16 : 8);
        return true;
    }
    case O::block: {
        const std::uint8_t* start = at;
        std::uint64_t length = 0;
        if (!ReadULEB128(at, end, length) || length > static_cast<std::uint64_t>(end - at)) {
            at = start;
            return false;
        }
        out << std::dec << length << " [";
        for (std::uint64_t i = 0; i < length; ++i) {
            if (i != 0)
                out << ' ';
            ListRecordHex(out, at[i], 2);
        }
        out << ']';
        at += length;
        return true;
    }
    }
    return false;
}

} // namespace

std::ostream& PrintExpression(std::ostream& out, const expression_s& e) {
    const std::uint8_t* at = e.first;
    if (at == nullptr || at >= e.end)
        return out << " <empty>";
    while (at < e.end) {
        const unsigned op = *at++;
        out << ' ' << OperationText(static_cast<int>(op));
        const ExprOperands operands = OperandsOfOperation(op);
        if (!operands.known)
            return out;
        for (ExprOperand kind : {operands.first, operands.second}) {
            if (kind == ExprOperand::none)
                continue;
            if (!PrintExprOperand(out, kind, at, e.end, e))
                return out << " <cut>";
        }
    }
    return out;
}

template <class Address>
std::ostream& DW_address_pair<Address>::Print(std::ostream& out, bool swap) const {
    constexpr int digits = 2 * sizeof(Address);
    out << '[';
    ListRecordHex(out, Begin(swap), digits) << ", ";
    return ListRecordHex(out, End(swap), digits) << ')';
}

template <class Address>
std::ostream& DW_loc_entry<Address>::Print(std::ostream& out,
                                           DWARFGenericDefs::e_PRODUCER_values producer, bool swap,
                                           int indent, bool force, const std::uint8_t* end) const {
    for (int i = 0; i < indent; ++i)
        out << ' ';
    DW_address_pair<Address>::Print(out, swap);
    if (this->IsEndEntry(swap) && !force)
        return out;
    const std::uint8_t* length_at = this->At(2 * sizeof(Address));
    if (end < length_at || end - length_at < 2)
        return out << " <cut>";
    const std::uint16_t length = ExpressionLength(swap);
    if (end - Expression() < length)
        return out << " <cut>";
    const expression_s e{
        Expression(), Expression() + length, sizeof(Address) == 8, swap, producer, 0};
    return PrintExpression(out, e);
}

template class DW_address_pair<std::uint32_t>;
template class DW_address_pair<std::uint64_t>;
template class DW_loc_entry<std::uint32_t>;
template class DW_loc_entry<std::uint64_t>;

namespace {

template <class Address>
std::ostream& PrintFrameEntry(const std::uint8_t* entry, bool swap, bool ehFrame,
                              std::ostream& out) {
    constexpr int digits = 2 * sizeof(Address);
    const std::uint32_t length = FieldAt<std::uint32_t>(entry, swap);
    const std::uint32_t id = FieldAt<std::uint32_t>(entry + 4, swap);
    ListRecordHex(out, length, 8);
    if (id == (ehFrame ? 0u : 0xffffffffu)) {
        out << " CIE ver=" << std::dec << unsigned(entry[8]);
        return out;
    }
    out << " FDE(CIE=";
    ListRecordHex(out, id, 8) << ") ";
    const Address start = FieldAt<Address>(entry + 8, swap);
    const Address range = FieldAt<Address>(entry + 8 + sizeof(Address), swap);
    ListRecordHex(out, start, digits) << ':';
    return ListRecordHex(out, static_cast<Address>(start + range), digits);
}

} // namespace

std::ostream& DW_CFI(const std::uint8_t* entry, bool swap, bool ehFrame, std::ostream& out) {
    return PrintFrameEntry<std::uint32_t>(entry, swap, ehFrame, out);
}

std::ostream& DW_CFI64(const std::uint8_t* entry, bool swap, bool ehFrame, std::ostream& out) {
    return PrintFrameEntry<std::uint64_t>(entry, swap, ehFrame, out);
}

std::ostream& cfi_info_s::Print(std::ostream& out) const {
    if (fde == nullptr)
        return out << "<no FDE>";
    return address8 != 0 ? DW_CFI64(fde, big_endian != 0, from_eh_frame != 0, out)
                         : DW_CFI(fde, big_endian != 0, from_eh_frame != 0, out);
}

} // namespace DWARF2Defs
} // namespace symbols

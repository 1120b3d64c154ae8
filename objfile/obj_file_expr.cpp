#include "objfile/obj_file_expr.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <iterator>
#include <string>

namespace {

using Operand = CObjFileExpr::Operand;
using BasicType = CObjFileExpr::BasicType;

// By kind; kind 6 has no name.
const char* const operand_kind_names[] = {
    "invalid",
    "end",
    "nop",
    "piece",
    "piece_bit_offset",
    "piece_bit_size",
    nullptr,
    "literal32s",
    "literal32u",
    "literal64s",
    "literal64u",
    "abs_address",
    "frame_offset",
    "stack_offset",
    "register_offset",
    "SUC_offset",
    "register",
    "stk_discard",
    "stk_duplicate",
    "stk_rotate",
    "stk_deref",
    "stk_derefn",
    "stk_xderef",
    "arith_abs",
    "arith_neg",
    "arith_add",
    "arith_sub",
    "arith_umul",
    "arith_udiv",
    "arith_urem",
    "arith_smul",
    "arith_sdiv",
    "arith_srem",
    "bit_not",
    "bit_and",
    "bit_or",
    "bit_xor",
    "bit_shl",
    "bit_lshr",
    "bit_ashr",
    "bit_rotl",
    "bit_rotr",
    "bool_not",
    "bool_and",
    "bool_or",
    "bool_eq",
    "bool_uge",
    "bool_ugt",
    "bool_ule",
    "bool_ult",
    "bool_ne",
    "bool_sge",
    "bool_sgt",
    "bool_sle",
    "bool_slt",
    "control_bra",
    "implicit_value",
    "stack_value",
    "push_tls_address",
    "uninit",
    "encoded_addr",
    "implicit_pointer",
    "entry_value",
    "const_type",
    "regval_type",
    "deref_type",
    "convert",
    "reinterpret",
};

BasicType DefaultType(std::int32_t kind) {
    switch (kind) {
    case CObjFileExpr::ok_literal32s:
        return CHiSymbolTableTypes::bt_int;
    case CObjFileExpr::ok_literal32u:
        return CHiSymbolTableTypes::bt_uint;
    case CObjFileExpr::ok_literal64s:
        return CHiSymbolTableTypes::bt_llong;
    case CObjFileExpr::ok_literal64u:
        return CHiSymbolTableTypes::bt_ullong;
    default:
        return CHiSymbolTableTypes::bt_invalid;
    }
}

BasicType TypeOrDefault(std::int32_t kind, BasicType type) {
    return type == CHiSymbolTableTypes::bt_invalid ? DefaultType(kind) : type;
}

// A 32-bit address's upper half is no part of it.
std::uint64_t AddressValue(const Operand& o) {
    return o.AddressKind() == TargetAddress::kind_32 ? o.Unsigned() : o.Value();
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[64];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string ArmName(std::int32_t n) {
    static const char* const fixed[] = {"R0",   "R1",    "R2",  "R3",  "R4",   "R5",  "R6",  "R7",
                                        "R8",   "R9",    "R10", "FRM", "R12",  "SP",  "LR",  "PC",
                                        "SPSR", "SPSRF", "DIS", "SEA", "SEAV", "DEA", "DEAV"};
    if (n == -1)
        return "UNKNOWN";
    if (n >= 0 && n < static_cast<std::int32_t>(std::size(fixed)))
        return fixed[n];
    // Banked registers of the other modes: two per mode, then the mode's saved status.
    struct Bank {
        std::int32_t first;
        std::int32_t last;
        const char* mode;
    };
    static const Bank registers[] = {
        {23, 30, "FIQ"}, {31, 32, "SVC"}, {35, 36, "UNDEF"}, {39, 40, "ABORT"}};
    for (const Bank& b : registers) {
        if (n >= b.first && n <= b.last)
            return "R" + std::to_string(n - b.first) + b.mode;
    }
    static const Bank statuses[] = {{33, 34, "SVC"}, {37, 38, "UNDEF"}, {41, 42, "ABORT"}};
    for (const Bank& b : statuses) {
        if (n >= b.first && n <= b.last)
            return std::string("SPSR") + (n == b.last ? "F" : "") + b.mode;
    }
    return std::to_string(n);
}

std::string MipsName(std::uint32_t n) {
    if (n < 32)
        return "R" + std::to_string(n);
    if (n < 64)
        return "F" + std::to_string(n - 32);
    if (n <= 366)
        return "D" + std::to_string(n - 64);
    return std::to_string(n);
}

std::string KorvaAddressUnitName(std::int32_t n) {
    const std::int32_t unit = n & 15;
    const std::int32_t i = unit == 0 ? n - 48 : n - 64;
    std::string name = "A" + std::to_string(unit);
    if (i > 2)
        name += "_" + std::to_string(i);
    else if (i == 0)
        name += unit == 0 ? "GbP" : "StP";
    else if (i == 1)
        name += unit == 0 ? "LbP" : "FrP";
    return name;
}

std::string KorvaDataUnitName(std::int32_t n) {
    const std::int32_t u = (n - 80) / 32;
    const std::int32_t i = n - (80 + 32 * u);
    std::string name = "D" + std::to_string(u);
    if (i == 0)
        return name + "Re0";
    if (i >= 1 && i <= 3)
        return name + "Ar" + std::to_string(8 - 2 * i - u);
    if (i == 4)
        return name + (u == 0 ? "FrT" : "RtP");
    return name + "_" + std::to_string(i);
}

std::string KorvaName(std::int32_t n) {
    static const char* const control[] = {"TXENABLE", "TXMODE", "TXSTATUS", "TXRPT", "TXTIMER"};
    static const char* const loop_parts[] = {"START", "END", "COUNT"};
    static const char* const status[] = {
        "TXSTATE",   "TXAMAREG0", "TXAMAREG1", "TXAMAREG2", "TXAMAREG3", "TXDIVTIME", "TXPRIVEXT",
        "TXTACTCYC", "TXIDLECYC", "TXSTAT",    "TXMASK",    "TXSTATI",   "TXMASKI",   "TXPOLL",
        "TXPOLLI",   "PCX",       "PCX",       "PC",        "PCX"};
    if (n == -1)
        return "UNKNOWN";
    if (n >= 0 && n <= 4)
        return control[n];
    if (n >= 5 && n <= 10)
        return "TXL" + std::to_string((n - 5) / 3 + 1) + loop_parts[(n - 5) % 3];
    if (n == 11)
        return "TXBPOBITS";
    if (n == 12)
        return "TXMRSIZE";
    if (n == 13)
        return "TXTIMERI";
    if (n >= 14 && n <= 22)
        return std::string();
    if (n >= 23 && n <= 41)
        return status[n - 23];
    if (n >= 42 && n <= 79)
        return KorvaAddressUnitName(n);
    if (n >= 80 && n <= 143)
        return KorvaDataUnitName(n);
    if (n >= 144 && n <= 159)
        return Format("T%x", static_cast<unsigned>(n - 144));
    if (n >= 160 && n <= 191) {
        if ((n & 15) == 0)
            return "L" + std::to_string(n & 1) + "_" + std::to_string(n - (n & 1 ? 176 : 160));
        const std::int32_t digit = (n - 161) & 1;
        return "M" + std::to_string(digit) + "_" + std::to_string(n - (digit == 1 ? 177 : 161));
    }
    if (n >= 192 && n <= 207)
        return "PR" + std::to_string(n & 7) + "_" + std::to_string(n - ((n & 7) ? 200 : 192));
    if (n >= 208 && n <= 215)
        return "PI" + std::to_string(n & 3) + "_" + std::to_string(n - ((n & 3) ? 212 : 208));
    return Format("%02x", static_cast<std::uint32_t>(n));
}

std::string RegisterName(std::uint32_t number, int selector) {
    switch (selector) {
    case CObjFileExpr::names_arm:
        return "ARM_" + ArmName(static_cast<std::int32_t>(number));
    case CObjFileExpr::names_korva:
        return "KORVA_" + KorvaName(static_cast<std::int32_t>(number));
    case CObjFileExpr::names_mips:
        return "MIPS_" + MipsName(number);
    default:
        return Format(" 0x%x", number);
    }
}

std::string OperandPart(const Operand& o, int selector) {
    const std::uint32_t low = o.Unsigned();
    switch (o.Kind()) {
    case CObjFileExpr::ok_piece:
    case CObjFileExpr::ok_piece_bit_offset:
    case CObjFileExpr::ok_piece_bit_size:
    case CObjFileExpr::ok_literal32u:
    case CObjFileExpr::ok_entry_value:
        return Format("(%u, %08x)", low, low);
    case CObjFileExpr::ok_literal32s:
    case CObjFileExpr::ok_control_bra:
        return Format("(%d, %08x)", o.Signed(), low);
    case CObjFileExpr::ok_literal64s:
    case CObjFileExpr::ok_literal64u:
        return Format("(%08x%08x)", o.High(), low);
    case CObjFileExpr::ok_abs_address:
        if (o.AddressKind() == TargetAddress::kind_32)
            return Format("(0x%08x)", low);
        return Format("(0x%016" PRIx64 ")", o.Value());
    case CObjFileExpr::ok_frame_offset:
    case CObjFileExpr::ok_stack_offset:
    case CObjFileExpr::ok_register_offset:
        return Format("(%08x)", low);
    case CObjFileExpr::ok_SUC_offset:
        return Format("(%08" PRIx64 ")", o.Value());
    case CObjFileExpr::ok_register:
        return "(IDX" + RegisterName(low, selector) + ")";
    case CObjFileExpr::ok_stk_duplicate:
    case CObjFileExpr::ok_stk_rotate:
        return low != 0 ? Format("(%u)", low) : std::string();
    default:
        return std::string();
    }
}

// Whether two operations of one kind say the same, by what the kind's value means.
bool SameMeaning(const Operand& a, const Operand& b) {
    switch (a.Kind()) {
    case CObjFileExpr::ok_piece:
    case CObjFileExpr::ok_piece_bit_offset:
    case CObjFileExpr::ok_piece_bit_size:
    case CObjFileExpr::ok_literal32s:
    case CObjFileExpr::ok_literal32u:
    case CObjFileExpr::ok_frame_offset:
    case CObjFileExpr::ok_stack_offset:
    case CObjFileExpr::ok_register_offset:
    case CObjFileExpr::ok_register:
    case CObjFileExpr::ok_stk_duplicate:
    case CObjFileExpr::ok_stk_rotate:
    case CObjFileExpr::ok_stk_derefn:
    case CObjFileExpr::ok_control_bra:
    case CObjFileExpr::ok_entry_value:
        return a.Unsigned() == b.Unsigned();
    case CObjFileExpr::ok_literal64s:
    case CObjFileExpr::ok_literal64u:
    case CObjFileExpr::ok_SUC_offset:
        return a.Value() == b.Value();
    case CObjFileExpr::ok_abs_address:
        return AddressValue(a) == AddressValue(b);
    case CObjFileExpr::ok_implicit_pointer:
        return a.Symbol() == b.Symbol();
    case CObjFileExpr::ok_const_type:
    case CObjFileExpr::ok_regval_type:
        return a.Type() == b.Type();
    default:
        return true;
    }
}

} // namespace

std::ostream& PrintOperandKind(std::ostream& out, std::int32_t kind) {
    if (kind >= 0 && kind < static_cast<std::int32_t>(std::size(operand_kind_names)) &&
        operand_kind_names[kind] != nullptr)
        return out << operand_kind_names[kind];
    return out << "OpType(" << kind << ')';
}

Operand::Operand(std::int32_t kind, std::uint64_t value, BasicType type, std::int32_t address_kind)
    : kind_(kind), low_(static_cast<std::uint32_t>(value)),
      high_(static_cast<std::uint32_t>(value >> 32)), type_(TypeOrDefault(kind, type)),
      symbol_(handles::NullHiSymHandle()), address_kind_(address_kind) {}

Operand::Operand(std::int32_t kind) : Operand(kind, std::uint64_t(0), DefaultType(kind), 0) {}

Operand::Operand(std::int32_t kind, std::int32_t value)
    : Operand(kind, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)), DefaultType(kind),
              0) {}

Operand::Operand(std::int32_t kind, std::uint32_t value, BasicType type)
    : Operand(kind, std::uint64_t(value), type, 0) {}

Operand::Operand(std::int32_t kind, std::uint64_t value)
    : Operand(kind, value, DefaultType(kind), 0) {}

Operand::Operand(std::int32_t kind, std::uint64_t value, BasicType type)
    : Operand(kind, value, type, 0) {}

Operand::Operand(std::int32_t kind, std::uint64_t value, std::int32_t address_kind)
    : Operand(kind, value, DefaultType(kind), address_kind) {}

Operand::Operand(std::int32_t kind, BasicType type) : Operand(kind, std::uint64_t(0), type, 0) {}

Operand::Operand(std::int32_t kind, const handles::HiSymHandle& symbol, std::uint32_t value)
    : Operand(kind, std::uint64_t(value), DefaultType(kind), 0) {
    symbol_ = symbol;
}

Operand::Operand(std::int32_t kind, const std::vector<std::uint8_t>& bytes)
    : Operand(kind, std::uint64_t(0), DefaultType(kind), 0) {
    bytes_ = bytes;
}

TargetAddress Operand::Address() const {
    return TargetAddress(Value(), static_cast<std::uint32_t>(address_kind_));
}

std::ostream& Operand::Print(std::ostream& out, int selector) const {
    PrintOperandKind(out, kind_);
    return out << OperandPart(*this, selector);
}

bool operator==(const Operand& a, const Operand& b) {
    return a.kind_ == b.kind_ && a.address_kind_ == b.address_kind_ && a.Value() == b.Value();
}

bool operator<(const Operand& a, const Operand& b) {
    if (a.kind_ != b.kind_)
        return a.kind_ < b.kind_;
    switch (a.kind_) {
    case CObjFileExpr::ok_piece:
    case CObjFileExpr::ok_piece_bit_offset:
    case CObjFileExpr::ok_piece_bit_size:
    case CObjFileExpr::ok_literal32u:
    case CObjFileExpr::ok_register:
        return a.Unsigned() < b.Unsigned();
    case CObjFileExpr::ok_literal32s:
    case CObjFileExpr::ok_frame_offset:
    case CObjFileExpr::ok_stack_offset:
    case CObjFileExpr::ok_register_offset:
    case CObjFileExpr::ok_control_bra:
        return a.Signed() < b.Signed();
    case CObjFileExpr::ok_literal64s:
    case CObjFileExpr::ok_SUC_offset:
        return static_cast<std::int64_t>(a.Value()) < static_cast<std::int64_t>(b.Value());
    case CObjFileExpr::ok_literal64u:
        return a.Value() < b.Value();
    case CObjFileExpr::ok_abs_address:
        return AddressValue(a) < AddressValue(b);
    case CObjFileExpr::ok_implicit_value:
        return a.bytes_ < b.bytes_;
    case CObjFileExpr::ok_convert:
    case CObjFileExpr::ok_reinterpret:
        return a.type_ < b.type_;
    default:
        return false;
    }
}

std::ostream& CObjFileExpr::Print(std::ostream& out, int selector) {
    const bool simple = IsSimple();
    out << (simple ? 'Q' : 'F');
    Rewind();
    Operand operand;
    for (bool first = true;; first = false) {
        const std::int32_t kind = Next(operand);
        if (kind == ok_end)
            break;
        if (first || !simple)
            out << ' ';
        // Off the sequence the operand holds nothing that was read.
        if (kind == ok_invalid) {
            PrintOperandKind(out, kind);
            break;
        }
        operand.Print(out, selector);
    }
    Rewind();
    return out;
}

bool operator==(CObjFileExpr& a, CObjFileExpr& b) {
    if (&a == &b)
        return true;
    if (a.IsSimple() != b.IsSimple())
        return false;
    CObjFileExpr::Operand x;
    CObjFileExpr::Operand y;
    for (;;) {
        const std::int32_t kind = a.Next(x);
        if (kind != b.Next(y) || kind == CObjFileExpr::ok_invalid)
            return false;
        if (kind == CObjFileExpr::ok_end)
            return true;
        if (!SameMeaning(x, y))
            return false;
    }
}

std::int32_t CIOLocation::Next(Operand& operand) {
    if (steps_ != 0)
        return ok_end;
    steps_ = 1;
    operand = operand_;
    return operand.Kind();
}

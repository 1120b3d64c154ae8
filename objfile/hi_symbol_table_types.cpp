#include "objfile/hi_symbol_table_types.h"

#include <iterator>

namespace {

// Sizes that follow the address size rather than the code.
constexpr std::int32_t pointer_sized = -1;
constexpr std::int32_t unfixed = CHiSymbolTableTypes::no_size;

struct BasicTypeRow {
    const char* c_name;
    const char* short_name;
    std::int32_t bytes;
};

// By code.
constexpr BasicTypeRow basic_type_rows[] = {
    {"void", "void", 0},
    {"label", "label", 0},
    {"char", "char", 1},
    {"signed char", "schar", 1},
    {"unsigned char", "uchar", 1},
    {"short", "short", 2},
    {"unsigned short", "ushort", 2},
    {"int", "int", 4},
    {"unsigned int", "uint", 4},
    {"long", "long", 4},
    {"unsigned long", "ulong", 4},
    {"bool", "bool", 1},
    {"float", "float", 4},
    {"double", "double", 8},
    {"long double", "ldouble", 8},
    {"complex float", "cfloat", 8},
    {"complex double", "cdouble", 16},
    {"complex long double", "cldouble", 16},
    {"long long", "llong", 8},
    {"unsigned long long", "ullong", 8},
    {"...", "ellipsis", 0},
    {"<<unknown type>>", "extended", unfixed},
    {"<<enum>>", "enum", unfixed},
    {"<<reference>>", "ref", pointer_sized},
    {"<<pointer>>", "ptr", pointer_sized},
    {"<<pointer to member>>", "ptrmemb", unfixed},
    {"<<array>>", "array", unfixed},
    {"<<struct/union/class>>", "SUC", unfixed},
    {"<<function>>", "func", unfixed},
    {"<<rvalue reference>>", "rvref", pointer_sized},
    {"<<unknown type>>", "invalid", unfixed},
    {"short _Fract", "sfract", 1},
    {"unsigned short _Fract", "usfract", 1},
    {"_Fract", "fract", 2},
    {"unsigned _Fract", "ufract", 2},
    {"long _Fract", "lfract", 4},
    {"unsigned long _Fract", "ulfract", 4},
    {"short _Accum", "saccum", 2},
    {"unsigned short _Accum", "usaccum", 2},
    {"_Accum", "accum", 3},
    {"unsigned _Accum", "uaccum", 3},
    {"long _Accum", "laccum", 5},
    {"unsigned long _Accum", "ulaccum", 5},
    {"int128", "int128", 16},
    {"uint128", "uint128", 16},
};

struct FixedPointRow {
    std::int32_t bits;
    std::int32_t fraction_bits;
};

// From short _Fract to unsigned long _Accum.
constexpr FixedPointRow fixed_point_rows[] = {
    {8, 7},  {8, 8},  {16, 15}, {16, 16}, {32, 31}, {32, 32},
    {16, 7}, {16, 8}, {24, 15}, {24, 16}, {40, 31}, {40, 32},
};

const BasicTypeRow* RowOf(CHiSymbolTableTypes::BasicType code) {
    const auto at = static_cast<std::int64_t>(code);
    return at >= 0 && at < static_cast<std::int64_t>(std::size(basic_type_rows))
               ? &basic_type_rows[at]
               : nullptr;
}

const FixedPointRow* FixedPointRowOf(CHiSymbolTableTypes::BasicType code) {
    return CHiSymbolTableTypes::IsFixedPointType(code)
               ? &fixed_point_rows[code - CHiSymbolTableTypes::bt_sfract]
               : nullptr;
}

// A named value, or the fallback word with the decimal value in parentheses.
std::ostream& NamedOr(std::ostream& out, const char* const* names, std::size_t count,
                      std::int32_t value, const char* fallback) {
    if (value >= 0 && static_cast<std::size_t>(value) < count)
        return out << names[value];
    return out << fallback << '(' << value << ')';
}

} // namespace

const char* CHiSymbolTableTypes::BasicTypeName(BasicType code) {
    const BasicTypeRow* row = RowOf(code);
    return row != nullptr ? row->c_name : "<<unknown type>>";
}

std::int32_t CHiSymbolTableTypes::BaseTypeByteSize(BasicType code, int address_kind) {
    const BasicTypeRow* row = RowOf(code);
    if (row == nullptr)
        return no_size;
    if (row->bytes == pointer_sized)
        return address_kind == 2 ? 8 : 4;
    return row->bytes;
}

bool CHiSymbolTableTypes::IsFixedPointType(BasicType code) {
    return code >= bt_sfract && code <= bt_ulaccum;
}

std::int32_t CHiSymbolTableTypes::FixedPointBitSize(BasicType code) {
    const FixedPointRow* row = FixedPointRowOf(code);
    return row != nullptr ? row->bits : no_size;
}

std::int32_t CHiSymbolTableTypes::FixedPointFractionBits(BasicType code) {
    const FixedPointRow* row = FixedPointRowOf(code);
    return row != nullptr ? row->fraction_bits : no_size;
}

std::ostream& operator<<(std::ostream& out, CHiSymbolTableTypes::BasicType code) {
    const BasicTypeRow* row = RowOf(code);
    if (row != nullptr)
        return out << row->short_name;
    return out << "type(" << static_cast<std::int32_t>(code) << ')';
}

std::ostream& operator<<(std::ostream& out, CHiSymbolTableTypes::SymbolKind kind) {
    static const char* const names[] = {"tag",       "const", "parm",    "var",    "SUC_memb",
                                        "enum_memb", "func",  "typedef", "invalid"};
    return NamedOr(out, names, std::size(names), kind, "kind");
}

std::ostream& operator<<(std::ostream& out, CHiSymbolTableTypes::ScopeKind kind) {
    static const char* const names[] = {"unknown  ", "global   ", "file     ",
                                        "class    ", "func     ", "block    "};
    return NamedOr(out, names, std::size(names), kind, "scope");
}

std::ostream& operator<<(std::ostream& out, CHiSymbolTableTypes::TypeModifiers modifiers) {
    static const struct {
        std::uint32_t bit;
        char letter;
    } letters[] = {{CHiSymbolTableTypes::tm_const, 'c'},
                   {CHiSymbolTableTypes::tm_volatile, 'v'},
                   {CHiSymbolTableTypes::tm_S, 'S'},
                   {CHiSymbolTableTypes::tm_C, 'C'}};
    for (const auto& l : letters) {
        if ((modifiers & l.bit) != 0)
            out << l.letter;
    }
    return out;
}

#pragma once

// The vocabulary in which debug information describes types and symbols: the basic type codes
// with their C names, dump names and sizes, the bit layout of the embedded-C fixed-point types,
// and the dump forms of symbol kinds, scope kinds and type modifiers. The debug-symbol tables
// derive from it; expression operands carry its type codes.

#include <cstdint>
#include <ostream>

class CHiSymbolTableTypes {
public:
    enum BasicType : std::int32_t {
        bt_void = 0,
        bt_label = 1,
        bt_char = 2,
        bt_schar = 3,
        bt_uchar = 4,
        bt_short = 5,
        bt_ushort = 6,
        bt_int = 7,
        bt_uint = 8,
        bt_long = 9,
        bt_ulong = 10,
        bt_bool = 11,
        bt_float = 12,
        bt_double = 13,
        bt_ldouble = 14,
        bt_cfloat = 15,
        bt_cdouble = 16,
        bt_cldouble = 17,
        bt_llong = 18,
        bt_ullong = 19,
        bt_ellipsis = 20,
        // A type described outside the debug information.
        bt_extended = 21,
        bt_enum = 22,
        bt_ref = 23,
        bt_ptr = 24,
        bt_ptrmemb = 25,
        bt_array = 26,
        bt_SUC = 27,
        bt_func = 28,
        bt_rvref = 29,
        // Where there is no type.
        bt_invalid = 30,
        bt_sfract = 31,
        bt_usfract = 32,
        bt_fract = 33,
        bt_ufract = 34,
        bt_lfract = 35,
        bt_ulfract = 36,
        bt_saccum = 37,
        bt_usaccum = 38,
        bt_accum = 39,
        bt_uaccum = 40,
        bt_laccum = 41,
        bt_ulaccum = 42,
        bt_int128 = 43,
        bt_uint128 = 44,
    };

    enum SymbolKind : std::int32_t {
        sk_tag = 0,
        sk_const = 1,
        sk_parm = 2,
        sk_var = 3,
        sk_SUC_memb = 4,
        sk_enum_memb = 5,
        sk_func = 6,
        sk_typedef = 7,
        sk_invalid = 8,
    };

    enum ScopeKind : std::int32_t {
        sc_unknown = 0,
        sc_global = 1,
        sc_file = 2,
        sc_class = 3,
        sc_func = 4,
        sc_block = 5,
    };

    enum TypeModifiers : std::uint32_t {
        tm_const = 0x1,
        tm_volatile = 0x2,
        tm_S = 0x4,
        tm_C = 0x8,
    };

    // What the size and layout functions answer for a code whose size the code alone does not
    // fix.
    static constexpr std::int32_t no_size = static_cast<std::int32_t>(0x80000000u);

    // A stretch of code without debug information inside a scope.
    struct address_hole {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
    };

    virtual ~CHiSymbolTableTypes() = default;

    // The C name ("unsigned int", "<<pointer>>"); "<<unknown type>>" for a value that is no code.
    static const char* BasicTypeName(BasicType code);
    // Bytes of a value of the code; pointers and references take 8 under address-size kind 2 and
    // 4 under any other.
    static std::int32_t BaseTypeByteSize(BasicType code, int address_kind);
    static bool IsFixedPointType(BasicType code);
    static std::int32_t FixedPointBitSize(BasicType code);
    static std::int32_t FixedPointFractionBits(BasicType code);
};

// The dump forms: short type names ("uint", "type(45)"), symbol kinds, nine-character scope
// kinds and modifier letters.
std::ostream& operator<<(std::ostream& out, CHiSymbolTableTypes::BasicType code);
std::ostream& operator<<(std::ostream& out, CHiSymbolTableTypes::SymbolKind kind);
std::ostream& operator<<(std::ostream& out, CHiSymbolTableTypes::ScopeKind kind);
std::ostream& operator<<(std::ostream& out, CHiSymbolTableTypes::TypeModifiers modifiers);

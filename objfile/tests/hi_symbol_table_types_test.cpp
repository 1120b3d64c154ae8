#include "objfile/hi_symbol_table_types.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

using Types = CHiSymbolTableTypes;

template <class T>
std::string Dumped(T value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

constexpr std::int32_t none = Types::no_size;
// Marks the codes whose size follows the address size.
constexpr std::int32_t pointer = -1;

// Every code with its C name, dump name and size, as the vocabulary defines them.
TEST(BasicTypeNames, EveryCodeHasItsNamesAndSize) {
    struct Case {
        std::int32_t code;
        const char* c_name;
        const char* short_name;
        std::int32_t bytes;
    };
    const Case cases[] = {
        {0, "void", "void", 0},
        {1, "label", "label", 0},
        {2, "char", "char", 1},
        {3, "signed char", "schar", 1},
        {4, "unsigned char", "uchar", 1},
        {5, "short", "short", 2},
        {6, "unsigned short", "ushort", 2},
        {7, "int", "int", 4},
        {8, "unsigned int", "uint", 4},
        {9, "long", "long", 4},
        {10, "unsigned long", "ulong", 4},
        {11, "bool", "bool", 1},
        {12, "float", "float", 4},
        {13, "double", "double", 8},
        {14, "long double", "ldouble", 8},
        {15, "complex float", "cfloat", 8},
        {16, "complex double", "cdouble", 16},
        {17, "complex long double", "cldouble", 16},
        {18, "long long", "llong", 8},
        {19, "unsigned long long", "ullong", 8},
        {20, "...", "ellipsis", 0},
        {21, "<<unknown type>>", "extended", none},
        {22, "<<enum>>", "enum", none},
        {23, "<<reference>>", "ref", pointer},
        {24, "<<pointer>>", "ptr", pointer},
        {25, "<<pointer to member>>", "ptrmemb", none},
        {26, "<<array>>", "array", none},
        {27, "<<struct/union/class>>", "SUC", none},
        {28, "<<function>>", "func", none},
        {29, "<<rvalue reference>>", "rvref", pointer},
        {30, "<<unknown type>>", "invalid", none},
        {31, "short _Fract", "sfract", 1},
        {32, "unsigned short _Fract", "usfract", 1},
        {33, "_Fract", "fract", 2},
        {34, "unsigned _Fract", "ufract", 2},
        {35, "long _Fract", "lfract", 4},
        {36, "unsigned long _Fract", "ulfract", 4},
        {37, "short _Accum", "saccum", 2},
        {38, "unsigned short _Accum", "usaccum", 2},
        {39, "_Accum", "accum", 3},
        {40, "unsigned _Accum", "uaccum", 3},
        {41, "long _Accum", "laccum", 5},
        {42, "unsigned long _Accum", "ulaccum", 5},
        {43, "int128", "int128", 16},
        {44, "uint128", "uint128", 16},
        // Values that are no code.
        {45, "<<unknown type>>", "type(45)", none},
        {-1, "<<unknown type>>", "type(-1)", none},
        {1000, "<<unknown type>>", "type(1000)", none},
    };
    for (const Case& c : cases) {
        const auto code = static_cast<Types::BasicType>(c.code);
        EXPECT_STREQ(Types::BasicTypeName(code), c.c_name) << c.code;
        EXPECT_EQ(Dumped(code), c.short_name) << c.code;
        for (int address_kind : {0, 1, 2}) {
            const std::int32_t expected =
                c.bytes == pointer ? (address_kind == 2 ? 8 : 4) : c.bytes;
            EXPECT_EQ(Types::BaseTypeByteSize(code, address_kind), expected)
                << c.code << " under address kind " << address_kind;
        }
    }
}

TEST(BasicTypeNames, FixedPointCodesHaveTheirBitLayout) {
    struct Case {
        std::int32_t code;
        std::int32_t bits;
        std::int32_t fraction_bits;
    };
    const Case cases[] = {
        {31, 8, 7},
        {32, 8, 8},
        {33, 16, 15},
        {34, 16, 16},
        {35, 32, 31},
        {36, 32, 32},
        {37, 16, 7},
        {38, 16, 8},
        {39, 24, 15},
        {40, 24, 16},
        {41, 40, 31},
        {42, 40, 32},
        // Neighbours and other codes have no layout.
        {30, none, none},
        {43, none, none},
        {7, none, none},
        {-5, none, none},
    };
    for (const Case& c : cases) {
        const auto code = static_cast<Types::BasicType>(c.code);
        EXPECT_EQ(Types::FixedPointBitSize(code), c.bits) << c.code;
        EXPECT_EQ(Types::FixedPointFractionBits(code), c.fraction_bits) << c.code;
        EXPECT_EQ(Types::IsFixedPointType(code), c.bits != none) << c.code;
        // A fixed-point value's byte size holds its bits.
        if (c.bits != none)
            EXPECT_EQ(Types::BaseTypeByteSize(code, 1) * 8, c.bits) << c.code;
    }
}

TEST(BasicTypeNames, KindsScopesAndModifiersHaveTheirDumpForms) {
    struct Case {
        std::string dumped;
        const char* expected;
    };
    const Case cases[] = {
        {Dumped(Types::SymbolKind(0)), "tag"},
        {Dumped(Types::SymbolKind(1)), "const"},
        {Dumped(Types::SymbolKind(2)), "parm"},
        {Dumped(Types::SymbolKind(3)), "var"},
        {Dumped(Types::SymbolKind(4)), "SUC_memb"},
        {Dumped(Types::SymbolKind(5)), "enum_memb"},
        {Dumped(Types::SymbolKind(6)), "func"},
        {Dumped(Types::SymbolKind(7)), "typedef"},
        {Dumped(Types::SymbolKind(8)), "invalid"},
        {Dumped(Types::SymbolKind(9)), "kind(9)"},
        {Dumped(Types::SymbolKind(-2)), "kind(-2)"},
        {Dumped(Types::ScopeKind(0)), "unknown  "},
        {Dumped(Types::ScopeKind(1)), "global   "},
        {Dumped(Types::ScopeKind(2)), "file     "},
        {Dumped(Types::ScopeKind(3)), "class    "},
        {Dumped(Types::ScopeKind(4)), "func     "},
        {Dumped(Types::ScopeKind(5)), "block    "},
        {Dumped(Types::ScopeKind(6)), "scope(6)"},
        {Dumped(Types::TypeModifiers(0)), ""},
        {Dumped(Types::TypeModifiers(0x1)), "c"},
        {Dumped(Types::TypeModifiers(0x2)), "v"},
        {Dumped(Types::TypeModifiers(0x5)), "cS"},
        {Dumped(Types::TypeModifiers(0xA)), "vC"},
        {Dumped(Types::TypeModifiers(0xF)), "cvSC"},
        // Bits above the four letters print nothing.
        {Dumped(Types::TypeModifiers(0x30)), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.dumped, c.expected);
}

} // namespace

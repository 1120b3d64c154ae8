#pragma once

// How a DWARF base type becomes one of the reader's basic-type codes: by its name when the name
// is one the compilers give the C types, else by its DW_ATE encoding and byte size; and the code
// under which the symbol table keeps the sizes of a basic type.

#include <cstdint>

namespace symbols {
namespace base_type_ops {

// The basic-type codes a base type can get (the entry's type code).
enum BaseTypeCode : int {
    btc_void = 0,
    btc_char = 2,
    btc_schar = 3,
    btc_uchar = 4,
    btc_short = 5,
    btc_ushort = 6,
    btc_int = 7,
    btc_uint = 8,
    btc_long = 9,
    btc_ulong = 10,
    btc_bool = 11,
    btc_float = 12,
    btc_double = 13,
    btc_ldouble = 14,
    btc_cfloat = 15,
    btc_cdouble = 16,
    btc_cldouble = 17,
    btc_llong = 18,
    btc_ullong = 19,
    btc_shfract = 21,
    btc_ushfract = 22,
    btc_fract = 23,
    btc_ufract = 24,
    btc_lfract = 25,
    btc_ulfract = 26,
    btc_shaccum = 27,
    btc_ushaccum = 28,
    btc_accum = 29,
    btc_uaccum = 30,
    btc_laccum = 31,
    btc_ulaccum = 32,
    btc_pointer = 35,
};

// The vendor encodings of the DSP tools' fixed-point types.
constexpr std::uint32_t kSignedFixedEncoding = 0x80;
constexpr std::uint32_t kUnsignedFixedEncoding = 0x81;

// One row of the name table.
struct BaseTypeName {
    const char* name;
    int code;
};
// The 60 names the table knows, each once.
const BaseTypeName* BaseTypeNamesBegin();
const BaseTypeName* BaseTypeNamesEnd();

// The code of a name (compared exactly, case and blanks included); -1 when the table has none.
int BaseTypeCodeOfName(const char* name);
bool IsFixedPointCode(int code);
// A fixed-point name's code made to fit the encoding (signedness) and the byte size (width).
int FitFixedPointCode(int code, std::uint32_t encoding, std::int32_t byte_size);
// The code of an encoding and byte size; 0 (void) when no row fits. The fixed-point encodings
// give a code only while fixed-point types are enabled.
int BaseTypeCodeOfEncoding(std::uint32_t encoding, std::int32_t byte_size, bool fixed_point);
// The code under which the symbol table keeps a basic type's sizes.
int SizeCodeOf(int code);

} // namespace base_type_ops
} // namespace symbols

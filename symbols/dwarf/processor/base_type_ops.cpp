/*
 * Maps base types, given by name or by encoding and byte size, to integer codes, and adjusts those
 * codes. The name look-up scans a constant table, which is also exposed as a begin/end range; the
 * encoding look-up chooses by encoding and then, for some encodings, by size. Fixed-point codes
 * can be refined further by signedness and size. The functions hold no mutable state, so they need
 * no call order.
 */
#include "symbols/dwarf/processor/base_type_ops.h"

#include <cstring>
#include <iterator>

namespace symbols {
namespace base_type_ops {

namespace {

// Names are compared whole, so each word order of a type needs its own row: "long unsigned int"
// and "unsigned long int" both give btc_ulong.
const BaseTypeName kBaseTypeNameTable[] = {
    {"void", btc_void},
    {"char", btc_char},
    {"signed char", btc_schar},
    {"unsigned char", btc_uchar},
    {"short", btc_short},
    {"short int", btc_short},
    {"signed short", btc_short},
    {"signed short int", btc_short},
    {"short signed int", btc_short},
    {"unsigned short", btc_ushort},
    {"unsigned short int", btc_ushort},
    {"short unsigned int", btc_ushort},
    {"int", btc_int},
    {"signed int", btc_int},
    {"unsigned int", btc_uint},
    {"long", btc_long},
    {"long int", btc_long},
    {"signed long", btc_long},
    {"signed long int", btc_long},
    {"long signed int", btc_long},
    {"unsigned long", btc_ulong},
    {"unsigned long int", btc_ulong},
    {"long unsigned int", btc_ulong},
    {"bool", btc_bool},
    {"_Bool", btc_bool},
    {"float", btc_float},
    {"double", btc_double},
    {"long double", btc_ldouble},
    {"_Complex float", btc_cfloat},
    {"complex float", btc_cfloat},
    {"_Complex double", btc_cdouble},
    {"complex double", btc_cdouble},
    {"_Complex long double", btc_cldouble},
    {"complex long double", btc_cldouble},
    {"long long", btc_llong},
    {"long long int", btc_llong},
    {"signed long long", btc_llong},
    {"signed long long int", btc_llong},
    {"long long signed int", btc_llong},
    {"unsigned long long", btc_ullong},
    {"unsigned long long int", btc_ullong},
    {"long long unsigned int", btc_ullong},
    {"short _Fract", btc_shfract},
    {"signed short _Fract", btc_shfract},
    {"unsigned short _Fract", btc_ushfract},
    {"_Fract", btc_fract},
    {"signed _Fract", btc_fract},
    {"unsigned _Fract", btc_ufract},
    {"long _Fract", btc_lfract},
    {"signed long _Fract", btc_lfract},
    {"unsigned long _Fract", btc_ulfract},
    {"short _Accum", btc_shaccum},
    {"signed short _Accum", btc_shaccum},
    {"unsigned short _Accum", btc_ushaccum},
    {"_Accum", btc_accum},
    {"signed _Accum", btc_accum},
    {"unsigned _Accum", btc_uaccum},
    {"long _Accum", btc_laccum},
    {"signed long _Accum", btc_laccum},
    {"unsigned long _Accum", btc_ulaccum},
};

// The code of a byte size among up to four widths (1, 2, 4, 8 bytes); 0 for any other size.
int BaseTypeCodeByWidth(std::int32_t byte_size, const int (&codes)[4]) {
    switch (byte_size) {
    case 1:
        return codes[0];
    case 2:
        return codes[1];
    case 4:
        return codes[2];
    case 8:
        return codes[3];
    default:
        return btc_void;
    }
}

} // namespace

const BaseTypeName* BaseTypeNamesBegin() {
    return std::begin(kBaseTypeNameTable);
}

const BaseTypeName* BaseTypeNamesEnd() {
    return std::end(kBaseTypeNameTable);
}

// Returns -1 for a null or unlisted name. btc_void cannot serve as that answer, because it is the
// code of the listed name "void".
int BaseTypeCodeOfName(const char* name) {
    if (name == nullptr)
        return -1;
    for (const BaseTypeName& row : kBaseTypeNameTable)
        if (std::strcmp(row.name, name) == 0)
            return row.code;
    return -1;
}

// Relies on the fixed-point codes being contiguous, from btc_shfract to btc_ulaccum.
bool IsFixedPointCode(int code) {
    return code >= btc_shfract && code <= btc_ulaccum;
}

// Expects a fixed-point code, since parity is counted from btc_shfract. The encoding settles the
// sign first, then the size may turn a plain code into its short or long form. For example,
// btc_fract with the unsigned encoding and 4 bytes becomes btc_ufract, then btc_ulfract.
int FitFixedPointCode(int code, std::uint32_t encoding, std::int32_t byte_size) {
    // The signed names have the odd codes, their unsigned twins the next even one.
    const bool is_unsigned = (code - btc_shfract) % 2 == 1;
    if (encoding == kSignedFixedEncoding && is_unsigned)
        --code;
    else if (encoding == kUnsignedFixedEncoding && !is_unsigned)
        ++code;
    // Taken again because the step above may have changed the code; is_unsigned still describes
    // the old one.
    const int sign = (code - btc_shfract) % 2;
    if (code == btc_fract || code == btc_ufract) {
        if (byte_size == 1)
            return btc_shfract + sign;
        if (byte_size == 4)
            return btc_lfract + sign;
    } else if (code == btc_accum || code == btc_uaccum) {
        if (byte_size == 2)
            return btc_shaccum + sign;
        if (byte_size == 5)
            return btc_laccum + sign;
    }
    // Codes already short or long keep their width whatever the size, as do plain codes of other
    // sizes.
    return code;
}

int BaseTypeCodeOfEncoding(std::uint32_t encoding, std::int32_t byte_size, bool fixed_point) {
    switch (encoding) {
    case 0x01: // address
        return btc_pointer;
    case 0x02: // boolean
        return btc_bool;
    case 0x03: // complex float
        // Sizes are upper bounds here, unlike the exact matches for real floats: 12 bytes gives
        // btc_cdouble.
        if (byte_size <= 8)
            return btc_cfloat;
        return byte_size <= 16 ? btc_cdouble : btc_cldouble;
    case 0x04: // float
        return byte_size == 4 ? btc_float : byte_size == 8 ? btc_double : btc_void;
    case 0x05: // signed
        // Eight bytes gives the long long code; btc_long comes only from a name.
        return BaseTypeCodeByWidth(byte_size, {btc_schar, btc_short, btc_int, btc_llong});
    case 0x06: // signed char
        return btc_schar;
    case 0x07: // unsigned
        return BaseTypeCodeByWidth(byte_size, {btc_uchar, btc_ushort, btc_uint, btc_ullong});
    case 0x08: // unsigned char
        return btc_uchar;
    case kSignedFixedEncoding:
        if (!fixed_point)
            return btc_void;
        // Only _Fract codes result from an encoding, never _Accum ones.
        return BaseTypeCodeByWidth(byte_size, {btc_shfract, btc_fract, btc_lfract, btc_void});
    case kUnsignedFixedEncoding:
        if (!fixed_point)
            return btc_void;
        return BaseTypeCodeByWidth(byte_size, {btc_ushfract, btc_ufract, btc_ulfract, btc_void});
    default:
        return btc_void;
    }
}

// Fixed-point codes return first, so no code gets both shifts. Outside that range, 40 becomes 29
// and codes below 33 stay unchanged.
int SizeCodeOf(int code) {
    if (IsFixedPointCode(code))
        return code + 10;
    if (code >= 33)
        return code - 11;
    return code;
}

} // namespace base_type_ops
} // namespace symbols

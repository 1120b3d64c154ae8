#include "objfile/base_types.h"

namespace {

// Type kinds of pointer-sized types: reference, pointer, rvalue reference.
bool IsAddressSized(int kind) {
    return kind == 23 || kind == 24 || kind == 29;
}

constexpr int kFirstFixedPoint = 31;
constexpr int kLastFixedPoint = 42;

} // namespace

std::int32_t BaseTypeByteSize(int kind, int address_kind) {
    static const std::int32_t sizes[] = {
        0,
        0,
        1,
        1,
        1,
        2,
        2,
        4,
        4,
        4,
        4,
        1,
        4,
        8,
        8,
        8, // 0-15
        16,
        16,
        8,
        8,
        0,
        kNoBaseTypeSize,
        kNoBaseTypeSize, // 16-22
        0,
        0,
        kNoBaseTypeSize,
        kNoBaseTypeSize,
        kNoBaseTypeSize,
        kNoBaseTypeSize,
        0, // 23-29
        kNoBaseTypeSize,
        1,
        1,
        2,
        2,
        4,
        4,
        2,
        2,
        3,
        3,
        5,
        5,
        16,
        16, // 30-44
    };
    if (IsAddressSized(kind))
        return address_kind == 2 ? 8 : 4;
    if (kind < 0 || kind >= static_cast<int>(sizeof(sizes) / sizeof(sizes[0])))
        return kNoBaseTypeSize;
    return sizes[kind];
}

const char* BaseTypeName(int kind) {
    static const char* const names[] = {
        "void",
        "label",
        "char",
        "signed char",
        "unsigned char",
        "short",
        "unsigned short",
        "int",
        "unsigned int",
        "long",
        "unsigned long",
        "bool",
        "float",
        "double",
        "long double",
        "complex float",
        "complex double",
        "complex long double",
        "long long",
        "unsigned long long",
        "...",
        nullptr,
        "<<enum>>",
        "<<reference>>",
        "<<pointer>>",
        "<<pointer to member>>",
        "<<array>>",
        "<<struct/union/class>>",
        "<<function>>",
        "<<rvalue reference>>",
        nullptr,
        "short _Fract",
        "unsigned short _Fract",
        "_Fract",
        "unsigned _Fract",
        "long _Fract",
        "unsigned long _Fract",
        "short _Accum",
        "unsigned short _Accum",
        "_Accum",
        "unsigned _Accum",
        "long _Accum",
        "unsigned long _Accum",
        "int128",
        "uint128",
    };
    if (kind < 0 || kind >= static_cast<int>(sizeof(names) / sizeof(names[0])) ||
        names[kind] == nullptr)
        return "<<unknown type>>";
    return names[kind];
}

std::int32_t FixedPointBitSize(int kind) {
    static const std::int32_t bits[] = {8, 8, 16, 16, 32, 32, 16, 16, 24, 24, 40, 40};
    if (kind < kFirstFixedPoint || kind > kLastFixedPoint)
        return kNoBaseTypeSize;
    return bits[kind - kFirstFixedPoint];
}

std::int32_t FixedPointFractionBits(int kind) {
    static const std::int32_t bits[] = {7, 8, 15, 16, 31, 32, 7, 8, 15, 16, 31, 32};
    if (kind < kFirstFixedPoint || kind > kLastFixedPoint)
        return kNoBaseTypeSize;
    return bits[kind - kFirstFixedPoint];
}

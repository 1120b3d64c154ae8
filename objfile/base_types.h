#pragma once

// The built-in basic types of debug information, by type kind: their names, byte sizes and the
// bit layout of the fixed-point kinds.

#include <cstdint>

// 0x80000000 for a kind that has no such size.
constexpr std::int32_t kNoBaseTypeSize = INT32_MIN;

// Pointers and references take 8 bytes when the address-size kind is 2, 4 otherwise.
std::int32_t BaseTypeByteSize(int kind, int address_kind);
// "<<unknown type>>" for a kind without a name.
const char* BaseTypeName(int kind);
std::int32_t FixedPointBitSize(int kind);
std::int32_t FixedPointFractionBits(int kind);

#pragma once

// The value helpers of the evaluation steps: an entry's raw 64-bit pattern and its storing back
// under another type, the joining of a register pair, the sized loads of target bytes, the signed
// comparison, and the pointer questions of the thread.

#include "expr/operands/typed_value_record.h"

#include <cstdint>

class CGenericThread;

// Unsigned integral, pointer, array, function and label types.
bool IsUnsignedLike(const ExpressionType& type);

// A floating entry's float (4-byte type) or double pattern, otherwise its integer value.
std::uint64_t RawBits(const TypedValueRecord& entry);

// The bits stored into entry read as the type of typeSource: a floating type as a float or
// double pattern, an unsigned-like type zero-extended, any other signed. The entry takes that
// type and loses its location.
void StoreRawBits(TypedValueRecord& entry, const TypedValueRecord& typeSource, std::uint64_t bits);

// The high entry's bits shifted above the low entry's bytes, ORed with the low entry's bits.
std::uint64_t PairBits(const TypedValueRecord& high, const TypedValueRecord& low);

// A value of size 1, 2, 4 or 8 host-order bytes stored into entry by its type (extended by its
// signedness, floating types as patterns, fixed-point types sign-extended from their width);
// false for any other size.
bool LoadSized(const std::uint8_t* bytes, TypedValueRecord& entry, std::int32_t size);

// The signed comparison of the comparison kind (record_kind::kEqual to kGreaterEqual); false for
// any other kind.
bool Compare64(std::int32_t kind, std::int64_t a, std::int64_t b);
// The comparison of the kind over unsigned 64-bit values.
bool CompareUnsigned64(std::int32_t kind, std::uint64_t a, std::uint64_t b);

// The address space the tables give a pointer type; 0 for other types.
std::int32_t PointerAddressSpace(const ExpressionType& type);

// The size of a pointer of the thread: size when the thread's address width equals its register
// width, else the register width.
std::int32_t PointerSizeFor(CGenericThread* thread, std::int32_t size);

// An address in the one width of the thread's addresses: where the addresses are 64-bit but the
// registers 32-bit, the low 32 bits sign-extended (as a 32-bit core's addresses extend to 64
// bits, and as the symbols' addresses are), so that a register's 32-bit address and a symbol's
// compare as the same address; otherwise the address itself.
std::uint64_t AddressInOneWidth(CGenericThread* thread, std::uint64_t address);

// A floating value as the integer of its truncated value, negative ones as their two's
// complement; false when it has no integer of `bits` bits (beyond the range, infinite, NaN).
bool FloatingValueAsBits(const variant& value, int bits, std::uint64_t& out);

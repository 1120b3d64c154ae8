#pragma once

// The pieces of the subscript step shared with the member steps: the byte offset of an element
// in address units, and the sub-object of a composite location (its bytes and the origins of
// their bits) taken as an element or member.

#include "expr/operands/typed_value_record.h"

#include <cstdint>

class CExpressionContext;

// The offset of element index of size bytes from its array's start, in address units of unit
// bytes: index × size (modulo 2^64, as a signed number) divided by unit, signed. A unit of zero
// or less has no offset: ExpressionGeneralFailure "Invalid operation on a pointer".
std::int64_t SubscriptUnitOffset(std::uint64_t index, std::int64_t size, std::int64_t unit);

// The size bytes at offset of entry's composite location as a sub-object of entry's (new) type.
// An aggregate keeps the slice as its pieces (true: nothing is read); any other value is loaded
// from the slice's bytes by its type, the registers the slice's origins name are recorded on the
// context's result, and entry loses its pieces (false). A slice that reaches past the pieces'
// bytes throws ExpressionGeneralFailure "Size mismatch when trying to extract data from an
// 'op_piece' buffer".
bool TakeCompositeSlice(CExpressionContext& context, TypedValueRecord& entry, std::uint64_t offset,
                        std::uint64_t size);

// The first bytes (at most eight) of an object of objectSize bytes held by value (as a register
// holds it), as the target's memory would hold them: the value's least significant bytes, least
// significant first on a little-endian target and most significant first on a big-endian one.
// An object of no known size or larger than eight bytes offers all eight.
void ValueObjectBytes(std::uint64_t value, std::int32_t objectSize, bool bigEndian,
                      std::uint8_t (&bytes)[8]);

// The sub-object at offset of an object of objectSize bytes held by value, whose eight value
// bytes (ValueObjectBytes) are all it has: its bytes (at most its first eight) loaded into entry
// by entry's type. An aggregate takes the bytes that lie inside the eight, held by value in the
// same way; a scalar that reaches past them, or of a size no load has, is 0. Nothing outside the
// eight bytes is read.
void TakeValueBytesSlice(TypedValueRecord& entry, std::uint64_t object, std::int32_t objectSize,
                         bool bigEndian, std::uint64_t offset, std::int32_t size);

#pragma once

// Blocks of target data cross the scripting boundary as typed lists or as raw bytes; the caller
// chooses the element type with a small code: 0 raw bytes, 1 2 4 8 unsigned integers of that many
// bytes, -1 -2 -4 -8 signed ones, 32 single and 64 double floats. Elements are packed in host
// byte order without gaps.

#include "scripting/values/any.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Scripting {

// The script argument name under which element type failures are reported.
extern const char* const element_type_argument;

// Returns for a valid code; otherwise raises InvalidArgError naming "ElementType".
void CheckElementType(int code);
// Bytes per element of a valid code.
std::uint32_t ElementTypeSize(int code);

// The bytes of raw data a script gives: a byte buffer (Python bytes, bytearray, memoryview; a Java
// byte[]), a list of byte values or a number. A text is refused with InvalidArgError naming the
// value's parameter: raw data is never text.
std::vector<std::uint8_t> RawBytesFromAny(const Any& data);
// Raises that refusal when the value is a text.
void CheckNotText(const Any& data);

// A value of count elements read from bytes: code 0 gives a blob of count bytes, the others a
// typed list. The caller guarantees count * ElementTypeSize(code) readable bytes.
Any ListFromMemoryBlock(const void* bytes, std::uint32_t count, int code);
// The bytes of the value converted to the code's element type, in host order; for codes 0 and 1
// the value is raw data (RawBytesFromAny).
std::string MemoryBlockFromList(const Any& value, int code);

} // namespace Scripting

#pragma once

// Small pieces that the DWARF readers share: the symbol tables' base-type code of a reader's
// type kind, and the display texts of an object file and of a hexadecimal number in the
// readers' context and message texts.

#include <cstdint>
#include <string>

class CObjFile;

namespace symbols {

// The base-type code of an entry's type kind: the kinds up to the ellipsis are their own
// codes; the fixed-point kinds keep their own codes (31 to 42) when `keep_fixed_point` is set
// and are otherwise all 21; the kinds from the enumeration to the function type are their code
// less 11; a union is a structure (27); anything else is unspecified (30).
int BaseTypeCode(int type_kind, bool keep_fixed_point);
// The address spaces an address-class, segment or version 1 address-space attribute keeps (4 to
// 9, 17, 20 and 22); every other value is space 0.
std::int32_t KeptAddressSpace(std::uint64_t value);

// The last path component of the file's simple name; for a file without one (or no file), the
// object's address in hexadecimal.
std::string ObjectFileDisplayName(CObjFile* file);

// The value in lower-case hexadecimal, zero-filled to at least 8 digits.
std::string FormatHex8(std::uint64_t value);

} // namespace symbols

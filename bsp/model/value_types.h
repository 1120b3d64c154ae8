#pragma once
// The small value types that board-support objects hold, with the texts they print for logs,
// dumps and memory-section listings, and the texts read back where a description file gives
// them.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "foundation/base/strict_type.h"

namespace bsp {

// The numbers are those that description files map their parameter elements to.
enum Endian : std::int32_t { kLittleEndian = 0, kBigEndian = 1, kDefaultEndian = 2 };
enum Radix : std::int32_t { kBinary = 0, kOctal = 1, kDecimal = 2, kHex = 3 };
enum Access : std::int32_t {
    kReadOnly = 0,
    kWriteOnly = 1,
    kReadWrite = 2,
    kReadOnce = 3,
    kWriteOnce = 4
};
enum AccessWidth : std::int32_t { kWidth8 = 0, kWidth16 = 1, kWidth32 = 2, kWidth64 = 3 };
enum MemoryKind : std::int32_t { kStatic = 0, kDynamic = 1 };

// The bytes of a register of that width: 1, 2 and 4 for codes 0, 1 and 2, 8 for any other.
std::uint32_t AccessWidthBytes(AccessWidth width);

std::ostream& operator<<(std::ostream& out, Endian value);
std::ostream& operator<<(std::ostream& out, Radix value);
std::ostream& operator<<(std::ostream& out, Access value);
std::ostream& operator<<(std::ostream& out, AccessWidth value);
std::ostream& operator<<(std::ostream& out, MemoryKind value);

// A flag held as a number (the cacheable flag of a memory block): prints "No" or "Yes".
struct YesNo {
    std::int32_t value = 0;
};
std::ostream& operator<<(std::ostream& out, YesNo flag);

// A bit shift, positive to the left and negative to the right: prints "None", "Left n" or
// "Right n", and reads those forms back.
struct BitShift {
    std::int32_t value = 0;
};
std::ostream& operator<<(std::ostream& out, BitShift shift);
std::istream& operator>>(std::istream& in, BitShift& shift);

// The size of a right shift (or of a left one) as a non-negative number: -2147483648 has no
// 32-bit magnitude, so the magnitude is taken in 64 bits.
std::int64_t ShiftMagnitude(std::int32_t shift);

// A memory type's value: one byte, in a type of its own. Streamed directly it prints its decimal
// value; MemoryTypeValueText gives the "0x" form of listings and description files.
struct MemoryTypeValueTag {};
using MemoryTypeValue = zel::strict_type<unsigned int, MemoryTypeValueTag>;
std::string MemoryTypeValueText(MemoryTypeValue value);

// The digits of value in radix (2 to 36), lower case, padded with zeros to min_digits.
std::string RadixText(std::uint64_t value, unsigned radix, unsigned min_digits);

namespace Memory {

// The access timings of a register or memory block: two records of five values, -1 where a
// value is not given.
struct Timings {
    using Record = std::array<std::int32_t, 5>;
    Record first{{-1, -1, -1, -1, -1}};
    Record second{{-1, -1, -1, -1, -1}};

    bool IsDefault() const;
};

bool operator==(const Timings& a, const Timings& b);
bool operator!=(const Timings& a, const Timings& b);
// The ten values in decimal, separated by ",".
std::ostream& operator<<(std::ostream& out, const Timings& timings);
std::string ToText(const Timings& timings);

} // namespace Memory

// One timing value: empty gives -1, a negative number gives -1; a text that is not a number
// throws std::runtime_error.
std::int32_t ParseTimingValue(const std::string& text);
// Eight or ten comma-separated values; eight values give each record four, the third repeated
// into the fourth place.
Memory::Timings ParseTimings(const std::string& text);

} // namespace bsp

/*
 * Turns the raw bytes of an instruction into numbers: Word chooses offset and width from the
 * record's length and ISA, then reads through HalfwordAt and WordAt, which apply the byte order.
 */
#include "debug/callstack/instruction_record.h"

std::uint32_t InstructionRecord::HalfwordAt(std::size_t offset) const {
    if (offset + 2 > bytes.size()) {
        return 0;
    }
    const std::uint32_t first = bytes[offset];
    const std::uint32_t second = bytes[offset + 1];
    return bigEndian ? (first << 8) | second : (second << 8) | first;
}

std::uint32_t InstructionRecord::WordAt(std::size_t offset) const {
    if (offset + 4 > bytes.size()) {
        return 0;
    }
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Takes the most significant byte first: little-endian bytes 78 56 34 12 are read from
        // offset 3 down to 0 and give 0x12345678.
        const std::uint32_t byte = bytes[offset + (bigEndian ? i : 3 - i)];
        word = (word << 8) | byte;
    }
    return word;
}

std::uint32_t InstructionRecord::Word() const {
    switch (bytes.size()) {
    case 2:
        return HalfwordAt(0);
    case 4:
        return WordAt(0);
    case 6:
        if (isaMode == kNanoMips32Mode || isaMode == kNanoMips64Mode) {
            return (HalfwordAt(0) << 16) | HalfwordAt(2);
        }
        return 0;
    case 8:
        if (isaKind == kPrefixedKind && WordAt(0) == kPrefixWord) {
            return WordAt(4);
        }
        return WordAt(0);
    case 12:
        return WordAt(0);
    default:
        return 0;
    }
}

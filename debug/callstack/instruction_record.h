#pragma once

// The code bytes of one instruction as the call-stack analyses see them: the bytes in target
// order, the ISA-mode word of their address and a small ISA kind. The thread fills a record for
// an address; the processor's instruction predicates read it.

#include <cstdint>
#include <vector>

struct InstructionRecord {
    // ISA kind whose 8-byte records hold a prefix word before the instruction proper.
    static constexpr std::uint32_t kPrefixedKind = 3;
    static constexpr std::uint32_t kPrefixWord = 0xA000001E;
    // The nanoMIPS ISA-mode words, whose 6-byte instructions are two halfwords.
    static constexpr std::uint32_t kNanoMips32Mode = 0xD000000;
    static constexpr std::uint32_t kNanoMips64Mode = 0xE000000;

    std::vector<std::uint8_t> bytes;
    // Bits 24 to 27 the MIPS ISA, further values for the other processors, plus ASE bits.
    std::uint32_t isaMode = 0;
    std::uint32_t isaKind = 0;
    // Whether the bytes are in big-endian order.
    bool bigEndian = false;

    std::size_t length() const { return bytes.size(); }
    // The instruction word: the halfword of a 2-byte record, the word of a 4-byte one, the two
    // halfwords of a 6-byte nanoMIPS one (first in the upper half), the word after a prefix of
    // an 8-byte prefixed record (else its first word), the first word of a 12-byte one; 0 for
    // any other length.
    std::uint32_t Word() const;
    // The halfword or word at a byte offset, in the record's byte order (0 beyond the bytes).
    std::uint32_t HalfwordAt(std::size_t offset) const;
    std::uint32_t WordAt(std::size_t offset) const;
};

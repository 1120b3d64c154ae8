// The instruction word of a record by its length, ISA and byte order.

#include "debug/callstack/instruction_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(InstructionRecord, TheWordOfEachLength) {
    const std::vector<std::uint8_t> twelve = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                              0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c};
    const struct {
        std::size_t length;
        bool bigEndian;
        std::uint32_t isaMode;
        std::uint32_t isaKind;
        std::uint32_t word;
    } cases[] = {
        {2, true, 0, 0, 0x0102},
        {2, false, 0, 0, 0x0201},
        {4, true, 0, 0, 0x01020304},
        {4, false, 0, 0, 0x04030201},
        // Six bytes of nanoMIPS: the first halfword above the second.
        {6, true, 0xD000000, 0, 0x01020304},
        {6, false, 0xE000000, 0, 0x02010403},
        {6, true, 0x1000000, 0, 0},
        // Eight bytes: the first word, unless a prefix of the prefixed kind comes first.
        {8, true, 0, 0, 0x01020304},
        {8, true, 0, 3, 0x01020304},
        {12, false, 0, 0, 0x04030201},
        {1, false, 0, 0, 0},
        {3, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        InstructionRecord record;
        record.bytes.assign(twelve.begin(), twelve.begin() + static_cast<long>(c.length));
        record.bigEndian = c.bigEndian;
        record.isaMode = c.isaMode;
        record.isaKind = c.isaKind;
        EXPECT_EQ(record.Word(), c.word) << c.length << " " << c.bigEndian << " " << c.isaMode;
    }
    InstructionRecord prefixed;
    prefixed.bytes = {0xA0, 0x00, 0x00, 0x1E, 0x11, 0x22, 0x33, 0x44};
    prefixed.bigEndian = true;
    prefixed.isaKind = InstructionRecord::kPrefixedKind;
    EXPECT_EQ(prefixed.Word(), 0x11223344u);
    prefixed.isaKind = 0;
    EXPECT_EQ(prefixed.Word(), 0xA000001Eu);
}

} // namespace

#include "debug/trace/korva_trace_entry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(KorvaTraceEntry, NamesTheKindsAndUnits) {
    struct Case {
        std::uint16_t word;
        const char* kind;
        const char* unit;
        unsigned reg;
        unsigned code;
    };
    const Case cases[] = {
        {0x0000, "TTAG", "ICRs", 0, 0},     {0x7FFF, "TTAG", "TRIG", 31, 0xFF},
        {0x8A30, "TCTL", "PC  ", 3, 0xA3},  {0x9000, "TERR", "ICRs", 0, 0},
        {0xA210, "TMRK", "DO  ", 1, 0x21},  {0xB620, "TMOV", "A0  ", 2, 0x62},
        {0xC8F0, "TERR", "A1  ", 15, 0x8F}, {0xD440, "TREC", "D1  ", 4, 0x44},
        {0xEC10, "TREL", "PORT", 1, 0xC1},  {0xFFFF, "TALL", "TRIG", 31, 0xFF},
    };
    for (const Case& c : cases) {
        const KorvaTraceEntry entry(c.word);
        EXPECT_STREQ(entry.KindName(), c.kind) << std::hex << c.word;
        EXPECT_STREQ(entry.UnitName(), c.unit) << std::hex << c.word;
        EXPECT_EQ(entry.Register(), c.reg) << std::hex << c.word;
        EXPECT_EQ(entry.ControlCode(), c.code) << std::hex << c.word;
        EXPECT_EQ(entry.Word(), c.word);
    }
    for (unsigned kind : {1u, 7u, 9u, 12u, 16u, 255u}) {
        EXPECT_STREQ(KorvaTraceEntry::KindName(kind), "TERR") << kind;
    }
}

} // namespace

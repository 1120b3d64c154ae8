#include "korvasim/korva_isa_mode.h"

#include <gtest/gtest.h>

namespace {

TEST(KorvaIsaMode, OlderCoresAreKorva1) {
    struct Case {
        std::uint32_t type, base;
    };
    const Case cases[] = {
        {0x1000, 0x100}, {0x1100, 0x100}, {0x1200, 0x100}, {0x1210, 0x100}, {0x1211, 0x100},
        {0x1220, 0x100}, {0x1221, 0x100}, {0x1222, 0x100}, {0x1298, 0x100}, {0x1299, 0x100},
        {0x1201, 0x200}, {0x1223, 0x200}, {0x1300, 0x200}, {0x1301, 0x200}, {0x1302, 0x200},
        {0x12FF, 0x200}, {0, 0x200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KorvaIsaBase(c.type), c.base) << std::hex << c.type;
    }
}

TEST(KorvaIsaMode, VersionWordKeepsOnlyTheVantleBit) {
    struct Case {
        std::uint32_t mode, version;
    };
    const Case cases[] = {
        {0x100, 0x01020000}, {0x101, 0x01020001}, {0x107, 0x01020001},
        {0x200, 0x02010000}, {0x201, 0x02010001}, {0x206, 0x02010000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KorvaVersionWord(c.mode), c.version) << std::hex << c.mode;
    }
}

} // namespace

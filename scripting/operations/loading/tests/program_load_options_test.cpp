#include "scripting/operations/loading/program_load_options.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramLoadFlags, FollowTheOptionsInOrder) {
    struct Case {
        std::uint32_t options;
        std::uint32_t flags;
    };
    const Case cases[] = {
        // Nothing chosen: the image and the symbols.
        {0x0, 0x2003},
        {0x1, 0x1},
        {0x2, 0x2},
        {0x3, 0x3},
        // Only the alone-of-its-kind option survives what came before it.
        {0x4, 0x8},
        {0x7, 0x8},
        {0xC, 0x8},
        // 0x8 keeps the default start.
        {0x8, 0x2013},
        {0x10, 0x2000},
        {0x14, 0x2008},
        {0x40, 0x2083},
        {0x80, 0x2103},
        {0x200, 0x6003},
        // 0x400 takes back 0x2000 where there is one.
        {0x400, 0x8003},
        {0x402, 0x8002},
        {0x410, 0x8000},
        // Run, stop-free bits, the start-up option and unknown bits change nothing here.
        {0x100, 0x2003},
        {0x20, 0x2003},
        {0x01000000, 0x2003},
        {0x80000000, 0x2003},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scripting::ProgramLoadFlags(c.options), c.flags) << std::hex << c.options;
    }
}

} // namespace

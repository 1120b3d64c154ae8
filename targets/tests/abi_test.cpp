/*
 * Checks the numeric abi kinds: their names in both directions, which of them are MIPS kinds and
 * 64 bits wide, and which kinds an architecture number offers or defaults to. Kinds are plain
 * numbers, so values past the last named one, 12, can reach these functions and are tested as
 * well.
 */
#include "targets/abi.h"

#include <gtest/gtest.h>

namespace {

using targets::abi::type;

TEST(AbiTest, NamesAndParsingRoundTrip) {
    const struct {
        type kind;
        const char* name;
    } cases[] = {{0, "unknown"}, {1, "sh_hitachi"}, {2, "sh_renesas"}, {3, "korva"},
                 {4, "numeric"}, {5, "numeric64"},  {6, "o32"},        {7, "o64"},
                 {8, "n32"},     {9, "n64"},        {10, "p32"},       {11, "p64"},
                 {12, "jov"}};
    for (const auto& c : cases) {
        EXPECT_EQ(targets::abi::name(c.kind), c.name);
        EXPECT_EQ(targets::abi::parse(c.name), c.kind);
    }
    // An unlisted number gives the same text as kind 0, so name followed by parse turns 13 into 0.
    EXPECT_EQ(targets::abi::name(13), "unknown");
    EXPECT_EQ(targets::abi::name(0xFFFFFFFF), "unknown");
}

TEST(AbiTest, ParseIsCaseSensitiveAndWhole) {
    // parse has to throw for each; reaching ADD_FAILURE means it accepted the text. numeric6
    // extends the valid numeric and is cut short of numeric64, so it catches a prefix match in
    // either direction.
    for (const char* text : {"O32", "o32 ", "", "numeric6"}) {
        try {
            targets::abi::parse(text);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Cannot convert ") + text + " to a valid abi");
        }
    }
}

TEST(AbiTest, MipsKindsAndTheirWidth) {
    for (type kind = 0; kind <= 13; ++kind) {
        EXPECT_EQ(targets::abi::is_mips(kind), kind >= 4 && kind <= 11) << kind;
    }
    EXPECT_TRUE(targets::abi::is_mips64(5));
    EXPECT_TRUE(targets::abi::is_mips64(11));
    EXPECT_FALSE(targets::abi::is_mips64(6));
}

TEST(AbiTest, ArchitecturesPickTheirSchemes) {
    EXPECT_EQ(targets::abis_for_architecture(9), (std::vector<type>{9, 11, 5}));
    EXPECT_EQ(targets::abis_for_architecture(5), (std::vector<type>{6, 10, 4}));
    EXPECT_EQ(targets::abis_for_architecture(1), (std::vector<type>{1, 2}));
    const struct {
        // 5 and 9 default to the first entry of their lists above; 255 and 0 give kind 0, unknown.
        std::uint32_t architecture;
        type abi;
    } defaults[] = {{5, 6}, {9, 9}, {10, 4}, {3, 3}, {4, 12}, {255, 0}, {0, 0}};
    for (const auto& c : defaults) {
        EXPECT_EQ(targets::default_abi_for_architecture(c.architecture), c.abi);
    }
}

} // namespace

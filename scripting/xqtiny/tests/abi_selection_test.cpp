#include "scripting/xqtiny/abi_selection.h"

#include "scripting/xqtiny/tests/support/register_model_device.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Scripting::TargetSelection;
using xqtiny_test::BoardOf;
using xqtiny_test::CoreOfKind;
using xqtiny_test::MipsCore;
using xqtiny_test::TinyOnModel;

TEST(AbiSelectionTest, FamiliesOfferTheirAbisDefaultFirst) {
    struct Case {
        std::int32_t family;
        std::vector<targets::abi::type> abis;
    };
    const Case cases[] = {
        {1, {1, 2}},     {3, {3}},  {4, {12}}, {5, {6, 10, 4}},
        {9, {9, 11, 5}}, {10, {4}}, {2, {0}},  {255, {0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scripting::OfferedAbis(c.family), c.abis) << c.family;
    }
}

TEST(AbiSelectionTest, TheDefaultAbiFollowsTheCore) {
    const std::array<std::uint32_t, 4> mips32 = {0x80000482, 0x80000000, 0x80000000, 0};
    const std::array<std::uint32_t, 4> mips64 = {0x80004482, 0x80000000, 0x80000000, 0};
    // Release 6 with the nanoMIPS instruction set.
    const std::array<std::uint32_t, 4> nanomips = {0x80000882, 0x80000000, 0x80000000,
                                                   (1u << 14) | (3u << 18)};
    TinyOnModel t("Simulator sim",
                  BoardOf({{MipsCore(0x00019300, 0, mips32), MipsCore(0x00019300, 0, mips64),
                            MipsCore(0x00019300, 0, nanomips), CoreOfKind(3), CoreOfKind(48)}}));
    const std::vector<std::int32_t> expected = {6, 9, 10, 12, 4};
    for (std::int32_t core = 0; core < 5; ++core) {
        const TargetSelection selection{core, 0, core, 0};
        EXPECT_EQ(t.tiny.GetAbi(selection), expected[static_cast<std::size_t>(core)]) << core;
        EXPECT_EQ(t.tiny.abiCache.at(selection), expected[static_cast<std::size_t>(core)]);
    }
}

TEST(AbiSelectionTest, AbiTextsAreNamesOrAutoForTheTargetsOwn) {
    TinyOnModel t("Simulator sim",
                  BoardOf({{MipsCore(0x00019300, 0, {0x80000482, 0x80000000, 0x80000000, 0})}}));
    const TargetSelection core{0, 0, 0, 0};
    EXPECT_EQ(t.tiny.AbiFromText("auto", core), 6);
    t.tiny.abiCache[core] = 4;
    EXPECT_EQ(t.tiny.AbiFromText("auto", core), 4);
    EXPECT_EQ(t.tiny.AbiFromText("n64", core), 9);
    try {
        t.tiny.AbiFromText("mips", core);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot convert mips to a valid abi");
    }
}

} // namespace

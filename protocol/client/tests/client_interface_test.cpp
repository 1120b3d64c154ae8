#include "protocol/client/client_interface.h"

#include <gtest/gtest.h>

#include "protocol/errors/error.h"
#include "protocol/messages/xq_device_support.h"

#include <stdexcept>

namespace {

using Nail::TargetSelector;

void ExpectSelector(const TargetSelector& s, std::uint32_t soc, std::uint32_t core,
                    std::uint16_t thread, std::int16_t tc) {
    EXPECT_EQ(s.soc, soc);
    EXPECT_EQ(s.core, core);
    EXPECT_EQ(s.thread, thread);
    EXPECT_EQ(s.tc, tc);
}

TEST(ParseThreadId, ReadsEveryForm) {
    ExpectSelector(Nail::ParseThreadId("s1c2t3"), 1, 2, 3, -1);
    ExpectSelector(Nail::ParseThreadId("s1c2v3tc4"), 1, 2, 3, 4);
    ExpectSelector(Nail::ParseThreadId("s0c0v1tc3"), 0, 0, 1, 3);
    ExpectSelector(Nail::ParseThreadId("s65535c7t0"), 65535, 7, 0, -1);
}

TEST(ParseThreadId, RefusesMalformedText) {
    for (const std::string text :
         {"s1c2", "s1c2t3x", "", "xs1c2t3", "s1c2t", "S1c2t3", "s1c2t3tc", "s-1c2t3", "s1 c2t3"}) {
        try {
            Nail::ParseThreadId(text);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Badly formatted thread id: " + text);
        }
    }
}

TEST(ParseThreadId, NumbersBeyondSixteenBitsFail) {
    EXPECT_THROW(Nail::ParseThreadId("s1c2t70000"), std::out_of_range);
    EXPECT_THROW(Nail::ParseThreadId("s99999999999999999999c0t0"), std::out_of_range);
}

TEST(ParseThreadIdList, ParsesEachPieceInOrder) {
    const auto list = Nail::ParseThreadIdList("s0c1t2,s3c4v5tc6");
    ASSERT_EQ(list.size(), 2u);
    ExpectSelector(list[0], 0, 1, 2, -1);
    ExpectSelector(list[1], 3, 4, 5, 6);
    EXPECT_THROW(Nail::ParseThreadIdList("s0c1t2,"), std::runtime_error);
}

TEST(SelectorsForThreadMask, OneSelectorPerSetBitAscending) {
    const auto selectors = Nail::SelectorsForThreadMask(0, 1, 0x05);
    ASSERT_EQ(selectors.size(), 2u);
    ExpectSelector(selectors[0], 0, 1, 0, -1);
    ExpectSelector(selectors[1], 0, 1, 2, -1);
    EXPECT_TRUE(Nail::SelectorsForThreadMask(0, 1, 0).empty());
    EXPECT_EQ(Nail::SelectorsForThreadMask(2, 3, 0xFF).size(), 8u);
}

TEST(GroupThreadsByCore, MasksPerCoreIgnoringContexts) {
    const auto groups = Nail::GroupThreadsByCore(
        {TargetSelector(0, 1, 2), TargetSelector(0, 1, 5, 3), TargetSelector(0, 2, 0)});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.at(TargetSelector(0, 1, 0, -1)), 0x24);
    EXPECT_EQ(groups.at(TargetSelector(0, 2, 0, -1)), 0x01);
    // A thread no mask can name is refused rather than dropped.
    EXPECT_THROW(Nail::GroupThreadsByCore({TargetSelector(0, 2, 9)}), Nail::Error::any);
}

} // namespace

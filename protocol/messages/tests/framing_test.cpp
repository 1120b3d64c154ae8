#include "protocol/messages/framing.h"

#include <gtest/gtest.h>

#include "protocol/errors/error.h"
#include "protocol/messages/tests/support/error_codes.h"

namespace {

using namespace messages_test;

TEST(XqHeader, ThreadMaskAndTargetText) {
    struct Case {
        uint8_t core;
        uint8_t mask;
        std::string text;
        uint16_t thread;
    };
    const Case cases[] = {
        {0, 0x01, "c0t0", 0}, {1, 0x05, "c1t0+2", 0},     {3, 0x00, "c3t", 0},
        {7, 0x80, "c7t7", 7}, {255, 0x0c, "c255t2+3", 2},
    };
    for (const Case& c : cases) {
        uint8_t header[10] = {0x28, 0, 0, 0, c.core, c.mask, 0, 0, 0, 0};
        EXPECT_EQ(xq::FormatTarget(header), c.text);
        Nail::TargetSelector target = xq::GetThread(header);
        EXPECT_EQ(target.core, c.core);
        EXPECT_EQ(target.thread, c.thread);
        EXPECT_EQ(target.soc, 0u);
        EXPECT_EQ(target.tc, -1);
    }
}

TEST(XqHeader, PayloadLengthIsBigEndianWord) {
    uint8_t header[10] = {};
    xq::SetPayloadLength(header, 0x1234);
    EXPECT_EQ(header[6], 0);
    EXPECT_EQ(header[7], 0);
    EXPECT_EQ(header[8], 0x12);
    EXPECT_EQ(header[9], 0x34);
    EXPECT_EQ(xq::GetPayloadLength(header), 0x1234u);
}

TEST(XqHeader, RefusesWhatTheDialectCannotCarry) {
    EXPECT_EQ(xq::ThreadMask(0), 1);
    EXPECT_EQ(xq::ThreadMask(7), 0x80);
    EXPECT_THROW(xq::ThreadMask(8), BadParameter);
    EXPECT_EQ(xq::WireAddress(0x80001000u), 0x80001000u);
    EXPECT_EQ(xq::WireAddress(0xFFFFFFFF80001000ull), 0x80001000u);
    EXPECT_THROW(xq::WireAddress(0x100000000ull), BadParameter);
    // The upper half all ones but bit 31 clear is not a sign extension.
    EXPECT_THROW(xq::WireAddress(0xFFFFFFFF00001000ull), BadParameter);
}

TEST(TslHeader, InitAndTarget) {
    uint8_t header[16];
    std::fill(std::begin(header), std::end(header), 0xEE);
    tsl::InitHeader(header, 0x2D);
    const uint8_t initial[16] = {0, 16, 0, 0x2D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(std::equal(std::begin(header), std::end(header), initial));

    struct Case {
        uint32_t thread_and_tc;
        bool tc_valid;
        uint16_t word;
        std::string text;
    };
    const Case cases[] = {
        {5 | (2u << 16), true, 0x0285, "s1c2t5tc2"},
        {5 | (0xFFFFu << 16), true, 0x0005, "s1c2t5"},
        {5 | (2u << 16), false, 0x0005, "s1c2t5"},
        {0x1FF | (0xFFFFu << 16), false, 0x007F, "s1c2t127"},
    };
    for (const Case& c : cases) {
        tsl::SetTarget(header, 1, 2, c.thread_and_tc, c.tc_valid);
        EXPECT_EQ(Nail::GetU16(header + 14), c.word);
        EXPECT_EQ(tsl::FormatTarget(header), c.text);
    }
    Nail::PutU16(header + 14, 0x0285);
    Nail::TargetSelector target = tsl::GetTarget(header);
    EXPECT_EQ(target.thread, 5);
    EXPECT_EQ(target.tc, 2);
    Nail::PutU16(header, 40);
    EXPECT_EQ(tsl::GetPayloadLength(header), 24);
}

TEST(ReplyPayloadCheck, MissingAndShortPayloads) {
    EXPECT_NO_THROW(Nail::CheckReplyPayload(4, 4));
    EXPECT_NO_THROW(Nail::CheckReplyPayload(4, 100));
    try {
        Nail::CheckReplyPayload(4, 0);
        FAIL();
    } catch (const Nail::Error::code<3, 9>& e) {
        EXPECT_EQ(e.detail, "Payload missing, required 4 bytes but got 0");
    }
    try {
        Nail::CheckReplyPayload(4, 3);
        FAIL();
    } catch (const Nail::Error::code<3, 16>& e) {
        EXPECT_EQ(e.detail, "Received payload size too short, required 4 bytes but got 3");
    }
}

TEST(TargetSelector, OrderAndText) {
    using Nail::TargetSelector;
    EXPECT_LT(TargetSelector(0, 5), TargetSelector(1, 0));
    EXPECT_LT(TargetSelector(1, 0, 3), TargetSelector(1, 1, 0));
    // The thread context compares unsigned: none (-1) sorts after every real one.
    EXPECT_LT(TargetSelector(1, 1, 1, 7), TargetSelector(1, 1, 1, -1));
    EXPECT_EQ(Nail::TargetSelectorText(TargetSelector(0, 1, 2)), "s0c1t2");
    EXPECT_EQ(Nail::TargetSelectorText(TargetSelector(3, 10, 0, 4)), "s3c10t0tc4");
}

} // namespace

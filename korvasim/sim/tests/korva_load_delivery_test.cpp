/*
 * Checks how a finished load is shaped and stored. PelnoxLoadExtend turns two raw words and a
 * descriptor into final values; PelnoxDeliverLoad puts the result into the register array that Ud
 * selects. The delivery tests snapshot the whole context as bytes, patch in the words a case
 * should write, run the delivery and compare, so a stray write elsewhere fails too. Init starts
 * each case afresh, and message lists are compared whole.
 */
#include "korvasim/sim/korva_load_delivery.h"

#include "korvasim/sim/tests/sim_test_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using sim_test::ContextTest;
using LoadDeliveryTest = ContextTest;
using Lines = std::vector<std::string>;

// Copies the context's storage with its padding, so two snapshots around a call reveal changes in
// fields the test does not name.
std::vector<unsigned char> ContextBytes(const KORVAMARLSTONECONTEXT* k) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(k);
    return {bytes, bytes + sizeof *k};
}

TEST_F(LoadDeliveryTest, DataIsShapedByTheDescriptor) {
    struct Case {
        std::uint32_t res, low, high;
        std::uint32_t reg, pair, lowAfter, highAfter;
    };
    // Bits 0 to 4 of res are the register and bits 5 and 6 the size, where both set means a pair.
    // Bit 7 splits the low word: 0x8001FFFE under 0xC0 gives 0xFFFFFFFE and 0xFFFF8001, each half
    // sign-extended, while 0xA0 leaves the low half as 0xFFFE. Without bit 7 the high word stays
    // 0x55. Bit 8 has no effect, so 0x1FF acts as 0xFF.
    const Case cases[] = {
        {0x00 | 3, 0xABCD12F4, 0x55, 3, 0, 0xF4, 0x55},
        {0x20 | 3, 0xABCD1234, 0x55, 3, 0, 0x1234, 0x55},
        {0x40 | 31, 0xABCD1234, 0x55, 31, 0, 0xABCD1234, 0x55},
        {0x60 | 8, 0xABCD1234, 0x55, 8, 1, 0xABCD1234, 0x55},
        {0xE0 | 2, 0x8001FFFE, 0x55, 2, 1, 0xFFFFFFFE, 0xFFFF8001},
        {0xC0 | 2, 0x8001FFFE, 0x55, 2, 0, 0xFFFFFFFE, 0xFFFF8001},
        {0xA0 | 2, 0x8001FFFE, 0x55, 2, 0, 0xFFFE, 0xFFFF8001},
        {0x80 | 2, 0x7FFF8080, 0x55, 2, 0, 0x80, 0x7FFF},
        {0xC0 | 9, 0x00017FFF, 0x55, 9, 0, 0x7FFF, 0x1},
        {0x1FF, 0x12345678, 0x55, 31, 1, 0x5678, 0x1234},
    };
    for (const Case& c : cases) {
        // PelnoxLoadExtend rewrites its arguments in place, so it gets copies and the table keeps
        // the descriptor for the failure text.
        std::uint32_t res = c.res, low = c.low, high = c.high;
        EXPECT_EQ(PelnoxLoadExtend(k, &res, &low, &high), c.pair) << std::hex << c.res;
        EXPECT_EQ(res, c.reg) << std::hex << c.res;
        EXPECT_EQ(low, c.lowAfter) << std::hex << c.res;
        EXPECT_EQ(high, c.highAfter) << std::hex << c.res;
    }
}

// Deliveries: the destination word, the pair partner written first, and the ACF rules.
TEST_F(LoadDeliveryTest, DeliveriesReachTheirRegisters) {
    struct Written {
        std::uint32_t* word;
        std::uint32_t value;
    };
    struct Case {
        const char* name;
        std::uint32_t ud, res, low, high;
        std::vector<Written> written;
        const char* error;
    };
    // FX registers alternate between two arrays: FX.4 is aulFXEven[2], FX.15 is aulFXOdd[7]. A
    // pair into odd FX.5 stores its first word and then reports. ACF index 1 means words 2 and 3,
    // masked even on a one-word load: the filler 0xEEEEEEEE & 0xFFFC0000 gives 0xEEEC0000. Index 3
    // stores zeros in place of the data. The pointers are taken before the loop calls Init, so k
    // must keep its address.
    const Case cases[] = {
        {"halfword into D0.3", 1, 0x23, 0xABCD1234, 0, {{&k->aulD0[3], 0x1234}}, nullptr},
        {"split pair into D0.2",
         1,
         0xE2,
         0x8001FFFE,
         0,
         {{&k->aulD0[2], 0xFFFFFFFE}, {&k->aulD1[2], 0xFFFF8001}},
         nullptr},
        {"split word into D0.2", 1, 0xC2, 0x8001FFFE, 0, {{&k->aulD0[2], 0xFFFFFFFE}}, nullptr},
        {"byte into D1.7", 2, 0x07, 0x123456F0, 0, {{&k->aulD1[7], 0xF0}}, nullptr},
        {"pair into D1.31",
         2,
         0x7F,
         0x11,
         0x22,
         {{&k->aulD1[31], 0x11}, {&k->aulD0[31], 0x22}},
         nullptr},
        {"word into A0.15", 3, 0x5F, 0x11, 0x22, {{&k->aulA0[15], 0x11}}, nullptr},
        {"pair into A1.5",
         4,
         0x65,
         0x11,
         0x22,
         {{&k->aulA1[5], 0x11}, {&k->aulA0[5], 0x22}},
         nullptr},
        {"pair into FX.4",
         9,
         0x64,
         0x11,
         0x22,
         {{&k->aulFXEven[2], 0x11}, {&k->aulFXOdd[2], 0x22}},
         nullptr},
        {"word into FX.15", 9, 0x4F, 0x11, 0x22, {{&k->aulFXOdd[7], 0x11}}, nullptr},
        {"pair into FX.5",
         9,
         0x65,
         0x11,
         0x22,
         {{&k->aulFXOdd[2], 0x11}},
         "Invalid destination for PelnoxDeliverLoadL Ud=9\n"},
        {"pair into ACF pair 1",
         10,
         0x61,
         0xFFFFFFFF,
         0xFFFFFFFF,
         {{&k->aulACF[2], 0x1C}, {&k->aulACF[3], 0xFFFC0000}},
         nullptr},
        {"word into ACF pair 1",
         10,
         0x41,
         0xFFFFFFFF,
         0,
         {{&k->aulACF[2], 0x1C}, {&k->aulACF[3], 0xEEEC0000}},
         nullptr},
        {"pair into ACF pair 0",
         10,
         0x60,
         0x11,
         0x22,
         {{&k->aulACF[0], 0x11}, {&k->aulACF[1], 0x22}},
         nullptr},
        {"word into ACF pair 2", 10, 0x42, 0x11, 0x22, {{&k->aulACF[4], 0x11}}, nullptr},
        {"pair into ACF pair 3",
         10,
         0x63,
         0x11,
         0x22,
         {{&k->aulACF[6], 0}, {&k->aulACF[7], 0}},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Init(0, 0);
        // The nonzero filler makes masking of an old ACF word visible. It must come before the
        // snapshot, so that both sides contain it.
        std::memset(k->aulACF, 0xEE, sizeof k->aulACF);
        std::vector<unsigned char> expected = ContextBytes(k);
        const auto* base = reinterpret_cast<const unsigned char*>(k);
        for (const Written& w : c.written) {
            std::memcpy(&expected[reinterpret_cast<const unsigned char*>(w.word) - base], &w.value,
                        4);
        }
        PelnoxDeliverLoad(k, c.ud, c.res, c.low, c.high);
        // This finds stray writes but prints no bytes on failure; the loop below names the wrong
        // word.
        EXPECT_TRUE(ContextBytes(k) == expected);
        for (const Written& w : c.written) {
            EXPECT_EQ(*w.word, w.value);
        }
        EXPECT_EQ(messages.error, c.error ? Lines{c.error} : Lines{});
        EXPECT_TRUE(messages.log.empty());
    }
}

// Destinations without storage are reported and nothing is written.
TEST_F(LoadDeliveryTest, DeliveriesWithoutDestinationWriteNothing) {
    struct Case {
        std::uint32_t ud, res;
        const char* error;
    };
    // ACF has eight words, so pair indexes from 4 up are refused; FX has sixteen registers, so
    // index 16 (0x50 & 0x1F) is too. For Ud 10, one-word loads and pairs give different messages,
    // and the one-word text shows Res=0x8000 for index 4 and index 31 alike.
    const Case cases[] = {
        {10, 0x44, "Invalid RegIO in PelnoxDeliverLoad Ud=10 Res=0x8000\n"},
        {10, 0x5F, "Invalid RegIO in PelnoxDeliverLoad Ud=10 Res=0x8000\n"},
        {10, 0x64, "Invalid destination for PelnoxDeliverLoadL Ud=10\n"},
        {10, 0x7F, "Invalid destination for PelnoxDeliverLoadL Ud=10\n"},
        {9, 0x50, "Invalid destination for PelnoxDeliverLoadL Ud=9\n"},
        {9, 0x70, "Invalid destination for PelnoxDeliverLoadL Ud=9\n"},
        {9, 0x7F, "Invalid destination for PelnoxDeliverLoadL Ud=9\n"},
        {0, 0x40, "Invalid destination for PelnoxDeliverLoadL Ud=0\n"},
        {5, 0x40, "Invalid destination for PelnoxDeliverLoadL Ud=5\n"},
        {6, 0x60, "Invalid destination for PelnoxDeliverLoadL Ud=6\n"},
        {8, 0x40, "Invalid destination for PelnoxDeliverLoadL Ud=8\n"},
        {11, 0x40, "Invalid destination for PelnoxDeliverLoadL Ud=11\n"},
    };
    for (const Case& c : cases) {
        Init(0, 0);
        const auto before = ContextBytes(k);
        PelnoxDeliverLoad(k, c.ud, c.res, 0x12345678, 0x9ABCDEF0);
        EXPECT_TRUE(ContextBytes(k) == before) << c.ud << " " << std::hex << c.res;
        EXPECT_EQ(messages.error, Lines{c.error});
        // The refusal is reported as an error and does not raise a halt.
        EXPECT_EQ(k->lHaltState, 0);
    }
}

} // namespace

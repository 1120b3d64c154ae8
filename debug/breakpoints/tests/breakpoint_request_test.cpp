#include "debug/breakpoints/breakpoint_request.h"

#include "debug/tests/support/breakpoint_thread.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <memory>
#include <string>

namespace {

using xq_test::breakpoint_thread;
using xq_test::model_comms;

class BreakpointRequestTest : public ::testing::Test {
protected:
    BreakpointRequestTest() : thread(comms, context) {}

    // The texts of the warnings logged so far.
    std::vector<std::string> Warnings() const {
        std::vector<std::string> texts;
        for (const auto& line : thread.warnings.lines) {
            EXPECT_EQ(line.first, 30);
            texts.push_back(line.second);
        }
        return texts;
    }

    boost::shared_ptr<model_comms> comms = boost::make_shared<model_comms>();
    TargetThreadContext context;
    breakpoint_thread thread;
};

TEST_F(BreakpointRequestTest, DefaultsFollowTheType) {
    const CBreakpointRequest code(1);
    EXPECT_FALSE(code.message_box);
    EXPECT_TRUE(code.thread_group);
    EXPECT_EQ(code.access_type, 3u);
    EXPECT_EQ(code.trigger, 1);
    const CBreakpointRequest watch(3, false);
    EXPECT_TRUE(watch.message_box);
    EXPECT_FALSE(watch.thread_group);
    EXPECT_EQ(FormatHex64(0), "0x00000000");
    EXPECT_EQ(FormatHex64(0x123456789ull), "0x123456789");
}

TEST_F(BreakpointRequestTest, ResolveEvaluatesTheTexts) {
    struct Case {
        const char* name;
        std::int32_t type;
        const char* location;
        const char* mask;
        bool ok;
        std::uint64_t address;
        const char* maskText;
        std::vector<std::string> warnings;
    };
    const std::string later = ".\n\nThe breakpoint has been disabled. Please reconfigure.";
    const Case cases[] = {
        {"literal", 1, "0x1000", "", true, 0x1000, "0x00000000", {}},
        {"computed", 1, "(0x800 + 0x100) * 2 - 0x200", "0xff", true, 0x1000, "0xff", {}},
        {"negative",
         1,
         "-1",
         "",
         false,
         0,
         "0x00000000",
         {"The requested breakpoint's location expression '-1' is invalid.\nMust be a "
          "non-negative integral value" +
          later}},
        {"location and mask invalid",
         1,
         "nothing",
         "bad mask",
         false,
         0,
         "bad mask",
         {"The requested breakpoint's location expression 'nothing' is invalid.\nUnknown symbol "
          "encountered" +
          later}},
        {"mask invalid",
         1,
         "16",
         "$none",
         false,
         16,
         "$none",
         {"The requested breakpoint at '16' has an invalid address mask expression "
          "'$none'.\nUnknown symbol encountered" +
          later}},
    };
    for (const Case& c : cases) {
        thread.warnings.lines.clear();
        CBreakpointRequest request(c.type);
        request.location_expression = c.location;
        request.location_mask = c.mask;
        EXPECT_EQ(request.Resolve(thread), c.ok) << c.name;
        EXPECT_EQ(request.invalid, !c.ok) << c.name;
        EXPECT_EQ(request.address.value, c.address) << c.name;
        EXPECT_EQ(request.address.kind, TargetAddress::kind_32) << c.name;
        EXPECT_EQ(request.location_mask, c.maskText) << c.name;
        EXPECT_EQ(Warnings(), c.warnings) << c.name;
    }
}

TEST_F(BreakpointRequestTest, UpperHalfAddressesOfAWideThreadResolve) {
    // A 64-bit thread's location text as a script's address gives it: the upper half of the
    // space (sign-extended 32-bit kernel addresses) is an address, not a negative number.
    xq_test::model_thread wide(comms, xq_test::model_thread::DefaultId(), ProcessorEntry(),
                               TargetAddress::kind_64);
    struct Case {
        const char* location;
        bool ok;
        std::uint64_t address;
    };
    const Case cases[] = {
        {"0xFFFFFFFF80001014", true, 0xFFFFFFFF80001014ull},
        {"0xffffffffbfc00000", true, 0xFFFFFFFFBFC00000ull},
        {"0x8000000000000000", true, 0x8000000000000000ull},
        {"18446744073709551615", true, ~0ull},
        {"0x7FFFFFFFFFFFFFFF", true, 0x7FFFFFFFFFFFFFFFull},
        {"0x80001014", true, 0x80001014u},
        {"-1", false, 0},
        // As in C, the negation of an unsigned long long is unsigned.
        {"-0x8000000000000000", true, 0x8000000000000000ull},
        {"-(long long)1", false, 0},
    };
    for (const Case& c : cases) {
        CBreakpointRequest request(1);
        request.location_expression = c.location;
        EXPECT_EQ(request.Resolve(wide), c.ok) << c.location;
        EXPECT_EQ(request.address.value, c.address) << c.location;
        EXPECT_EQ(request.address.kind, TargetAddress::kind_64) << c.location;
    }
}

TEST_F(BreakpointRequestTest, RangeIsStoredLowToHigh) {
    CBreakpointRequest request(1);
    request.is_range = true;
    request.location_expression = "0x2000";
    request.range_end_address = "0x1000";
    ASSERT_TRUE(request.Resolve(thread));
    EXPECT_EQ(request.address.value, 0x1000u);
    EXPECT_EQ(request.range_end.value, 0x2000u);
    EXPECT_EQ(request.location_text, "0x00002000");
}

TEST_F(BreakpointRequestTest, WatchRangeEndBelowTheStartIsRefused) {
    CBreakpointRequest request(4);
    request.location_expression = "0x1000";
    request.range_end_address = "0x3000";
    request.data_expression = "0x2000";
    EXPECT_FALSE(request.Resolve(thread));
    ASSERT_EQ(Warnings().size(), 1u);
    EXPECT_EQ(Warnings()[0],
              "The requested range breakpoint's start location '0x00003000' is after the end "
              "'0x2000' location.\n\nThe breakpoint has been disabled. Please reconfigure.");
    request.invalid = false;
    request.data_expression = "0x4000";
    EXPECT_TRUE(request.Resolve(thread));
    EXPECT_EQ(request.data_value, 0x4000u);
    EXPECT_EQ(request.data_value_text, "0x00004000");
}

TEST_F(BreakpointRequestTest, SourceLocationWithoutExpressionTakesFileAndLine) {
    CBreakpointRequest request(1);
    request.is_source = true;
    request.source_file = "a.c";
    request.source_line = 12;
    request.Resolve(thread);
    EXPECT_EQ(request.location_expression, "a.c:12");
    EXPECT_EQ(request.location_text, "a.c:12");
}

TEST_F(BreakpointRequestTest, DisabledRequestLogsNothingButEndsInvalid) {
    CBreakpointRequest request(1);
    request.enabled = false;
    request.location_expression = "-1";
    EXPECT_FALSE(request.Resolve(thread));
    EXPECT_TRUE(request.invalid);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(BreakpointRequestTest, ListEntryCopiesItsValues) {
    const BreakpointListEntry empty(3);
    EXPECT_TRUE(empty.owner.IsEmpty());
    EXPECT_EQ(empty.id, 0u);
    EXPECT_EQ(empty.request.type, 3);
    CBreakpointRequest request(2);
    request.location_expression = "main";
    const BreakpointListEntry entry(thread.id(), 7, request);
    EXPECT_EQ(entry.owner, thread.id());
    EXPECT_EQ(entry.id, 7u);
    EXPECT_EQ(entry.request.location_expression, "main");
}

} // namespace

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

TEST_F(BreakpointRequestTest, EveryFieldStartsAtItsDefault) {
    const CBreakpointRequest r(1);
    EXPECT_EQ(r.data_value, 0u);
    EXPECT_EQ(r.location_mask_value, 0u);
    EXPECT_EQ(r.data_mask_value, 0u);
    EXPECT_EQ(r.address, TargetAddress());
    EXPECT_EQ(r.range_end, TargetAddress());
    EXPECT_FALSE(r.is_range);
    EXPECT_FALSE(r.range_flag);
    EXPECT_EQ(r.reserved_word, 0u);
    EXPECT_TRUE(r.reserved_flag);
    EXPECT_EQ(r.complex_type, -1);
    EXPECT_EQ(r.primed_index, -1);
    EXPECT_EQ(r.tuple_id, 0u);
    EXPECT_TRUE(r.qualifier_owner.IsEmpty());
    EXPECT_EQ(r.complex_kind, 3);
    EXPECT_EQ(r.create_idx, -1);
    EXPECT_EQ(std::vector<int>({r.asid, r.tc, r.guest, r.vpe}), std::vector<int>(4, -1));
    EXPECT_EQ(r.location_expression_kind, 0);
    EXPECT_EQ(r.data_expression_kind, 0);
    EXPECT_EQ(r.access_size, 0u);
    EXPECT_EQ(r.access_type, 3u);
    for (const std::string* text :
         {&r.data_qualified_id, &r.primed_id, &r.location_expression, &r.range_end_address,
          &r.data_expression, &r.location_text, &r.data_value_text, &r.location_mask, &r.data_mask,
          &r.condition_expression, &r.log_expression, &r.script_file, &r.script_arguments,
          &r.source_file}) {
        EXPECT_TRUE(text->empty()) << *text;
    }
    EXPECT_FALSE(r.break_after_execution);
    EXPECT_FALSE(r.all_threads);
    EXPECT_EQ(r.origin, 1);
    EXPECT_EQ(r.mechanism, 0);
    EXPECT_EQ(r.creation_kind, 0);
    EXPECT_EQ(r.opcode_size, 0);
    EXPECT_TRUE(r.enabled);
    EXPECT_FALSE(r.invalid);
    EXPECT_EQ(r.breakpoint_condition, 0);
    EXPECT_EQ(r.condition_expression_kind, 0);
    EXPECT_FALSE(r.armed);
    EXPECT_EQ(r.count, 0);
    EXPECT_TRUE(r.halt_execution);
    EXPECT_FALSE(r.reserved_flag2);
    EXPECT_FALSE(r.single_shot);
    EXPECT_FALSE(r.single_shot_second);
    EXPECT_FALSE(r.trace_flag_a);
    EXPECT_TRUE(r.trace_flag_b);
    EXPECT_FALSE(r.trigger_callback);
    EXPECT_TRUE(r.trigger_start);
    EXPECT_EQ(r.reserved_word2, 0u);
    EXPECT_EQ(r.trigger_action, 0);
    EXPECT_EQ(r.trigger_type, 0);
    EXPECT_EQ(r.action_overlay_area, handles::NullOverlayAreaHandle());
    EXPECT_EQ(r.action_overlay, handles::NullOverlayHandle());
    EXPECT_EQ(r.reserved_word3, -1);
    EXPECT_FALSE(r.log);
    EXPECT_TRUE(r.log_second);
    EXPECT_FALSE(r.run_script);
    EXPECT_FALSE(r.prompt_for_script_arguments);
    EXPECT_FALSE(r.in_overlayed_area);
    EXPECT_FALSE(r.any_overlay);
    EXPECT_EQ(r.overlay_area, handles::NullOverlayAreaHandle());
    EXPECT_EQ(r.overlay, handles::NullOverlayHandle());
    EXPECT_FALSE(r.is_source);
    EXPECT_EQ(r.source_file_handle, handles::NullFileHandle());
    EXPECT_EQ(r.source_line, 0);
    EXPECT_TRUE(r.reserved_flag3);
    // message_box follows the type: only a Code breakpoint does without.
    for (std::int32_t type : {2, 3, 4, 6}) {
        EXPECT_TRUE(CBreakpointRequest(type).message_box) << type;
        EXPECT_EQ(CBreakpointRequest(type).type, type);
    }
}

TEST_F(BreakpointRequestTest, DerivedValuesAsTheScriptsSeeThem) {
    struct Case {
        std::int32_t type;
        bool isRange, rangeFlag;
        std::uint64_t mask;
        bool singleShot, singleShotSecond, log, logSecond, enabled, invalid;
        std::int32_t rangeType, singleShotCode, logCode;
        bool includeData, reportedEnabled;
    };
    const Case cases[] = {
        {1, false, false, 0, false, false, false, true, true, false, 0, 0, 0, false, true},
        {1, false, false, 0xff, false, true, false, false, true, true, 1, 0, 0, false, false},
        {1, true, false, 0, true, false, true, true, false, false, 2, 1, 1, false, false},
        {1, true, true, 0xff, true, true, true, false, false, true, 3, 2, 2, false, false},
        {3, false, false, 0, false, false, false, true, true, false, 0, 0, 0, true, true},
        {2, false, false, 0, false, false, false, true, true, false, 0, 0, 0, false, true},
        {4, false, false, 0, false, false, false, true, true, false, 0, 0, 0, false, true},
    };
    for (const Case& c : cases) {
        CBreakpointRequest r(c.type);
        r.is_range = c.isRange;
        r.range_flag = c.rangeFlag;
        r.location_mask_value = c.mask;
        r.single_shot = c.singleShot;
        r.single_shot_second = c.singleShotSecond;
        r.log = c.log;
        r.log_second = c.logSecond;
        r.enabled = c.enabled;
        r.invalid = c.invalid;
        const std::string name = std::to_string(c.type) + (c.isRange ? " range" : "") +
                                 (c.rangeFlag ? " outside" : "") + " mask " +
                                 std::to_string(c.mask);
        EXPECT_EQ(r.RangeType(), c.rangeType) << name;
        EXPECT_EQ(r.SingleShotCode(), c.singleShotCode) << name;
        EXPECT_EQ(r.LogCode(), c.logCode) << name;
        EXPECT_EQ(r.IncludesDataCondition(), c.includeData) << name;
        EXPECT_EQ(r.ReportedEnabled(), c.reportedEnabled) << name;
    }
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
    // The end (the data text) is compared with the resolved start address: a range given
    // high-to-low is refused, whatever the range-end text holds.
    struct Case {
        const char* location;
        const char* rangeEnd;
        const char* end;
        bool ok;
    };
    const Case cases[] = {
        {"0x3000", "", "0x2000", false},      {"0x3000", "0x1000", "0x2000", false},
        {"0x3000", "0x4000", "0x3fff", true}, {"0x1000", "0x3000", "0x2000", true},
        {"0x1000", "", "0x1000", true},       {"0x1000", "", "0x4000", true},
    };
    for (const Case& c : cases) {
        thread.warnings.lines.clear();
        CBreakpointRequest request(4);
        request.location_expression = c.location;
        request.range_end_address = c.rangeEnd;
        request.data_expression = c.end;
        EXPECT_EQ(request.Resolve(thread), c.ok) << c.location << " " << c.end;
        EXPECT_EQ(request.invalid, !c.ok) << c.location << " " << c.end;
        EXPECT_EQ(request.data_value_text, FormatHex64(request.data_value));
        if (c.ok) {
            EXPECT_TRUE(Warnings().empty()) << c.location << " " << c.end;
            continue;
        }
        EXPECT_EQ(Warnings(),
                  std::vector<std::string>{"The requested range breakpoint's start location '" +
                                           std::string(c.location) + "' is after the end '" +
                                           c.end +
                                           "' location.\n\nThe breakpoint has been disabled. "
                                           "Please reconfigure."})
            << c.location << " " << c.end;
    }
}

TEST_F(BreakpointRequestTest, WatchTextsReportTheirOwnWarnings) {
    // Only the first failure of the mask and data texts is reported; each marks the request
    // invalid. A type other than 3 and 4 writes the data texts back instead of evaluating them.
    const std::string later = ".\n\nThe breakpoint has been disabled. Please reconfigure.";
    struct Case {
        std::int32_t type;
        const char* mask;
        const char* data;
        const char* dataMask;
        std::vector<std::string> warnings;
        const char* dataText;
        const char* dataMaskText;
    };
    const Case cases[] = {
        {3,
         "",
         "$none",
         "",
         {"The requested breakpoint at '0x1000' has an invalid watch data "
          "expression '$none'.\nUnknown symbol encountered" +
          later},
         "$none",
         "0x00000000"},
        {4,
         "",
         "$none",
         "",
         {"The requested breakpoint at '0x1000' has an invalid range end "
          "expression '$none'.\nUnknown symbol encountered" +
          later},
         "$none",
         "0x00000000"},
        {3,
         "",
         "7",
         "-1",
         {"The requested breakpoint at '0x1000' has an invalid watch data mask "
          "expression '-1'.\nMust be a non-negative integral value" +
          later},
         "7",
         "-1"},
        {3,
         "$none",
         "$none",
         "-1",
         {"The requested breakpoint at '0x1000' has an invalid "
          "address mask expression '$none'.\nUnknown symbol "
          "encountered" +
          later},
         "$none",
         "-1"},
        {2, "", "$none", "-1", {}, "$none", "-1"},
        {1, "", "", "", {}, "0x00000000", "0x00000000"},
        {3, "0xff", "0x12345678", "0xffff", {}, "0x12345678", "0xffff"},
    };
    for (const Case& c : cases) {
        thread.warnings.lines.clear();
        CBreakpointRequest request(c.type);
        request.location_expression = "0x1000";
        request.location_mask = c.mask;
        request.data_expression = c.data;
        request.data_mask = c.dataMask;
        EXPECT_EQ(request.Resolve(thread), c.warnings.empty()) << c.type << " " << c.data;
        EXPECT_EQ(request.invalid, !c.warnings.empty()) << c.type << " " << c.data;
        EXPECT_EQ(Warnings(), c.warnings) << c.type << " " << c.data;
        EXPECT_EQ(request.data_expression, c.dataText) << c.type;
        EXPECT_EQ(request.data_mask, c.dataMaskText) << c.type;
    }
}

TEST_F(BreakpointRequestTest, RangeEndFailureIsReportedWithItsText) {
    CBreakpointRequest request(1);
    request.is_range = true;
    request.location_expression = "0x1000";
    request.range_end_address = "-2";
    request.location_mask = "$none";
    EXPECT_FALSE(request.Resolve(thread));
    // The failed end becomes 0, which the ascending order then puts first.
    EXPECT_EQ(request.address.value, 0u);
    EXPECT_EQ(request.range_end.value, 0x1000u);
    EXPECT_EQ(request.range_end.kind, TargetAddress::kind_32);
    // The mask's failure comes after the range end's and is not reported.
    EXPECT_EQ(Warnings(),
              std::vector<std::string>{
                  "The requested breakpoint's location expression '-2' is invalid.\nMust be a "
                  "non-negative integral value.\n\nThe breakpoint has been disabled. Please "
                  "reconfigure."});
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

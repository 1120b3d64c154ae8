// The breakpoint queries of the handler over the real XQ-sim serving the simulated MIPS board,
// with breakpoints made through the facade.

#include "debug/breakpoints/breakpoint_request.h"
#include "scripting/operations/run_control/tests/board_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using run_control_test::BoardHandlerTest;
using Scripting::Any;

// Each test begins with the board's program stopped and ends with the target's breakpoints
// cleared, so exact results such as the row count of the raw table depend only on what the test
// itself made.
class BreakpointQueryTest : public BoardHandlerTest {
protected:
    void SetUp() override {
        BoardHandlerTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it is
        // checked here before the handler is used.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(handler.Stop());
    }
    void TearDown() override {
        // The breakpoints go before the base tears the session down, because clearing them still
        // needs the facade and the thread. After a skip the thread is left alone.
        if (!IsSkipped()) {
            facade.threadView.ClearAllBreakpointsOnTarget(thread);
        }
        BoardHandlerTest::TearDown();
    }

    // A code breakpoint through the facade; its identifier text.
    std::string Break(std::uint32_t address, bool enabled = true) {
        CBreakpointRequest request(breakpoint_types::kCode);
        request.address = TargetAddress(address, TargetAddress::kind_32);
        request.enabled = enabled;
        std::string message;
        const BreakpointIdentifier made =
            facade.threadView.CreateBreakpoint(thread, request, message);
        // A refused request fails the test here with the facade's message, but the helper still
        // returns, so later checks in the test also run.
        EXPECT_FALSE(made.IsEmpty()) << message;
        return FormatBreakpointName(made);
    }

    static std::vector<std::string> Texts(const Any& list) { return list.ToStringVector(); }
};

TEST_P(BreakpointQueryTest, AffectedDataMarksTheCoveredAddresses) {
    const std::uint32_t tick = symbols.at("facade_tick");
    const std::string made = Break(tick + 4);
    const Any start = Any::FromUInt32(tick);
    // The end address is inclusive: tick to tick + 11 gives 12 one-byte entries, and the
    // breakpoint at tick + 4 falls into entry 4.
    const Any end = Any::FromUInt32(tick + 11);

    // The breakpoint layer marks the address a breakpoint is set at.
    std::vector<std::string> marks(12);
    marks[4] = "1";
    EXPECT_EQ(Texts(handler.GetBreakpointAffectedData(start, end, 1)), marks);
    marks[4] = made;
    // With both trailing flags set, the marked entry holds the breakpoint's identifier text
    // instead of "1".
    EXPECT_EQ(Texts(handler.GetBreakpointAffectedData(start, end, 1, true, true)), marks);
    // Watch breakpoints cover nothing here; start equal to end gives nothing.
    EXPECT_EQ(Texts(handler.GetBreakpointAffectedData(start, end, 2)),
              std::vector<std::string>(12));
    EXPECT_TRUE(Texts(handler.GetBreakpointAffectedData(start, start, 1)).empty());

    EXPECT_EQ(handler.IsBreakpointAtAddress(Any::FromUInt32(tick + 4), 1), made);
    // A kind or address that does not match gives an empty text, not an error. The neighbouring
    // address tick is not covered by the breakpoint at tick + 4.
    EXPECT_EQ(handler.IsBreakpointAtAddress(Any::FromUInt32(tick + 4), 2), "");
    EXPECT_EQ(handler.IsBreakpointAtAddress(Any::FromUInt32(tick), 1), "");

    const Any listed = handler.GetBreakpointAffectedDataForAddresses(
        Any(std::vector<std::uint32_t>{tick, tick + 4}), 9);
    // The answer has one inner list per address, in the order asked, so an address without a
    // breakpoint still takes a place as an empty list.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_TRUE(Texts(listed.get_element(0)).empty());
    EXPECT_EQ(Texts(listed.get_element(1)), std::vector<std::string>{made});
}

TEST_P(BreakpointQueryTest, ADisabledBreakpointIsFoundUnlessActiveOnesAreAskedFor) {
    const std::uint32_t tick = symbols.at("facade_tick");
    const std::string made = Break(tick, false);
    const Any at = Any::FromUInt32(tick);
    EXPECT_EQ(handler.IsBreakpointAtAddress(at, 1), made);
    // The third argument restricts the search to active breakpoints, which hides the disabled one
    // found by the call above.
    EXPECT_EQ(handler.IsBreakpointAtAddress(at, 1, true), "");
    // Only active breakpoints are marked unless asked otherwise.
    EXPECT_EQ(Texts(handler.GetBreakpointAffectedData(at, Any::FromUInt32(tick + 3), 1)),
              std::vector<std::string>(4));
}

TEST_P(BreakpointQueryTest, TheRawTableHasOneRowPerBreakpoint) {
    const std::uint32_t tick = symbols.at("facade_tick");
    const std::string enabled = Break(tick);
    const std::string disabled = Break(tick + 8, false);
    const Any table = handler.GetBreakpointsRaw();
    // Row 0 holds the column names, so two breakpoints give three rows. The header and the value
    // rows have the same width.
    ASSERT_EQ(table.size(), 3u);
    ASSERT_EQ(table.get_element(0).size(), 44u);
    std::vector<std::string> identifiers;
    for (std::uint32_t row = 1; row < 3; ++row) {
        const Any values = table.get_element(row);
        ASSERT_EQ(values.size(), 44u);
        identifiers.push_back(Any::ToString(values.get_element(1)));
        // The enabled flag tells which of the two breakpoints a row belongs to, and so which
        // address it must show.
        const bool isEnabled = Any::ToBool(values.get_element(3));
        EXPECT_EQ(Any::ToUInt64(values.get_element(2)), isEnabled ? tick : tick + 8);
        // The board has no hardware breakpoints, so both became software ones: create kind 5.
        EXPECT_EQ(values.get_element(4).ToInteger(), 5);
        for (std::uint32_t column = 37; column < 40; ++column) {
            EXPECT_EQ(values.get_element(column).size(), 0u) << column;
        }
    }
    // The rows must also come in the order in which the breakpoints were made.
    EXPECT_EQ(identifiers, (std::vector<std::string>{enabled, disabled}));
}

TEST_P(BreakpointQueryTest, TheRawTableReportsTheDerivedValues) {
    // range_type, single_shot, log, include_data_condition and enabled are worked out from the
    // request's flags; a range reads back as one (range_type 2).
    const std::uint32_t tick = symbols.at("facade_tick");
    CBreakpointRequest request(breakpoint_types::kCode);
    request.address = TargetAddress(tick, TargetAddress::kind_32);
    request.is_range = true;
    request.range_end = TargetAddress(tick + 8, TargetAddress::kind_32);
    request.single_shot = true;
    request.log = true;
    // The log column combines both flags: log set with log_second clear is expected to read back
    // as 2.
    request.log_second = false;
    request.log_expression = "\"x\"";
    std::string message;
    const BreakpointIdentifier made = facade.threadView.CreateBreakpoint(thread, request, message);
    ASSERT_FALSE(made.IsEmpty()) << message;
    const Any table = handler.GetBreakpointsRaw();
    ASSERT_EQ(table.size(), 2u);
    const std::vector<std::string> columns = table.get_element(0).ToStringVector();
    const Any values = table.get_element(1);
    // Finds a column by its name in the header row and takes the same position in the value row,
    // so these checks do not depend on the column order.
    const auto column = [&](const char* name) {
        const auto found = std::find(columns.begin(), columns.end(), name);
        EXPECT_NE(found, columns.end()) << name;
        return values.get_element(static_cast<std::uint32_t>(found - columns.begin()));
    };
    EXPECT_EQ(column("range_type").ToInteger(), 2);
    EXPECT_EQ(column("single_shot").ToInteger(), 1);
    EXPECT_EQ(column("log").ToInteger(), 2);
    EXPECT_FALSE(Any::ToBool(column("include_data_condition")));
    // The board's software breakpoints cannot have a range: the breakpoint is kept, wanted
    // enabled but invalid, and so reported not enabled.
    EXPECT_FALSE(Any::ToBool(column("enabled")));
    CBreakpointRequest kept;
    // The stored request keeps the wanted state apart from the outcome: enabled stays true while
    // invalid is set, and the table's enabled column above shows the two combined.
    ASSERT_TRUE(facade.threadView.GetBreakpointDetails(thread, FormatBreakpointName(made), kept));
    EXPECT_TRUE(kept.enabled);
    EXPECT_TRUE(kept.invalid);
}

// Each test runs twice, once per value of the byte order parameter.
INSTANTIATE_TEST_SUITE_P(ByteOrders, BreakpointQueryTest, ::testing::Values(true, false),
                         run_control_test::ByteOrderName);

} // namespace

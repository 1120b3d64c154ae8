// The result texts and checks of the MDI binding, and the capability names of a connection.

#include "simulators/mdi/mdi_lib.h"

#include "probe_server/server_exception.h"
#include "simulators/comms/tests/comms_test_support.h"
#include "simulators/mdi/mdi_connection.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(MdiResultTest, NamesCodesAndCallsTheRestUnknown) {
    EXPECT_EQ(simulator::mdi_result_name(0), "Success : Success");
    EXPECT_EQ(simulator::mdi_result_name(-27), "ErrUnsupported : Unsupported feature");
    EXPECT_EQ(simulator::mdi_result_name(-34), "ErrDeviceHandle : ");
    for (int unknown : {-11, -12, -49, 2}) {
        EXPECT_EQ(simulator::mdi_result_name(unknown), "Unknown error") << unknown;
    }
}

TEST(MdiResultTest, NegativeResultsRaiseByKind) {
    struct check_case {
        MDIInt32 result;
        std::uint32_t category;
        std::uint32_t code;
    };
    const check_case cases[] = {{-3, 2, 13},  {-4, 2, 13},  {-6, 2, 13},
                                {-1, 255, 6}, {-7, 255, 6}, {-11, 255, 6}};
    for (const auto& c : cases) {
        const auto failure =
            comms_test::failure_of([&] { simulator::mdi_result_check(c.result, "stop"); });
        EXPECT_EQ(failure.category, c.category) << c.result;
        EXPECT_EQ(failure.code, c.code) << c.result;
        EXPECT_EQ(failure.message, "Failed to stop, error = " + std::to_string(c.result) + " (" +
                                       simulator::mdi_result_name(c.result) + ")");
    }
    EXPECT_EQ(simulator::mdi_result_check(1, "find"), 1);
    comms_test::recording_logger logger;
    EXPECT_TRUE(simulator::mdi_result_warn(0, "read_list", logger));
    EXPECT_FALSE(simulator::mdi_result_warn(-1, "read_list", logger));
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_EQ(logger.lines[0].text,
              "Failed to read_list, error = -1 (ErrFailure : Unable to perform operation.)");
}

TEST(MdiConnectionTest, CapabilitiesAreNamedInBitOrder) {
    EXPECT_EQ(simulator::mdi_capability_text(0x112),
              "MDIConnect succeeded, capabilities are TargetGroups,Teams");
    EXPECT_EQ(simulator::mdi_capability_text(0), "MDIConnect succeeded, capabilities are ");
}

TEST(MdiLibTest, BindsSixtyTwoDistinctEntryPoints) {
    const std::set<std::string> names(simulator::mdi_entry_points.begin(),
                                      simulator::mdi_entry_points.end());
    EXPECT_EQ(names.size(), 62u);
}

} // namespace

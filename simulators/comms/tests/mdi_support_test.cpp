#include "simulators/comms/mdi_support.h"

#include "foundation/log/logger.h"
#include "probe_server/serve_loop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(MdiSupportTest, DeviceNamesEndInAKindAndANumber) {
    const struct {
        const char* name;
        bool matches;
        std::uint32_t number;
    } cases[] = {
        {"core0_vpe1", true, 1},  {"CORE_VPE12", true, 12}, {"x_vp0", true, 0},
        {"x_vc7", true, 7},       {"_vp3", true, 3},        {"x_vpe", false, 0},
        {"x_vpe1a", false, 0},    {"x_c7", false, 0},       {"x_vq1", false, 0},
        {"core_vpe1 ", false, 0}, {"", false, 0},           {"a_vpe1_vp22", true, 22},
    };
    for (const auto& c : cases) {
        std::uint32_t number = 99;
        EXPECT_EQ(simulator::is_mdi_device_name(c.name, &number), c.matches) << c.name;
        EXPECT_EQ(number, c.matches ? c.number : 99u) << c.name;
    }
}

TEST(MdiSupportTest, ElementsOutsideTheArrayGiveTheDefault) {
    std::uint32_t words[3] = {10, 11, 12};
    EXPECT_EQ(simulator::mdi_element(words, 3, 2, 7), 12u);
    EXPECT_EQ(simulator::mdi_element(words, 3, 3, 7), 7u);
    EXPECT_EQ(simulator::mdi_element(nullptr, 3, 0, 7), 7u);
    EXPECT_EQ(simulator::set_mdi_element(words, 3, 1, 5), 5u);
    EXPECT_EQ(words[1], 5u);
    EXPECT_EQ(simulator::set_mdi_element(words, 3, 3, 5), 3u);
    EXPECT_EQ(simulator::set_mdi_element(nullptr, 2, 0, 5), 2u);
}

TEST(MdiSupportTest, TheStandardOutputLoggerWritesLines) {
    zel::logger& logger = simulator::stdout_progress();
    EXPECT_EQ(&logger, &simulator::stdout_progress());
    EXPECT_EQ(logger.level(), 20);
    EXPECT_EQ(&logger.channel("x"), &logger);
    char name[] = "/tmp/xq-stdout-XXXXXX";
    const int file = mkstemp(name);
    ASSERT_GE(file, 0);
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(file, 1);
    logger.info("first");
    logger.log(10, "tag", "below the threshold");
    logger.error("second");
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(file);
    std::stringstream text;
    text << std::ifstream(name).rdbuf();
    unlink(name);
    EXPECT_EQ(text.str(), "first\nsecond\n");
    // The canceller never cancels.
    simulator::dummy_canceller().check(5);
    EXPECT_EQ(&simulator::dummy_canceller(), &simulator::dummy_canceller());
}

} // namespace

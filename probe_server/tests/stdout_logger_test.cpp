#include "probe_server/stdout_logger.h"

#include "foundation/log/server_log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Runs body with standard output going into a pipe and returns what it printed (a few lines,
// well within the pipe's buffer).
template <typename Body>
std::string printed_by(Body body) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::fflush(stdout);
    const int saved = fcntl(1, F_DUPFD_CLOEXEC, 3);
    dup2(fds[1], 1);
    close(fds[1]);
    body();
    std::fflush(stdout);
    dup2(saved, 1); // the pipe's last write end closes here
    close(saved);
    std::string out;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    return out;
}

class StdoutLoggerTest : public testing::Test {
protected:
    void SetUp() override { server_log_detail::reset_for_tests(); }
    void TearDown() override { server_log_detail::reset_for_tests(); }
};

TEST_F(StdoutLoggerTest, ThresholdFollowsTheServerLogLevel) {
    stdout_logger console;
    const std::pair<int, int> cases[] = {{4, 20}, {5, 10}, {0, 100}, {2, 40}};
    for (const auto& [server_level, threshold] : cases) {
        set_log_level(server_level);
        EXPECT_EQ(console.level(), threshold) << server_level;
    }
}

TEST_F(StdoutLoggerTest, PrintsPassingMessagesAsLines) {
    stdout_logger console;
    EXPECT_EQ(printed_by([&] {
                  console.info("information");
                  console.log(10, "tag", "debug is below the threshold");
                  console.error("failure");
              }),
              "information\nfailure\n");
    set_log_level(5);
    EXPECT_EQ(printed_by([&] { console.log(10, "tag", "debug"); }), "debug\n");
}

TEST_F(StdoutLoggerTest, ReachedThroughTheGlobalTee) {
    stdout_logger console;
    add_global_logger(console);
    const std::string out = printed_by([] { global_logger().warning("through the tee"); });
    remove_global_logger(console);
    EXPECT_EQ(out, "through the tee\n");
    EXPECT_EQ(printed_by([] { global_logger().warning("nobody"); }), "");
}

} // namespace

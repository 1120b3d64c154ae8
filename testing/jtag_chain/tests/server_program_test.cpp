/*
 * Tests the command-line side of a server program: port parsing, the two serving options, and the
 * wrapper that runs a parse step and then a serve step and turns an exception into an exit status
 * and a message on standard error. Each test makes its own inputs, so none depends on another.
 */
#include "testing/jtag_chain/server_program.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace xq_testing {
namespace {

TEST(ServerProgram, PortsAreDecimalOrHexadecimalUpTo65535) {
    EXPECT_EQ(parse_port("0"), 0u);
    EXPECT_EQ(parse_port("4444"), 4444u);
    EXPECT_EQ(parse_port("0x115c"), 4444u);
    EXPECT_EQ(parse_port("65535"), 65535u);
    // 65536 is one past the range and 99999999999 does not even fit 32 bits; signs, blanks and
    // trailing letters are refused rather than skipped.
    for (const char* bad : {"", "65536", "-1", "+1", " 1", "1 ", "port", "12ab", "99999999999"}) {
        EXPECT_THROW(parse_port(bad), std::invalid_argument) << '"' << bad << '"';
    }
    try {
        parse_port("65536");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("65536"), std::string::npos) << e.what();
    }
}

TEST(ServerProgram, TakesOnlyThePortAndAddressOptions) {
    serve_options options;
    EXPECT_EQ(options.port, 0u);
    EXPECT_EQ(options.address, "127.0.0.1");
    EXPECT_TRUE(parse_serve_option("--port", "2345", options));
    EXPECT_TRUE(parse_serve_option("--address", "0.0.0.0", options));
    EXPECT_FALSE(parse_serve_option("--tap", "irlen=4", options));
    EXPECT_FALSE(parse_serve_option("--bitbang-port", "1", options));
    EXPECT_EQ(options.port, 2345u);
    EXPECT_EQ(options.address, "0.0.0.0");
    // A refused port must leave the earlier value alone: 70000 throws and 2345 stays.
    EXPECT_THROW(parse_serve_option("--port", "70000", options), std::invalid_argument);
    EXPECT_EQ(options.port, 2345u);
}

TEST(ServerProgram, RunProgramReportsFailuresWithTheirStatus) {
    struct row {
        bool parse_fails;
        bool serve_fails;
        int status;
        const char* errors;
    };
    const row rows[] = {
        {false, false, 7, ""},
        {true, false, 2, "prog: bad option\nUSAGE\n"},
        {false, true, 1, "prog: cannot listen\n"},
    };
    for (const row& r : rows) {
        bool served = false;
        ::testing::internal::CaptureStderr();
        const int status = run_program(
            "prog", "USAGE\n",
            [&] {
                if (r.parse_fails) {
                    throw std::invalid_argument("bad option");
                }
            },
            [&] {
                // The flag proves the order of the two steps: after a parse failure the serve step
                // must not have run at all, which the last check of the loop compares.
                served = true;
                if (r.serve_fails) {
                    throw std::runtime_error("cannot listen");
                }
                return 7;
            });
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), r.errors);
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(served, !r.parse_fails);
    }
}

} // namespace
} // namespace xq_testing

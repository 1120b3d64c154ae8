#pragma once

// The server logs as the debug-access tests read them: a fixture that starts every test with
// empty logs at the debug level, and everything the info, error and verbose logs hold.

#include "foundation/log/server_log.h"
#include "probe_server/tests/support/diagnostic_log.h"

#include <gtest/gtest.h>

#include <string>

namespace access_test {

// Every line of the info, error and verbose logs written since the last reset.
inline std::string logged_text() {
    return log_test::diagnostic_log("XQ Info Log") + log_test::diagnostic_log("XQ Error Log") +
           log_test::diagnostic_log("XQ Verbose Log");
}

class logged_test : public ::testing::Test {
protected:
    void SetUp() override {
        server_log_detail::reset_for_tests();
        set_log_level(server_log_level::debug);
    }
    void TearDown() override { server_log_detail::reset_for_tests(); }
};

} // namespace access_test

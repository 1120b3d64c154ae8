#pragma once

// The server logs as the debug-access tests read them: a fixture that starts every test with
// empty logs at the debug level, and everything the info, error and verbose logs hold.

#include "foundation/log/server_log.h"
#include "probe_server/tests/support/diagnostic_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace access_test {

// Every line of the info, error and verbose logs written since the last reset.
inline std::string logged_text() {
    return log_test::diagnostic_log("XQ Info Log") + log_test::diagnostic_log("XQ Error Log") +
           log_test::diagnostic_log("XQ Verbose Log");
}

// Where the logs hold the text as logged by the source at the level with the unit (255: none)
// and no core; std::string::npos when they do not. The head of the line is built as the server
// log lays it out, so that level, unit and source are checked with the text.
inline std::size_t log_position(int unit, int level, const char* source, const std::string& text) {
    static const char* const tags[] = {"off ", "exc ", "err ", "warn", "info",
                                       "dbg ", "clam", "jtag", "mem "};
    char location[16];
    if (unit == 255) {
        std::snprintf(location, sizeof location, "    ");
    } else {
        std::snprintf(location, sizeof location, "s%d  ", unit);
    }
    char head[96];
    std::snprintf(head, sizeof head, ":%s:%s: %-25.25s : ", location, tags[level], source);
    return logged_text().find(head + text);
}

inline bool logged(int unit, int level, const char* source, const std::string& text) {
    return log_position(unit, level, source, text) != std::string::npos;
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

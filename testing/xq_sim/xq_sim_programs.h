// The programs the tests around XQ-sim run: XQ-sim built as the release tree builds it, the
// simulated MIPS board, the board's cross-compiled programs and the MIPS binutils. A test file is
// handed the paths it needs by the names of their macros (XQ_SIM_UNDER_TEST, XQ_MIPS_BOARD_PROGRAM,
// XQ_MIPS_BOARD_PROGRAMS, XQ_MIPS_NM, XQ_MIPS_OBJDUMP), looked up when the file's tests run (see
// xq_test_file_path); a path it is not handed is null.
#pragma once

#include "testing/test_main/test_file_paths.h"

#include <map>
#include <stdexcept>
#include <string>

namespace xq_sim_programs {
// Test files linked into one program, or compiled in one batch, are handed different paths: each
// file's tests look up their own when they run.
namespace {

inline const char* xq_sim_file() {
    return xq_test_file_path("XQ_SIM_UNDER_TEST");
}
inline const char* board_file() {
    return xq_test_file_path("XQ_MIPS_BOARD_PROGRAM");
}
inline const char* programs_folder() {
    return xq_test_file_path("XQ_MIPS_BOARD_PROGRAMS");
}
inline const char* nm_file() {
    return xq_test_file_path("XQ_MIPS_NM");
}
inline const char* objdump_file() {
    return xq_test_file_path("XQ_MIPS_OBJDUMP");
}

// Fails (throws std::logic_error, which fails the test in its set-up) when the tree hands some
// test file the path of the macro but not this one: the file's cases would otherwise skip unseen
// where the tree builds what they run against.
inline void expect_handed(const char* path, const char* macro) {
    if (path == nullptr && xq_test_path_known(macro)) {
        throw std::logic_error(std::string("the tree builds ") + macro +
                               " but this test file is not handed it");
    }
}

// Whether XQ-sim and the board are built here; tests skip without them, and fail where the tree
// builds them but the file is not handed them.
inline bool available() {
    expect_handed(xq_sim_file(), "XQ_SIM_UNDER_TEST");
    expect_handed(board_file(), "XQ_MIPS_BOARD_PROGRAM");
    return xq_sim_file() != nullptr && board_file() != nullptr;
}

// The configuration line for a chain simulated in software, whose cores settle at once after a
// reset: XQ-sim then waits only what the reset settings say, not a real core's settling time.
inline const char* const settled_chain = "settle-after-reset=false\n";

// The protocol client's options for the XQ-sim listening on `port` of the loopback address, the
// client owning it as `owner`. XQ-sim answers no UDP identify, so the client's one short look at
// the address finds nothing, as its default five looks of 200 ms would, only sooner. On a loaded
// machine XQ-sim may answer the connect request after the default six seconds: the connection
// waits as long as a command does.
inline std::map<std::string, std::string> loopback_client_options(const std::string& port,
                                                                  const std::string& owner) {
    return {{"tcp-port", port},
            {"fake-ownership", owner},
            {"command-timeout", "20000"},
            {"tcp-connect-timeout", "20000"},
            {"udp-identify-retries", "1"},
            {"udp-identify-timeout", "10"}};
}

} // namespace
} // namespace xq_sim_programs

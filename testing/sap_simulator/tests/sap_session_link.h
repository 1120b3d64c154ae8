// The two SAP links of the stand-in sessions: XQ-sim starts the stand-in ("exec", over shared
// memory), or reaches one running already over TCP through a comms kind.
#pragma once

#include "foundation/tests/support/peer_program.h"
#include "testing/test_main/test_file_paths.h"

#include <memory>
#include <string>
#include <vector>

namespace sap_session_link {

// XQ-sim and the stand-in, where the test file that runs is given them (null otherwise): not
// every test file is given them.
inline const char* xq_sim() {
    return xq_test_file_path("XQ_SIM_UNDER_TEST");
}
inline const char* simulator() {
    return xq_sim() == nullptr ? nullptr : xq_test_file_path("XQ_SAP_SIMULATOR");
}

struct link_case {
    const char* name;
    // nullptr: XQ-sim starts the stand-in; else the comms kind that reaches it over TCP.
    const char* tcp_kind;
};

inline const link_case link_cases[] = {{"exec", nullptr}, {"tcp", "simulator"}};

// The "sim" setting that reaches the stand-in (its path) given these options over the link;
// a stand-in started here for TCP is kept in `running`. Empty when it did not start.
inline std::string sim_setting(const link_case& link, const std::string& simulator,
                               const std::vector<std::string>& options,
                               std::unique_ptr<test_support::peer_program>& running) {
    if (link.tcp_kind == nullptr) {
        std::string sim = simulator;
        for (const std::string& o : options) {
            sim += " " + o;
        }
        return sim;
    }
    ipc::process::argument_list args{simulator, "--tcp=0"};
    args.insert(args.end(), options.begin(), options.end());
    running = std::make_unique<test_support::peer_program>(args, "", ipc::environment());
    const std::string port = running->wait_for("KVSIMINFO: listening on ");
    if (port.empty()) {
        return {};
    }
    return std::string(link.tcp_kind) + ":127.0.0.1:" + port;
}

} // namespace sap_session_link

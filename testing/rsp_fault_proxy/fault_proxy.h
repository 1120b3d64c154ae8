#pragma once

// The fault proxy (rsp_fault_proxy.cpp) for GoogleTest tests: started in front of a server
// ("127.0.0.1:PORT") with the faults given (the proxy's FAULT texts), its log in a scratch
// directory of the test; address() is what the client connects to. ask() sends a control command
// and gives the rest of the answer line after the marker; counts() the proxy's counts by name.
// The proxy ends with the object. A test file is handed the proxy's path by
// xq_use_rsp_fault_proxy (testing/rsp_fault_proxy/CMakeLists.txt).

#include "foundation/tests/support/peer_program.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/test_main/test_file_paths.h"

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace rsp_fault_proxy {

// The proxy's path as the build tree hands it to the test file that runs.
inline std::string proxy_program() {
    const char* path = xq_test_file_path("XQ_RSP_FAULT_PROXY");
    if (!path)
        throw std::runtime_error("this test file is not handed XQ_RSP_FAULT_PROXY "
                                 "(xq_use_rsp_fault_proxy)");
    return path;
}

class fault_proxy {
public:
    fault_proxy(const std::string& server, const std::vector<std::string>& faults,
                const std::string& program = proxy_program()) {
        ipc::process::argument_list arguments{program, "--server", server, "--log", log_path()};
        for (const std::string& f : faults)
            arguments.insert(arguments.end(), {"--fault", f});
        program_ = std::make_unique<test_support::peer_program>(arguments);
        port_ = std::stoi(program_->wait_for("ready "));
    }

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    std::string log_path() const { return scratch_.path() + "proxy.log"; }
    std::string log() const {
        std::ifstream in(log_path());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The answer line to a command.
    std::string ask(const std::string& command, const std::string& marker) {
        program_->send(command + "\n");
        return program_->wait_for(marker);
    }
    std::map<std::string, long> counts() {
        std::map<std::string, long> values;
        std::istringstream words(ask("counts", "counts "));
        std::string pair;
        while (words >> pair) {
            const std::size_t equals = pair.find('=');
            values[pair.substr(0, equals)] = std::stol(pair.substr(equals + 1));
        }
        return values;
    }

private:
    test_support::scratch_directory scratch_;
    std::unique_ptr<test_support::peer_program> program_;
    int port_ = 0;
};

} // namespace rsp_fault_proxy

/*
 * Starts the chain server as a child process and blocks until its output announces a port, so a
 * constructed object already holds the loopback address to connect to.
 */
#include "jtag/tests/support/chain_server_process.h"

#include <optional>
#include <stdexcept>

namespace jtag_test {

namespace {

ipc::process::argument_list command_line(const std::vector<std::string>& options) {
    // Checked first because the path is null when XQ_JTAG_CHAIN_SERVER was not defined at build
    // time, and it becomes the first argument below.
    if (chain_server_program() == nullptr) {
        throw std::runtime_error("built without the chain server");
    }
    ipc::process::argument_list arguments = {chain_server_program()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return arguments;
}

} // namespace

const char* chain_server_program() {
#ifdef XQ_JTAG_CHAIN_SERVER
    return XQ_JTAG_CHAIN_SERVER;
#else
    return nullptr;
#endif
}

chain_server_process::chain_server_process(const std::vector<std::string>& options)
    : program_(command_line(options)) {
    const std::optional<std::string> port = program_.try_wait_for("ready ");
    if (!port) {
        throw std::runtime_error("chain server did not start: \"" + program_.seen() + "\"");
    }
    address_ = "127.0.0.1:" + *port;
}

} // namespace jtag_test

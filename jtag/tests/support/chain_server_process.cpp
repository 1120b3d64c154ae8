#include "jtag/tests/support/chain_server_process.h"

#include <stdexcept>

namespace jtag_test {

const char* chain_server_program() {
#ifdef XQ_JTAG_CHAIN_SERVER
    return XQ_JTAG_CHAIN_SERVER;
#else
    return nullptr;
#endif
}

chain_server_process::chain_server_process(const std::vector<std::string>& options) {
    if (chain_server_program() == nullptr) {
        throw std::runtime_error("built without the chain server");
    }
    ipc::process::argument_list arguments = {chain_server_program()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    output_.set_timeout(20000000);
    process_ = std::make_unique<ipc::process>(
        ipc::process::start(arguments, "", ipc::environment(), &input_, &output_, nullptr, true));
    std::string line;
    char c = 0;
    while (output_.read(&c, 1, 1) && c != '\n') {
        line += c;
    }
    if (line.rfind("ready ", 0) != 0) {
        throw std::runtime_error("chain server did not start: \"" + line + "\"");
    }
    address_ = "127.0.0.1:" + line.substr(6);
}

chain_server_process::~chain_server_process() {
    process_->kill();
}

} // namespace jtag_test

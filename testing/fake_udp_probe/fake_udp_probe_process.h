#pragma once

// The fake UDP probe program as a child of a test: started with its command (the program, then
// its arguments), ready once it has printed "ready <port>". It ends when this object goes (its
// standard input closes).

#include "foundation/net/ip_address.h"
#include "foundation/os/pipe.h"
#include "foundation/os/process.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_testing {

class FakeUdpProbeProcess {
public:
    explicit FakeUdpProbeProcess(const ipc::process::argument_list& command)
        : process_(ipc::process::start(command, std::string(), ipc::environment(), &input_,
                                       &output_, nullptr, false)) {
        input_.close_other();
        output_.close_other();
        output_.set_timeout(20 * 1000 * 1000);
        const std::string ready = ReadLine();
        unsigned port = 0;
        if (std::sscanf(ready.c_str(), "ready %u", &port) != 1) {
            throw std::runtime_error("fake probe did not start: '" + ready + "'");
        }
        port_ = zel::sockets::port_number(static_cast<unsigned short>(port));
    }
    ~FakeUdpProbeProcess() {
        input_.close();
        process_.kill();
    }
    FakeUdpProbeProcess(const FakeUdpProbeProcess&) = delete;

    // The program on the loopback address at a port of the system's choice, with the arguments.
    static ipc::process::argument_list LoopbackCommand(const std::string& program,
                                                       const std::vector<std::string>& arguments) {
        ipc::process::argument_list command{program, "--address", "127.0.0.1", "--port", "0"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return command;
    }

    FakeUdpProbeProcess& operator=(const FakeUdpProbeProcess&) = delete;

    zel::sockets::port_number port() const { return port_; }
    int pid() { return process_.pid(); }

    // The next line the fake printed (it prints one per datagram and per control answer);
    // empty when none came.
    std::string ReadLine() {
        std::string line;
        char c = 0;
        while (output_.read_some(&c, 1) == 1) {
            if (c == '\n') {
                return line;
            }
            line += c;
        }
        return line;
    }

    // Sends one control line.
    void Tell(const std::string& line) {
        const std::string sent = line + "\n";
        input_.write(sent.data(), 1, sent.size());
    }

private:
    ipc::write_pipe input_;
    ipc::read_pipe output_;
    ipc::process process_;
    zel::sockets::port_number port_{0};
};

} // namespace xq_testing

#pragma once

// What the SAP tests share: a logger that several threads may write to, a transport that
// answers from a function and keeps every request, and the start of the stand-in simulator.

#include "foundation/log/logger.h"
#include "foundation/net/tcp.h"
#include "foundation/os/environment.h"
#include "foundation/os/pipe.h"
#include "foundation/os/process.h"
#include "simulators/sap/sap_packet.h"
#include "simulators/sap/target_transport.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sap_test {

struct logged {
    int level;
    std::string text;
};

class shared_logger : public zel::logger {
public:
    int level() const override { return 0; }

    std::vector<logged> lines() const {
        const std::lock_guard<std::mutex> guard(mutex_);
        return lines_;
    }
    bool has(int level, const std::string& text) const {
        for (const auto& l : lines()) {
            if (l.level == level && l.text == text) {
                return true;
            }
        }
        return false;
    }
    bool contains(const std::string& part) const {
        for (const auto& l : lines()) {
            if (l.text.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // The text of the first line that starts with the prefix, empty when none does.
    std::string starting(const std::string& prefix) const {
        for (const auto& l : lines()) {
            if (l.text.compare(0, prefix.size(), prefix) == 0) {
                return l.text;
            }
        }
        return std::string();
    }

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        const std::lock_guard<std::mutex> guard(mutex_);
        lines_.push_back({level, text});
    }

private:
    mutable std::mutex mutex_;
    std::vector<logged> lines_;
};

using packet = std::array<std::uint8_t, simulator::sap::max_packet_size>;

// Answers each request through the function, which rewrites the area in place.
class scripted_transport : public simulator::sap::target_transport {
public:
    using answer_function = std::function<void(std::uint8_t*)>;

    scripted_transport(zel::logger& logger, answer_function answer)
        : logger_(logger), answer_(std::move(answer)) {}

    std::uint8_t* request_buffer() override { return area_.data(); }
    std::uint8_t* reply_buffer() override { return area_.data(); }
    void transact() override {
        requests->push_back(area_);
        answer_(area_.data());
    }
    std::string statistics() override { return "scripted"; }
    recreate_function recreator() override {
        auto log = &logger_;
        auto answer = answer_;
        auto seen = requests;
        return [log, answer, seen] {
            auto t = std::make_unique<scripted_transport>(*log, answer);
            t->requests = seen;
            return t;
        };
    }
    zel::logger& utilities() override { return logger_; }

    // Shared with the transports the recreator makes.
    std::shared_ptr<std::vector<packet>> requests = std::make_shared<std::vector<packet>>();

private:
    zel::logger& logger_;
    answer_function answer_;
    packet area_{};
};

inline std::uint32_t word_at(const std::uint8_t* area, std::size_t offset) {
    return simulator::sap::get_word(area, offset);
}

// The stand-in simulator listening on a port of its own choice on 127.0.0.1.
struct tcp_simulator {
    explicit tcp_simulator(std::vector<std::string> options) {
        std::vector<std::string> arguments = {XQ_SAP_SIMULATOR, "--tcp=0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        process = std::make_unique<ipc::process>(ipc::process::start(
            arguments, "", ipc::environment(), nullptr, &output, nullptr, true));
        output.close_other();
        output.set_timeout(10000000);
        const std::string first = next_line();
        port = first.substr(first.rfind(' ') + 1);
        address = "127.0.0.1:" + port;
    }

    // The next line the simulator prints (it prints one when it has closed a connection).
    std::string next_line() {
        std::string text;
        char c;
        while (output.read(&c, 1, 1) && c != '\n') {
            text += c;
        }
        return text;
    }

    ipc::read_pipe output;
    std::unique_ptr<ipc::process> process;
    std::string port;
    std::string address;
};

// A port on which nothing listens (it was free a moment ago).
inline unsigned free_port() {
    zel::sockets::tcp::listener listener;
    return listener.local_port().get();
}

} // namespace sap_test

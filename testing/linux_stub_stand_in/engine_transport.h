#pragma once

// A transport that hands each request straight to a stub engine in this process: the engine's
// first reply is the answer; replies after it are dropped before the next request goes out, as
// the socket transport drops late datagrams.

#include "debug/osaware/os_stub_protocol.h"
#include "testing/linux_stub_stand_in/linux_stub_stand_in.h"

#include <algorithm>

namespace xq_test {

class engine_transport : public xq::debug::OSStubComms::Transport {
public:
    explicit engine_transport(linux_stub_engine& engine) : engine_(engine) {}

    bool Transact(const STPID&, const std::uint8_t* request, std::size_t length,
                  std::uint8_t* reply, std::size_t capacity, std::size_t& received) override {
        received = 0;
        ++exchanges;
        const auto answers = engine_.Answer(linux_stub_engine::Bytes(request, request + length));
        if (answers.empty()) {
            return false;
        }
        const linux_stub_engine::Bytes& answer = answers.front();
        received = std::min(answer.size(), capacity);
        std::copy_n(answer.begin(), received, reply);
        return true;
    }
    void ResetTimeout(const STPIDCore&) override {}
    bool HasTimedOut(const STPIDCore&) override { return false; }

    int exchanges = 0;

private:
    linux_stub_engine& engine_;
};

} // namespace xq_test

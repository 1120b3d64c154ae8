#include "protocol/client/tests/support/scripted_transport.h"

#include "protocol/errors/error.h"
#include "protocol/messages/framing.h"

namespace test_support {

namespace {

constexpr std::size_t header_size = 16;

} // namespace

scripted_transport::scripted_transport(zel::logger& logger, const Nail::OptionMap& options,
                                       const std::string& counter_name,
                                       const std::string& lock_directory)
    : Nail::DeviceTransport(logger, options, counter_name, lock_directory) {}

uint64_t scripted_transport::GetTimeout() {
    return Nail::GetCommandTimeout(Options());
}

void scripted_transport::SetTimeout(uint64_t microseconds) {
    Nail::SetCommandTimeout(MutableOptions(), microseconds);
}

std::vector<uint8_t> scripted_transport::reply_to(const std::vector<uint8_t>& request,
                                                  const std::vector<uint8_t>& payload,
                                                  uint8_t category, uint8_t code) {
    std::vector<uint8_t> reply(request.begin(), request.begin() + header_size);
    reply.insert(reply.end(), payload.begin(), payload.end());
    Nail::PutU16(reply.data(), static_cast<uint16_t>(reply.size()));
    reply[10] = category;
    reply[11] = code;
    return reply;
}

Nail::MessageBuffer scripted_transport::next_reply() {
    if (stream.empty()) {
        Nail::Error::Raise(0x20003, "no reply");
    }
    const std::vector<uint8_t> reply = stream.front();
    stream.pop_front();
    return Nail::MessageBuffer::CopyOf(reply.data(), reply.size());
}

Nail::MessageBuffer scripted_transport::Transact(Nail::IDevice&, Nail::CommandBase& command,
                                                 uint32_t& retries, zel::logger&, zel::progress&) {
    retries = 0;
    now_us += step_us;
    if (on_exchange) {
        on_exchange();
    }
    const Nail::MessageBuffer request = command.RequestBuffer();
    sent.emplace_back(request.data(), request.data() + request.size());
    const std::vector<uint8_t>& bytes = sent.back();
    const probe_action action = script.empty() ? probe_action::answer : script.front();
    if (!script.empty()) {
        script.pop_front();
    }
    const std::vector<uint8_t> data = payload ? payload(bytes) : std::vector<uint8_t>();
    switch (action) {
    case probe_action::answer:
        stream.push_back(reply_to(bytes, data));
        break;
    case probe_action::answer_twice:
        stream.push_back(reply_to(bytes, data));
        stream.push_back(reply_to(bytes, data));
        break;
    case probe_action::silent:
        break;
    case probe_action::busy:
        stream.push_back(reply_to(bytes, {}, 2, 8));
        break;
    case probe_action::wrong_command: {
        std::vector<uint8_t> other = reply_to(bytes, data);
        Nail::PutU16(other.data() + 2, static_cast<uint16_t>(Nail::GetU16(other.data() + 2) + 1));
        stream.push_back(other);
        break;
    }
    case probe_action::drop:
        stream.clear();
        Nail::Error::Raise(0x10003, "connection dropped");
    case probe_action::time_out:
        Nail::Error::Raise(0x20003, "timed out");
    }
    return next_reply();
}

Nail::MessageBuffer scripted_transport::AwaitReply(Nail::IDevice&, Nail::CommandBase&,
                                                   uint32_t& retries, zel::logger&,
                                                   zel::progress&) {
    retries = 0;
    now_us += step_us;
    ++await_calls;
    if (on_exchange) {
        on_exchange();
    }
    return next_reply();
}

} // namespace test_support

// The byte channels between the host and a program on a target core: one read and one write
// command in each dialect, and the transfers that split a caller's buffer into chunks.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/messages/tsl_command.h"
#include "protocol/messages/xq_command.h"

namespace xq {
struct read_channel {
    static constexpr uint8_t code = 40;
    static constexpr const char* name = "read_channel";
    static constexpr uint16_t request_fixed = 6;
    static constexpr int reply_fixed = 4;
    static constexpr int reply_required = 4;
};
struct write_channel {
    static constexpr uint8_t code = 41;
    static constexpr const char* name = "write_channel";
    static constexpr uint16_t request_fixed = 6;
    static constexpr int reply_fixed = 4;
    static constexpr int reply_required = 4;
};

std::string read_channel_request_text(const Nail::PrintOptions& options,
                                      const Nail::MessageView& request, int limit);
std::string read_channel_reply_text(const Nail::PrintOptions& options,
                                    const Nail::MessageView& reply,
                                    const Nail::MessageView& request, int limit);
std::string write_channel_request_text(const Nail::PrintOptions& options,
                                       const Nail::MessageView& request, int limit);
std::string write_channel_reply_text(const Nail::PrintOptions& options,
                                     const Nail::MessageView& reply,
                                     const Nail::MessageView& request, int limit);
} // namespace xq

namespace tsl {
struct read_channel {
    static constexpr uint16_t id = 45;
    static constexpr const char* name = "read_channel";
    static constexpr uint16_t request_fixed = 8;
    static constexpr int reply_fixed = 4;
    static constexpr int reply_required = 4;
    static constexpr bool tc_valid = false;
};
struct write_channel {
    static constexpr uint16_t id = 46;
    static constexpr const char* name = "write_channel";
    static constexpr uint16_t request_fixed = 8;
    static constexpr int reply_fixed = 4;
    static constexpr int reply_required = 4;
    static constexpr bool tc_valid = false;
};

std::string read_channel_request_text(const Nail::PrintOptions& options,
                                      const Nail::MessageView& request, int limit);
std::string read_channel_reply_text(const Nail::PrintOptions& options,
                                    const Nail::MessageView& reply,
                                    const Nail::MessageView& request, int limit);
std::string write_channel_request_text(const Nail::PrintOptions& options,
                                       const Nail::MessageView& request, int limit);
std::string write_channel_reply_text(const Nail::PrintOptions& options,
                                     const Nail::MessageView& reply,
                                     const Nail::MessageView& request, int limit);
} // namespace tsl

namespace Nail {

template <>
class Command<xq::read_channel> final : public XqCommand<xq::read_channel> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    void SetChannel(uint32_t channel) { RequestBytes()[10] = static_cast<uint8_t>(channel); }
    void SetCount(uint32_t count) { PutU32(RequestBytes() + 12, count); }
    uint32_t bytes_read_count() const;

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::read_channel_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return xq::read_channel_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<xq::write_channel> final : public XqCommand<xq::write_channel> {
public:
    Command(const TargetSelector& target, const ConstBuffer& data) : XqCommand(target, {data}) {}
    void SetChannel(uint32_t channel) { RequestBytes()[10] = static_cast<uint8_t>(channel); }
    void SetCount(uint32_t count) { PutU32(RequestBytes() + 12, count); }
    uint32_t bytes_written_count() const;

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::write_channel_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return xq::write_channel_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::read_channel> final : public TslCommand<tsl::read_channel> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetChannel(uint32_t channel) { PutU32(RequestBytes() + 16, channel & 0xFFu); }
    void SetCount(uint32_t count) { PutU32(RequestBytes() + 20, count); }
    uint32_t bytes_read_count() const;

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::read_channel_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::read_channel_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::write_channel> final : public TslCommand<tsl::write_channel> {
public:
    Command(const TargetSelector& target, const ConstBuffer& data) : TslCommand(target, {data}) {}
    void SetChannel(uint32_t channel) { PutU32(RequestBytes() + 16, channel & 0xFFu); }
    void SetCount(uint32_t count) { PutU32(RequestBytes() + 20, count); }
    uint32_t bytes_written_count() const;

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::write_channel_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::write_channel_reply_text(o, rp, rq, limit);
    }
};

// A time budget in microseconds: 0 none at all, all ones unlimited.
class TimeBudget {
public:
    static constexpr uint64_t kUnlimited = ~uint64_t(0);
    explicit TimeBudget(uint64_t microseconds);
    bool none() const { return microseconds_ == 0; }
    bool unlimited() const { return microseconds_ == kUnlimited; }
    bool expired() const;

private:
    uint64_t microseconds_;
    std::chrono::steady_clock::time_point deadline_;
};

// Moves `count` bytes through a channel one chunk per command. A chunk that moves fewer bytes
// than asked ends the transfer when the budget is none or spent; otherwise the rest is asked
// for again. `Device` gives Execute(CommandBase&), MaxReceivePayload() and
// MaxTransmitPayload().
// The bytes one chunk carries: the connection's payload limit less the fixed fields.
uint32_t ChannelChunk(int64_t payload_limit, uint32_t fixed);

// `moved`, when given, holds at every moment the bytes already moved (copied to the destination,
// or accepted by the probe), so that a caller whose transfer fails part-way, with the failing
// chunk's protocol error, still learns of the bytes that earlier chunks drained from the probe.
template <class Dialect, class Device>
uint32_t ReadChannel(Device& device, const TargetSelector& target, uint32_t channel, uint32_t count,
                     uint8_t* destination, uint64_t budget_us, uint32_t* moved = nullptr) {
    if (moved != nullptr) {
        *moved = 0;
    }
    const TimeBudget budget(budget_us);
    const uint32_t chunk = ChannelChunk(device.MaxReceivePayload(), 4);
    uint32_t total = 0;
    uint32_t remaining = count;
    while (remaining > 0) {
        const uint32_t asked = std::min(remaining, chunk);
        Command<Dialect> command(target);
        command.SetChannel(channel);
        command.SetCount(asked);
        device.Execute(command);
        const MessageBuffer data = command.Reply();
        // Never more than arrived, was asked for, or remains, whatever the count says.
        const uint32_t got = static_cast<uint32_t>(std::min<std::size_t>(
            std::min(command.bytes_read_count(), asked), static_cast<std::size_t>(data.size())));
        if (got != 0) {
            std::memcpy(destination, data.data(), got);
        }
        total += got;
        remaining -= got;
        destination += got;
        if (moved != nullptr) {
            *moved = total;
        }
        if (got != asked && (budget.none() || (!budget.unlimited() && budget.expired()))) {
            break;
        }
    }
    return total;
}

template <class Dialect, class Device>
uint32_t WriteChannel(Device& device, const TargetSelector& target, uint32_t channel,
                      uint32_t count, const uint8_t* source, uint64_t budget_us,
                      uint32_t* moved = nullptr) {
    if (moved != nullptr) {
        *moved = 0;
    }
    const TimeBudget budget(budget_us);
    constexpr uint32_t fixed = Dialect::request_fixed == 8 ? 8 : 6;
    const uint32_t chunk = ChannelChunk(device.MaxTransmitPayload(), fixed);
    uint32_t total = 0;
    uint32_t remaining = count;
    while (remaining > 0) {
        const uint32_t asked = std::min(remaining, chunk);
        Command<Dialect> command(target, ConstBuffer(source, asked));
        command.SetChannel(channel);
        command.SetCount(asked);
        device.Execute(command);
        const uint32_t got = std::min(command.bytes_written_count(), asked);
        total += got;
        remaining -= got;
        source += got;
        if (moved != nullptr) {
            *moved = total;
        }
        if (got != asked && (budget.none() || (!budget.unlimited() && budget.expired()))) {
            break;
        }
    }
    return total;
}

template <class Device>
uint32_t ReadChannelXQ(Device& device, const TargetSelector& target, uint32_t channel,
                       uint32_t count, uint8_t* destination, uint64_t budget_us,
                       uint32_t* moved = nullptr) {
    return ReadChannel<xq::read_channel>(device, target, channel, count, destination, budget_us,
                                         moved);
}
template <class Device>
uint32_t ReadChannelTamsel(Device& device, const TargetSelector& target, uint32_t channel,
                           uint32_t count, uint8_t* destination, uint64_t budget_us,
                           uint32_t* moved = nullptr) {
    return ReadChannel<tsl::read_channel>(device, target, channel, count, destination, budget_us,
                                          moved);
}
template <class Device>
uint32_t WriteChannelXQ(Device& device, const TargetSelector& target, uint32_t channel,
                        uint32_t count, const uint8_t* source, uint64_t budget_us,
                        uint32_t* moved = nullptr) {
    return WriteChannel<xq::write_channel>(device, target, channel, count, source, budget_us,
                                           moved);
}
template <class Device>
uint32_t WriteChannelTamsel(Device& device, const TargetSelector& target, uint32_t channel,
                            uint32_t count, const uint8_t* source, uint64_t budget_us,
                            uint32_t* moved = nullptr) {
    return WriteChannel<tsl::write_channel>(device, target, channel, count, source, budget_us,
                                            moved);
}

} // namespace Nail

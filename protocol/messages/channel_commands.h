// The byte channels between the host and a program on a target core: one read and one write
// command in each dialect, and the transfers that split a caller's buffer into chunks.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol/messages/tsl_command.h"
#include "protocol/messages/xq_command.h"

namespace xq {
Nail::RequestPrinter read_channel_request_text;
Nail::ReplyPrinter read_channel_reply_text;
struct read_channel : xq_tag<40, 6, 4, 4> {
    static constexpr const char* name = "read_channel";
    static constexpr auto request_text = &read_channel_request_text;
    static constexpr auto reply_text = &read_channel_reply_text;
};

Nail::RequestPrinter write_channel_request_text;
Nail::ReplyPrinter write_channel_reply_text;
struct write_channel : xq_tag<41, 6, 4, 4> {
    static constexpr const char* name = "write_channel";
    static constexpr auto request_text = &write_channel_request_text;
    static constexpr auto reply_text = &write_channel_reply_text;
};

} // namespace xq

namespace tsl {
Nail::RequestPrinter read_channel_request_text;
Nail::ReplyPrinter read_channel_reply_text;
struct read_channel : tsl_tag<45, 8, 4, 4> {
    static constexpr const char* name = "read_channel";
    static constexpr auto request_text = &read_channel_request_text;
    static constexpr auto reply_text = &read_channel_reply_text;
};

Nail::RequestPrinter write_channel_request_text;
Nail::ReplyPrinter write_channel_reply_text;
struct write_channel : tsl_tag<46, 8, 4, 4> {
    static constexpr const char* name = "write_channel";
    static constexpr auto request_text = &write_channel_request_text;
    static constexpr auto reply_text = &write_channel_reply_text;
};

} // namespace tsl

namespace Nail {

template <>
class Command<xq::read_channel> final : public XqCommand<xq::read_channel> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    void SetChannel(uint32_t channel) { RequestBytes()[10] = static_cast<uint8_t>(channel); }
    void SetCount(uint32_t count) { PutU32(RequestBytes() + 12, count); }
    uint32_t bytes_read_count() const { return HeldReply().u32(10); }
};

template <>
class Command<xq::write_channel> final : public XqCommand<xq::write_channel> {
public:
    Command(const TargetSelector& target, const ConstBuffer& data) : XqCommand(target, {data}) {}
    void SetChannel(uint32_t channel) { RequestBytes()[10] = static_cast<uint8_t>(channel); }
    void SetCount(uint32_t count) { PutU32(RequestBytes() + 12, count); }
    uint32_t bytes_written_count() const { return HeldReply().u32(10); }
};

template <>
class Command<tsl::read_channel> final : public TslCommand<tsl::read_channel> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetChannel(uint32_t channel) { PutU32(RequestBytes() + 16, channel & 0xFFu); }
    void SetCount(uint32_t count) { PutU32(RequestBytes() + 20, count); }
    uint32_t bytes_read_count() const { return HeldReply().u32(16); }
};

template <>
class Command<tsl::write_channel> final : public TslCommand<tsl::write_channel> {
public:
    Command(const TargetSelector& target, const ConstBuffer& data) : TslCommand(target, {data}) {}
    void SetChannel(uint32_t channel) { PutU32(RequestBytes() + 16, channel & 0xFFu); }
    void SetCount(uint32_t count) { PutU32(RequestBytes() + 20, count); }
    uint32_t bytes_written_count() const { return HeldReply().u32(16); }
};

// A time budget in microseconds: 0 none at all, all ones unlimited.
class TimeBudget {
public:
    static constexpr uint64_t kUnlimited = ~uint64_t(0);
    explicit TimeBudget(uint64_t microseconds);
    bool none() const { return microseconds_ == 0; }
    bool unlimited() const { return microseconds_ == kUnlimited; }
    bool expired() const;
    // No time left to ask again: none at all, or a limited budget that has expired.
    bool spent() const { return none() || (!unlimited() && expired()); }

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
// `move_chunk(asked)` moves at most `asked` bytes and returns how many it moved.
template <class MoveChunk>
uint32_t MoveInChunks(uint32_t count, uint32_t chunk, const TimeBudget& budget, uint32_t* moved,
                      MoveChunk move_chunk) {
    uint32_t total = 0;
    uint32_t remaining = count;
    while (remaining > 0) {
        const uint32_t asked = std::min(remaining, chunk);
        const uint32_t got = move_chunk(asked);
        total += got;
        remaining -= got;
        if (moved != nullptr) {
            *moved = total;
        }
        if (got != asked && budget.spent()) {
            break;
        }
    }
    return total;
}

template <class Dialect, class Device>
uint32_t ReadChannel(Device& device, const TargetSelector& target, uint32_t channel, uint32_t count,
                     uint8_t* destination, uint64_t budget_us, uint32_t* moved = nullptr) {
    if (moved != nullptr) {
        *moved = 0;
    }
    const TimeBudget budget(budget_us);
    const uint32_t chunk = ChannelChunk(device.MaxReceivePayload(), 4);
    return MoveInChunks(count, chunk, budget, moved, [&](uint32_t asked) {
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
        destination += got;
        return got;
    });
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
    return MoveInChunks(count, chunk, budget, moved, [&](uint32_t asked) {
        Command<Dialect> command(target, ConstBuffer(source, asked));
        command.SetChannel(channel);
        command.SetCount(asked);
        device.Execute(command);
        const uint32_t got = std::min(command.bytes_written_count(), asked);
        source += got;
        return got;
    });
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

// The xq commands that drive the probe's own trace capture: reading and writing the trace
// configuration, polling the capture, having a range of trace data streamed to a destination,
// and fetching one streamed packet again. None of them takes a target.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/messages/xq_command.h"

namespace xq {

struct read_trace_config {
    static constexpr uint8_t code = 64;
    static constexpr const char* name = "read_trace_config";
    static constexpr uint16_t request_fixed = 0;
    static constexpr int reply_fixed = 24;
    static constexpr int reply_required = 24;
};
struct write_trace_config {
    static constexpr uint8_t code = 65;
    static constexpr const char* name = "write_trace_config";
    static constexpr uint16_t request_fixed = 24;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
};
struct poll_xq_trace {
    static constexpr uint8_t code = 66;
    static constexpr const char* name = "poll_xq_trace";
    static constexpr uint16_t request_fixed = 0;
    static constexpr int reply_fixed = 8;
    static constexpr int reply_required = 8;
};
struct dump_xq_trace_data {
    static constexpr uint8_t code = 67;
    static constexpr const char* name = "dump_xq_trace_data";
    static constexpr uint16_t request_fixed = 12;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
};
struct get_xq_trace_packet {
    static constexpr uint8_t code = 68;
    static constexpr const char* name = "get_xq_trace_packet";
    static constexpr uint16_t request_fixed = 4;
    static constexpr int reply_fixed = 6;
    static constexpr int reply_required = 6;
};

// The trace configuration record, as the write request and the read reply carry it at message
// bytes 10 to 33, each field a big-endian u32. The probe gives the first five their meaning;
// udp_packet_size is the number of trace data bytes in each packet of a UDP dump.
struct trace_config {
    uint32_t status = 0;
    uint32_t source_location = 0;
    uint32_t destination_location = 0;
    uint32_t trace_mode = 0;
    uint32_t wrap_buffer = 0;
    uint32_t udp_packet_size = 0;
};

std::string read_trace_config_reply_text(const Nail::PrintOptions& options,
                                         const Nail::MessageView& reply,
                                         const Nail::MessageView& request, int limit);
std::string write_trace_config_request_text(const Nail::PrintOptions& options,
                                            const Nail::MessageView& request, int limit);
std::string poll_xq_trace_reply_text(const Nail::PrintOptions& options,
                                     const Nail::MessageView& reply,
                                     const Nail::MessageView& request, int limit);
std::string dump_xq_trace_data_request_text(const Nail::PrintOptions& options,
                                            const Nail::MessageView& request, int limit);
std::string get_xq_trace_packet_request_text(const Nail::PrintOptions& options,
                                             const Nail::MessageView& request, int limit);
std::string get_xq_trace_packet_reply_text(const Nail::PrintOptions& options,
                                           const Nail::MessageView& reply,
                                           const Nail::MessageView& request, int limit);

} // namespace xq

namespace Nail {

template <>
class Command<xq::read_trace_config> final : public XqCommand<xq::read_trace_config> {
public:
    Command() = default;
    xq::trace_config config() const;

protected:
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return xq::read_trace_config_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<xq::write_trace_config> final : public XqCommand<xq::write_trace_config> {
public:
    Command() = default;
    void SetConfig(const xq::trace_config& config);

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::write_trace_config_request_text(o, rq, limit);
    }
};

template <>
class Command<xq::poll_xq_trace> final : public XqCommand<xq::poll_xq_trace> {
public:
    Command() = default;
    uint32_t xq_trace_state() const { return ReplyField(10); }
    uint32_t trace_data_size() const { return ReplyField(14); }

protected:
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return xq::poll_xq_trace_reply_text(o, rp, rq, limit);
    }

private:
    uint32_t ReplyField(std::size_t offset) const {
        ReplyMessage();
        return ReplyView().u32(offset);
    }
};

// Usually sent without waiting for a reply (expects_reply false): the probe answers by sending
// the data to the destination.
template <>
class Command<xq::dump_xq_trace_data> final : public XqCommand<xq::dump_xq_trace_data> {
public:
    Command() = default;
    // Where the probe sends the data; a UDP collection puts its receiving port here.
    void SetDestinationForData(uint32_t destination) { PutU32(RequestBytes() + 10, destination); }
    void SetStartAddress(uint32_t address) { PutU32(RequestBytes() + 14, address); }
    void SetTransferSize(uint32_t size) { PutU32(RequestBytes() + 18, size); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::dump_xq_trace_data_request_text(o, rq, limit);
    }
};

template <>
class Command<xq::get_xq_trace_packet> final : public XqCommand<xq::get_xq_trace_packet> {
public:
    Command() = default;
    // The packet wanted, counted from 0.
    void SetTraceSequenceNumber(uint32_t number) { PutU32(RequestBytes() + 10, number); }
    // The number of the packet the reply carries; comparing it with the one asked for is the
    // caller's task. The packet data is Reply().
    uint32_t trace_sequence_number() const {
        ReplyMessage();
        return ReplyView().u32(12);
    }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::get_xq_trace_packet_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return xq::get_xq_trace_packet_reply_text(o, rp, rq, limit);
    }
};

} // namespace Nail

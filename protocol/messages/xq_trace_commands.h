// The xq commands that drive the probe's own trace capture: reading and writing the trace
// configuration, polling the capture, having a range of trace data streamed to a destination,
// and fetching one streamed packet again. None of them takes a target.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/messages/xq_command.h"

namespace xq {

Nail::ReplyPrinter read_trace_config_reply_text;
struct read_trace_config : xq_tag<64, 0, 24, 24> {
    static constexpr const char* name = "read_trace_config";
    static constexpr auto reply_text = &read_trace_config_reply_text;
};

Nail::RequestPrinter write_trace_config_request_text;
struct write_trace_config : xq_tag<65, 24, 0, 0> {
    static constexpr const char* name = "write_trace_config";
    static constexpr auto request_text = &write_trace_config_request_text;
};

Nail::ReplyPrinter poll_xq_trace_reply_text;
struct poll_xq_trace : xq_tag<66, 0, 8, 8> {
    static constexpr const char* name = "poll_xq_trace";
    static constexpr auto reply_text = &poll_xq_trace_reply_text;
};

Nail::RequestPrinter dump_xq_trace_data_request_text;
struct dump_xq_trace_data : xq_tag<67, 12, 0, 0> {
    static constexpr const char* name = "dump_xq_trace_data";
    static constexpr auto request_text = &dump_xq_trace_data_request_text;
};

Nail::RequestPrinter get_xq_trace_packet_request_text;
Nail::ReplyPrinter get_xq_trace_packet_reply_text;
struct get_xq_trace_packet : xq_tag<68, 4, 6, 6> {
    static constexpr const char* name = "get_xq_trace_packet";
    static constexpr auto request_text = &get_xq_trace_packet_request_text;
    static constexpr auto reply_text = &get_xq_trace_packet_reply_text;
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

} // namespace xq

namespace Nail {

template <>
class Command<xq::read_trace_config> final : public XqCommand<xq::read_trace_config> {
public:
    Command() = default;
    xq::trace_config config() const;
};

template <>
class Command<xq::write_trace_config> final : public XqCommand<xq::write_trace_config> {
public:
    Command() = default;
    void SetConfig(const xq::trace_config& config);
};

template <>
class Command<xq::poll_xq_trace> final : public XqCommand<xq::poll_xq_trace> {
public:
    Command() = default;
    uint32_t xq_trace_state() const { return ReplyField(10); }
    uint32_t trace_data_size() const { return ReplyField(14); }

private:
    uint32_t ReplyField(std::size_t offset) const { return HeldReply().u32(offset); }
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
};

template <>
class Command<xq::get_xq_trace_packet> final : public XqCommand<xq::get_xq_trace_packet> {
public:
    Command() = default;
    // The packet wanted, counted from 0.
    void SetTraceSequenceNumber(uint32_t number) { PutU32(RequestBytes() + 10, number); }
    // The number of the packet the reply carries; comparing it with the one asked for is the
    // caller's task. The packet data is Reply().
    uint32_t trace_sequence_number() const { return HeldReply().u32(12); }
};

} // namespace Nail

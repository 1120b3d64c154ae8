// The xq commands that reprogram the probe's firmware (flash_start, flash_data, flash_end), read
// and write its target description data (probe_tdd, load_tdd) and drive the JTAG scan chain
// (jtag_scan, which also serves for a TAP reset), and the word buffer that turns 32-bit words
// into request data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/messages/xq_command.h"

namespace xq {

Nail::RequestPrinter flash_start_request_text;
struct flash_start : xq_tag<7, 4, 0, 0> {
    static constexpr const char* name = "flash_start";
    static constexpr auto request_text = &flash_start_request_text;
};

Nail::RequestPrinter flash_data_request_text;
struct flash_data : xq_tag<8, 4, 0, 0> {
    static constexpr const char* name = "flash_data";
    static constexpr auto request_text = &flash_data_request_text;
};

struct flash_end : xq_tag<9, 0, 0, 0> {
    static constexpr const char* name = "flash_end";
};

Nail::RequestPrinter jtag_scan_request_text;
Nail::ReplyPrinter jtag_scan_reply_text;
struct jtag_scan : xq_tag<61, 3, 1, 1> {
    static constexpr const char* name = "jtag_scan";
    static constexpr auto request_text = &jtag_scan_request_text;
    static constexpr auto reply_text = &jtag_scan_reply_text;
};

Nail::ReplyPrinter probe_tdd_reply_text;
struct probe_tdd : xq_tag<62, 0, 2, 2> {
    static constexpr const char* name = "probe_tdd";
    static constexpr auto reply_text = &probe_tdd_reply_text;
};

Nail::RequestPrinter load_tdd_request_text;
struct load_tdd : xq_tag<63, 2, 0, 0> {
    static constexpr const char* name = "load_tdd";
    static constexpr auto request_text = &load_tdd_request_text;
};

// The type byte of a jtag_scan request.
enum jtag_scan_type : uint8_t {
    dr_scan = 0,
    ir_scan = 1,
    tap_reset = 2,
};

// The name of a scan type, or the unknown-value text with the value as two hex digits.
std::string jtag_scan_type_text(uint32_t type);

} // namespace xq

namespace Nail {

// 32-bit words as request data for a command constructor.
using WordBuffer = WordElementBuffer<uint32_t>;

// The words as request data: the caller's own storage when the order they are held in is the
// order wanted on the wire, else a byte-swapped copy. An empty sequence gives an empty block.
inline WordBuffer MakeWordBuffer(const std::vector<uint32_t>& words, int held_order,
                                 int wire_order) {
    return WordBuffer::Make(words, held_order, wire_order);
}

template <>
class Command<xq::flash_start> final : public XqCommand<xq::flash_start> {
public:
    Command() = default;
    void SetImageSize(uint32_t size) { PutU32(RequestBytes() + 10, size); }
};

template <>
class Command<xq::flash_data> final : public XqCommand<xq::flash_data> {
public:
    Command(const TargetSelector& target, const ConstBuffer& data) : XqCommand(target, {data}) {}
    void SetChunkSize(uint32_t size) { PutU32(RequestBytes() + 10, size); }
};

template <>
class Command<xq::flash_end> final : public XqCommand<xq::flash_end> {
public:
    Command() = default;
};

template <>
class Command<xq::jtag_scan> final : public XqCommand<xq::jtag_scan> {
public:
    Command(const TargetSelector& target, const ConstBuffer& data) : XqCommand(target, {data}) {}
    void SetType(uint8_t type) { RequestBytes()[11] = type; }
    // The number of bits to shift, 0 to 255.
    void SetLength(uint8_t bits) { RequestBytes()[12] = bits; }
};

template <>
class Command<xq::probe_tdd> final : public XqCommand<xq::probe_tdd> {
public:
    Command() = default;
    // The reply data as whole 32-bit words, bytes taken as they lie (a trailing partial word is
    // dropped), so that load_tdd can send them back unchanged.
    std::vector<uint32_t> Words() const;
};

template <>
class Command<xq::load_tdd> final : public XqCommand<xq::load_tdd> {
public:
    Command(const TargetSelector& target, const ConstBuffer& data) : XqCommand(target, {data}) {}
};

} // namespace Nail

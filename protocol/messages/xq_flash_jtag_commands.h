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

struct flash_start {
    static constexpr uint8_t code = 7;
    static constexpr const char* name = "flash_start";
    static constexpr uint16_t request_fixed = 4;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
};
struct flash_data {
    static constexpr uint8_t code = 8;
    static constexpr const char* name = "flash_data";
    static constexpr uint16_t request_fixed = 4;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
};
struct flash_end {
    static constexpr uint8_t code = 9;
    static constexpr const char* name = "flash_end";
    static constexpr uint16_t request_fixed = 0;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
};
struct jtag_scan {
    static constexpr uint8_t code = 61;
    static constexpr const char* name = "jtag_scan";
    static constexpr uint16_t request_fixed = 3;
    static constexpr int reply_fixed = 1;
    static constexpr int reply_required = 1;
};
struct probe_tdd {
    static constexpr uint8_t code = 62;
    static constexpr const char* name = "probe_tdd";
    static constexpr uint16_t request_fixed = 0;
    static constexpr int reply_fixed = 2;
    static constexpr int reply_required = 2;
};
struct load_tdd {
    static constexpr uint8_t code = 63;
    static constexpr const char* name = "load_tdd";
    static constexpr uint16_t request_fixed = 2;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
};

// The type byte of a jtag_scan request.
enum jtag_scan_type : uint8_t {
    dr_scan = 0,
    ir_scan = 1,
    tap_reset = 2,
};

// The name of a scan type, or the unknown-value text with the value as two hex digits.
std::string jtag_scan_type_text(uint32_t type);

std::string flash_start_request_text(const Nail::PrintOptions& options,
                                     const Nail::MessageView& request, int limit);
std::string flash_data_request_text(const Nail::PrintOptions& options,
                                    const Nail::MessageView& request, int limit);
std::string jtag_scan_request_text(const Nail::PrintOptions& options,
                                   const Nail::MessageView& request, int limit);
std::string jtag_scan_reply_text(const Nail::PrintOptions& options, const Nail::MessageView& reply,
                                 const Nail::MessageView& request, int limit);
std::string probe_tdd_reply_text(const Nail::PrintOptions& options, const Nail::MessageView& reply,
                                 const Nail::MessageView& request, int limit);
std::string load_tdd_request_text(const Nail::PrintOptions& options,
                                  const Nail::MessageView& request, int limit);

} // namespace xq

namespace Nail {

// 32-bit words as request data for a command constructor. When the words had to be byte-swapped
// the buffer holds the swapped copy itself; otherwise it points at the caller's words, which
// must stay alive until the command is built. A temporary cannot be turned into a ConstBuffer,
// so the block never outlives the copy it points at.
class WordBuffer {
public:
    WordBuffer() = default;

    const uint8_t* data() const { return block_.data; }
    std::size_t size() const { return block_.size; }
    // True when the buffer holds a swapped copy rather than pointing at the caller's words.
    bool owns_copy() const { return owner_ != nullptr; }

    operator ConstBuffer() const& { return block_; }
    operator ConstBuffer() const&& = delete;

private:
    friend WordBuffer MakeWordBuffer(const std::vector<uint32_t>& words, int held_order,
                                     int wire_order);

    ConstBuffer block_;
    std::shared_ptr<const std::vector<uint32_t>> owner_;
};

// The words as request data: the caller's own storage when the order they are held in is the
// order wanted on the wire, else a byte-swapped copy. An empty sequence gives an empty block.
WordBuffer MakeWordBuffer(const std::vector<uint32_t>& words, int held_order, int wire_order);

template <>
class Command<xq::flash_start> final : public XqCommand<xq::flash_start> {
public:
    Command() = default;
    void SetImageSize(uint32_t size) { PutU32(RequestBytes() + 10, size); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::flash_start_request_text(o, rq, limit);
    }
};

template <>
class Command<xq::flash_data> final : public XqCommand<xq::flash_data> {
public:
    Command(const TargetSelector& target, const ConstBuffer& data) : XqCommand(target, {data}) {}
    void SetChunkSize(uint32_t size) { PutU32(RequestBytes() + 10, size); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::flash_data_request_text(o, rq, limit);
    }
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

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::jtag_scan_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return xq::jtag_scan_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<xq::probe_tdd> final : public XqCommand<xq::probe_tdd> {
public:
    Command() = default;
    // The reply data as whole 32-bit words, bytes taken as they lie (a trailing partial word is
    // dropped), so that load_tdd can send them back unchanged.
    std::vector<uint32_t> Words() const;

protected:
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return xq::probe_tdd_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<xq::load_tdd> final : public XqCommand<xq::load_tdd> {
public:
    Command(const TargetSelector& target, const ConstBuffer& data) : XqCommand(target, {data}) {}

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::load_tdd_request_text(o, rq, limit);
    }
};

} // namespace Nail

// The xq commands that reach a core's registers, its TLB and its thread contexts:
// write_registers, read_registers, get_tcs, set_active_tc, read_tlb, write_tlb and bind_tc, with
// the helpers that prepare their data.
//
// Register entries travel as two little-endian words each (index, size). Register values follow
// one another in entry order: a value of 1 or 2 bytes fills a 4-byte word, zero-extended; a
// value of 4, 8 or 16 bytes takes its own size; each in the target's register byte order.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "protocol/messages/register_entry.h"
#include "protocol/messages/xq_command.h"

namespace xq {

struct write_registers {
    static constexpr uint8_t code = 73;
    static constexpr const char* name = "write_registers";
    static constexpr uint16_t request_fixed = 6;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
};
struct read_registers {
    static constexpr uint8_t code = 74;
    static constexpr const char* name = "read_registers";
    static constexpr uint16_t request_fixed = 6;
    static constexpr int reply_fixed = 2;
    static constexpr int reply_required = 2;
};
struct get_tcs {
    static constexpr uint8_t code = 80;
    static constexpr const char* name = "get_tcs";
    static constexpr uint16_t request_fixed = 0;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
};
struct set_active_tc {
    static constexpr uint8_t code = 81;
    static constexpr const char* name = "set_active_tc";
    static constexpr uint16_t request_fixed = 1;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
};
struct read_tlb {
    static constexpr uint8_t code = 82;
    static constexpr const char* name = "read_tlb";
    static constexpr uint16_t request_fixed = 6;
    static constexpr int reply_fixed = 18;
    static constexpr int reply_required = 18;
};
struct write_tlb {
    static constexpr uint8_t code = 83;
    static constexpr const char* name = "write_tlb";
    static constexpr uint16_t request_fixed = 22;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
};
struct bind_tc {
    static constexpr uint8_t code = 84;
    static constexpr const char* name = "bind_tc";
    static constexpr uint16_t request_fixed = 10;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
};

// The TC index of set_active_tc that selects no thread context.
constexpr uint8_t no_active_tc = 255;

// The reply-size check of read_tlb: 0x90003 for an empty payload, 0x100003 for one shorter than
// 18 bytes.
void CheckReplyPayload18(int payload_size);

std::string write_registers_request_text(const Nail::PrintOptions& options,
                                         const Nail::MessageView& request, int limit);
std::string read_registers_request_text(const Nail::PrintOptions& options,
                                        const Nail::MessageView& request, int limit);
std::string read_registers_reply_text(const Nail::PrintOptions& options,
                                      const Nail::MessageView& reply,
                                      const Nail::MessageView& request, int limit);
std::string get_tcs_reply_text(const Nail::PrintOptions& options, const Nail::MessageView& reply,
                               const Nail::MessageView& request, int limit);
std::string set_active_tc_request_text(const Nail::PrintOptions& options,
                                       const Nail::MessageView& request, int limit);
std::string read_tlb_request_text(const Nail::PrintOptions& options,
                                  const Nail::MessageView& request, int limit);
std::string read_tlb_reply_text(const Nail::PrintOptions& options, const Nail::MessageView& reply,
                                const Nail::MessageView& request, int limit);
std::string write_tlb_request_text(const Nail::PrintOptions& options,
                                   const Nail::MessageView& request, int limit);
std::string bind_tc_request_text(const Nail::PrintOptions& options,
                                 const Nail::MessageView& request, int limit);

} // namespace xq

namespace Nail {

// Register entries as request data for a command constructor. When the entries had to be
// byte-swapped the buffer holds the swapped copy itself; otherwise it points at the caller's
// vector, which must stay alive, unchanged in size, until the command is built. A temporary
// cannot be turned into a ConstBuffer, so the block never outlives the copy it points at.
class RegisterEntryBuffer {
public:
    RegisterEntryBuffer() = default;

    const uint8_t* data() const { return block_.data; }
    std::size_t size() const { return block_.size; }
    // True when the buffer holds a swapped copy rather than pointing at the caller's entries.
    bool owns_copy() const { return owner_ != nullptr; }

    operator ConstBuffer() const& { return block_; }
    operator ConstBuffer() const&& = delete;

private:
    friend RegisterEntryBuffer MakeRegisterEntryBuffer(const std::vector<xq::register_entry>&, int,
                                                       int);

    ConstBuffer block_;
    std::shared_ptr<const std::vector<xq::register_entry>> owner_;
};

// The entries as request data: the caller's own storage when the two byte orders are equal,
// else a copy with both words of every entry byte-swapped. An empty vector gives an empty block.
RegisterEntryBuffer MakeRegisterEntryBuffer(const std::vector<xq::register_entry>& entries,
                                            int held_order, int wire_order);

// A copy of the first min(limit, size) bytes of a block.
std::vector<uint8_t> CopyBufferBytes(const MessageBuffer& block,
                                     uint32_t limit = std::numeric_limits<uint32_t>::max());
std::vector<uint8_t> CopyBufferBytes(const ConstBuffer& block,
                                     uint32_t limit = std::numeric_limits<uint32_t>::max());

// What the register commands share: the register count and the header flags.
template <class Tag>
class XqRegisterListCommand : public XqCommand<Tag> {
public:
    // Header byte 1; the sender sets bit 0.
    void SetHeaderFlags(uint8_t flags) { this->RequestBytes()[1] = flags; }
    void SetNumRegisters(uint32_t count) { PutU32(this->RequestBytes() + 12, count); }

protected:
    using XqCommand<Tag>::XqCommand;
};

template <>
class Command<xq::write_registers> final : public XqRegisterListCommand<xq::write_registers> {
public:
    // Entries and values are copied in one after the other; together more than the message can
    // carry they are refused before anything is built.
    Command(const TargetSelector& target, const ConstBuffer& entries, const ConstBuffer& values)
        : XqRegisterListCommand(target, {entries, values}) {}

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::write_registers_request_text(o, rq, limit);
    }
};

template <>
class Command<xq::read_registers> final : public XqRegisterListCommand<xq::read_registers> {
public:
    Command(const TargetSelector& target, const ConstBuffer& entries)
        : XqRegisterListCommand(target, {entries}) {}

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::read_registers_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return xq::read_registers_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<xq::get_tcs> final : public XqCommand<xq::get_tcs> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    // One byte per thread context of the core, its index counted from 0, in the probe's order.
    std::vector<uint8_t> tc_list() const { return CopyBufferBytes(Reply()); }

protected:
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return xq::get_tcs_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<xq::set_active_tc> final : public XqCommand<xq::set_active_tc> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    // The TC index counted from 0; xq::no_active_tc selects none.
    void SetActive(uint8_t tc) { RequestBytes()[10] = tc; }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::set_active_tc_request_text(o, rq, limit);
    }
};

template <>
class Command<xq::read_tlb> final : public XqCommand<xq::read_tlb> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    void SetIndex(uint32_t index) { PutU32(RequestBytes() + 12, index); }

    uint32_t entrylo0() const { return ReplyWord(12); }
    uint32_t entrylo1() const { return ReplyWord(16); }
    uint32_t entryhi() const { return ReplyWord(20); }
    uint32_t pagemask() const { return ReplyWord(24); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::read_tlb_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return xq::read_tlb_reply_text(o, rp, rq, limit);
    }

private:
    uint32_t ReplyWord(std::size_t offset) const {
        ReplyMessage();
        return ReplyView().u32(offset);
    }
};

template <>
class Command<xq::write_tlb> final : public XqCommand<xq::write_tlb> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    void SetIndex(uint32_t index) { PutU32(RequestBytes() + 12, index); }
    // The low 32 bits of each register of the entry.
    void SetEntryLo0(uint32_t value) { PutU32(RequestBytes() + 16, value); }
    void SetEntryLo1(uint32_t value) { PutU32(RequestBytes() + 20, value); }
    void SetEntryHi(uint32_t value) { PutU32(RequestBytes() + 24, value); }
    void SetPageMask(uint32_t value) { PutU32(RequestBytes() + 28, value); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::write_tlb_request_text(o, rq, limit);
    }
};

template <>
class Command<xq::bind_tc> final : public XqCommand<xq::bind_tc> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    void SetTc(uint8_t tc) { PutU32(RequestBytes() + 12, tc); }
    // An address beyond what the 32-bit field can carry is refused with 0x30002.
    void SetStartAddress(uint64_t address) {
        PutU32(RequestBytes() + 16, xq::WireAddress(address));
    }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return xq::bind_tc_request_text(o, rq, limit);
    }
};

} // namespace Nail

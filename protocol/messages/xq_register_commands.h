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

Nail::RequestPrinter write_registers_request_text;
struct write_registers : xq_tag<73, 6, 0, 0> {
    static constexpr const char* name = "write_registers";
    static constexpr auto request_text = &write_registers_request_text;
};

Nail::RequestPrinter read_registers_request_text;
Nail::ReplyPrinter read_registers_reply_text;
struct read_registers : xq_tag<74, 6, 2, 2> {
    static constexpr const char* name = "read_registers";
    static constexpr auto request_text = &read_registers_request_text;
    static constexpr auto reply_text = &read_registers_reply_text;
};

Nail::ReplyPrinter get_tcs_reply_text;
struct get_tcs : xq_tag<80, 0, 0, 0> {
    static constexpr const char* name = "get_tcs";
    static constexpr auto reply_text = &get_tcs_reply_text;
};

Nail::RequestPrinter set_active_tc_request_text;
struct set_active_tc : xq_tag<81, 1, 0, 0> {
    static constexpr const char* name = "set_active_tc";
    static constexpr auto request_text = &set_active_tc_request_text;
};

Nail::RequestPrinter read_tlb_request_text;
Nail::ReplyPrinter read_tlb_reply_text;
struct read_tlb : xq_tag<82, 6, 18, 18> {
    static constexpr const char* name = "read_tlb";
    static constexpr auto request_text = &read_tlb_request_text;
    static constexpr auto reply_text = &read_tlb_reply_text;
};

Nail::RequestPrinter write_tlb_request_text;
struct write_tlb : xq_tag<83, 22, 0, 0> {
    static constexpr const char* name = "write_tlb";
    static constexpr auto request_text = &write_tlb_request_text;
};

Nail::RequestPrinter bind_tc_request_text;
struct bind_tc : xq_tag<84, 10, 0, 0> {
    static constexpr const char* name = "bind_tc";
    static constexpr auto request_text = &bind_tc_request_text;
};

// The TC index of set_active_tc that selects no thread context.
constexpr uint8_t no_active_tc = 255;

// The reply-size check of read_tlb: 0x90003 for an empty payload, 0x100003 for one shorter than
// 18 bytes.
void CheckReplyPayload18(int payload_size);

} // namespace xq

namespace Nail {

// Register entries as request data for a command constructor.
using RegisterEntryBuffer = WordElementBuffer<xq::register_entry>;

// The entries as request data: the caller's own storage when the two byte orders are equal,
// else a copy with both words of every entry byte-swapped. An empty vector gives an empty block.
inline RegisterEntryBuffer MakeRegisterEntryBuffer(const std::vector<xq::register_entry>& entries,
                                                   int held_order, int wire_order) {
    return RegisterEntryBuffer::Make(entries, held_order, wire_order);
}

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
};

template <>
class Command<xq::read_registers> final : public XqRegisterListCommand<xq::read_registers> {
public:
    Command(const TargetSelector& target, const ConstBuffer& entries)
        : XqRegisterListCommand(target, {entries}) {}
};

template <>
class Command<xq::get_tcs> final : public XqCommand<xq::get_tcs> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    // One byte per thread context of the core, its index counted from 0, in the probe's order.
    std::vector<uint8_t> tc_list() const { return CopyBufferBytes(Reply()); }
};

template <>
class Command<xq::set_active_tc> final : public XqCommand<xq::set_active_tc> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    // The TC index counted from 0; xq::no_active_tc selects none.
    void SetActive(uint8_t tc) { RequestBytes()[10] = tc; }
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

private:
    uint32_t ReplyWord(std::size_t offset) const { return HeldReply().u32(offset); }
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
};

} // namespace Nail

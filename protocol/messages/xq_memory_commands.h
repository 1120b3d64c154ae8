// The xq commands that move target memory and register contexts, modify memory in place and
// act on caches: read_memory, write_memory, read_context, write_context, read_mod_write and
// cache_operation.
//
// The constructors build the request with its sender fields zero; the device layer fills them
// through the setters before the command is sent. Every setter that takes an address refuses
// one that the 32-bit address field cannot carry, rather than send it to another location.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocol/messages/xq_command.h"

namespace xq {

Nail::RequestPrinter read_memory_request_text;
Nail::ReplyPrinter read_memory_reply_text;
struct read_memory : xq_tag<20, 10, 2, 2> {
    static constexpr const char* name = "read_memory";
    static constexpr auto request_text = &read_memory_request_text;
    static constexpr auto reply_text = &read_memory_reply_text;
};

Nail::RequestPrinter write_memory_request_text;
struct write_memory : xq_tag<21, 10, 0, 0> {
    static constexpr const char* name = "write_memory";
    static constexpr auto request_text = &write_memory_request_text;
};

Nail::RequestPrinter read_context_request_text;
Nail::ReplyPrinter read_context_reply_text;
struct read_context : xq_tag<22, 6, 2, 2> {
    static constexpr const char* name = "read_context";
    static constexpr auto request_text = &read_context_request_text;
    static constexpr auto reply_text = &read_context_reply_text;
};

Nail::RequestPrinter write_context_request_text;
struct write_context : xq_tag<23, 6, 0, 0> {
    static constexpr const char* name = "write_context";
    static constexpr auto request_text = &write_context_request_text;
};

Nail::RequestPrinter read_mod_write_request_text;
Nail::ReplyPrinter read_mod_write_reply_text;
struct read_mod_write : xq_tag<78, 18, 6, 6> {
    static constexpr const char* name = "read_mod_write";
    static constexpr auto request_text = &read_mod_write_request_text;
    static constexpr auto reply_text = &read_mod_write_reply_text;
};

Nail::RequestPrinter cache_operation_request_text;
struct cache_operation : xq_tag<79, 22, 0, 0> {
    static constexpr const char* name = "cache_operation";
    static constexpr auto request_text = &cache_operation_request_text;
};

// Request header flags (byte 1) that the sender sets: the first on every memory, context and
// register request, the second on every read_memory and on a write_memory that more chunks of
// the same access follow.
constexpr uint8_t access_flag = 0x01;
constexpr uint8_t continued_flag = 0x02;

// Memory type bit that marks the ASID form of a memory request.
constexpr uint8_t asid_memory_type_bit = 0x80;

// The element size a memory request describes: 4 in the ASID form with memory type 0, whose
// element size byte holds the ASID, and otherwise the element size byte.
uint8_t printed_element_size(uint8_t memory_type, uint8_t element_size);

} // namespace xq

namespace Nail {

// What read_memory and write_memory share: the four fields that describe one chunk.
template <class Tag>
class XqMemoryAccessCommand : public XqCommand<Tag> {
public:
    // Header byte 1; see xq::access_flag and xq::continued_flag.
    void SetHeaderFlags(uint8_t flags) { this->RequestBytes()[1] = flags; }

    // Describes the chunk: memory type and element size, or with an ASID the memory type with
    // bit 7 set and the ASID's low byte, which the probe takes for 4-byte elements only. An
    // ASID with another element size, an element size that does not fit its byte or an address
    // beyond 32 bits is refused with 0x30002 before any field is written.
    void SetAccess(uint8_t memory_type, uint32_t element_size, uint64_t address,
                   uint32_t element_count, const std::optional<uint32_t>& asid = std::nullopt);

    void SetMemoryType(uint8_t memory_type) { this->RequestBytes()[10] = memory_type; }
    void SetElementSize(uint8_t element_size) { this->RequestBytes()[11] = element_size; }
    void SetAddress(uint64_t address) {
        PutU32(this->RequestBytes() + 12, xq::WireAddress(address));
    }
    void SetElementCount(uint32_t count) { PutU32(this->RequestBytes() + 16, count); }

protected:
    using XqCommand<Tag>::XqCommand;
};

// Refuses an ASID access whose elements are not 4 bytes, with 0x30002 and the probe's text.
void CheckAsidElementSize(uint32_t element_size);

template <class Tag>
void XqMemoryAccessCommand<Tag>::SetAccess(uint8_t memory_type, uint32_t element_size,
                                           uint64_t address, uint32_t element_count,
                                           const std::optional<uint32_t>& asid) {
    if (asid) {
        CheckAsidElementSize(element_size);
    } else if (element_size > 0xFF) {
        Error::Raise(0x30002, "A memory element size must fit in one byte");
    }
    const uint32_t wire_address = xq::WireAddress(address);
    uint8_t* bytes = this->RequestBytes();
    bytes[10] = asid ? static_cast<uint8_t>(memory_type | xq::asid_memory_type_bit) : memory_type;
    bytes[11] = static_cast<uint8_t>(asid ? *asid : element_size);
    PutU32(bytes + 12, wire_address);
    PutU32(bytes + 16, element_count);
}

template <>
class Command<xq::read_memory> final : public XqMemoryAccessCommand<xq::read_memory> {
public:
    explicit Command(const TargetSelector& target) : XqMemoryAccessCommand(target) {}
};

template <>
class Command<xq::write_memory> final : public XqMemoryAccessCommand<xq::write_memory> {
public:
    // The chunk's elements, copied into the request; more than the message can carry is
    // refused.
    Command(const TargetSelector& target, const ConstBuffer& data)
        : XqMemoryAccessCommand(target, {data}) {}
};

// What read_context and write_context share.
template <class Tag>
class XqContextCommand : public XqCommand<Tag> {
public:
    void SetHeaderFlags(uint8_t flags) { this->RequestBytes()[1] = flags; }
    void SetContextMode(uint16_t mode) { PutU16(this->RequestBytes() + 12, mode); }
    void SetContextBlockSize(uint16_t size) { PutU16(this->RequestBytes() + 14, size); }

protected:
    using XqCommand<Tag>::XqCommand;
};

template <>
class Command<xq::read_context> final : public XqContextCommand<xq::read_context> {
public:
    explicit Command(const TargetSelector& target) : XqContextCommand(target) {}
};

template <>
class Command<xq::write_context> final : public XqContextCommand<xq::write_context> {
public:
    // The context block, copied into the request; more than the message can carry is refused.
    Command(const TargetSelector& target, const ConstBuffer& block)
        : XqContextCommand(target, {block}) {}
};

template <>
class Command<xq::read_mod_write> final : public XqCommand<xq::read_mod_write> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}

    void SetHeaderFlags(uint8_t flags) { RequestBytes()[1] = flags; }
    void SetMemoryType(uint8_t memory_type) { RequestBytes()[10] = memory_type; }
    // The operation byte as it travels: bit 0 atomic, bits 1 to 7 the operation code.
    void SetOperation(uint8_t operation) { RequestBytes()[11] = operation; }
    // The operation byte of an operation code and the atomic flag; a code above 127 has no
    // room in the byte and is refused with 0x30002.
    void SetOperation(uint32_t operation_code, bool atomic);
    void SetAddress(uint64_t address) { PutU32(RequestBytes() + 12, xq::WireAddress(address)); }
    void SetNewValue(uint32_t value) { PutU32(RequestBytes() + 16, value); }
    void SetModifyMask(uint32_t mask) { PutU32(RequestBytes() + 20, mask); }
    // The element count minus 1.
    void SetRepeat(uint32_t repeat) { PutU32(RequestBytes() + 24, repeat); }

    uint32_t value_written() const { return HeldReply().u32(12); }
};

template <>
class Command<xq::cache_operation> final : public XqCommand<xq::cache_operation> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}

    void SetAddress(uint64_t address) { PutU32(RequestBytes() + 12, xq::WireAddress(address)); }
    void SetLineSize(uint32_t line_size) { PutU32(RequestBytes() + 16, line_size); }
    // The cache operation code, passed through as the caller gives it.
    void SetOperation(uint32_t operation) { PutU32(RequestBytes() + 20, operation); }
    void SetCount(uint32_t count) { PutU32(RequestBytes() + 24, count); }
    // Bit 0 the eva flag; the other bits travel as given.
    void SetFlags(uint32_t flags) { PutU32(RequestBytes() + 28, flags); }
};

} // namespace Nail

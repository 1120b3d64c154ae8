// The Tamsel commands that reset, stop, start and inquire a target and read and write its
// memory, registers and register contexts.
//
// Fixed fields are big-endian. Variable data travels as the device prepared it: thread lists
// and register lists in the probe's variable-parameter order, register values in its register
// data order, memory in the core's memory data order. The printers read that data in the
// orders the device copies into the command's print options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/messages/register_list_text.h"
#include "protocol/messages/tsl_command.h"

namespace tsl {

// One entry of a thread list: SoC, core, and a word with the thread in bits 0 to 14, bit 15
// set when a thread context is given and that context in bits 16 to 31.
struct comms_thread_id {
    uint32_t soc = 0;
    uint32_t core = 0;
    uint32_t thread_word = 0;

    static comms_thread_id FromSelector(const Nail::TargetSelector& target);
    Nail::TargetSelector Selector() const;
};

// The thread-list bytes of the targets, each word in `order` (1 big-endian, else little).
std::vector<uint8_t> ThreadListBytes(const std::vector<Nail::TargetSelector>& targets,
                                     uint32_t order);

// The printers: (print options, request, byte limit) and (print options, reply, request, byte
// limit).
Nail::RequestPrinter reset_request_text;
Nail::ReplyPrinter reset_reply_text;
struct reset : tsl_tag<32, 4, 0, 0> {
    static constexpr const char* name = "reset";
    static constexpr auto request_text = &reset_request_text;
    static constexpr auto reply_text = &reset_reply_text;
};

Nail::RequestPrinter suspend_request_text;
Nail::ReplyPrinter suspend_reply_text;
struct suspend : tsl_tag<33, 0, 0, 0> {
    static constexpr const char* name = "suspend";
    static constexpr auto request_text = &suspend_request_text;
    static constexpr auto reply_text = &suspend_reply_text;
};

Nail::RequestPrinter resume_request_text;
Nail::ReplyPrinter resume_reply_text;
struct resume : tsl_tag<34, 4, 0, 0> {
    static constexpr const char* name = "resume";
    static constexpr auto request_text = &resume_request_text;
    static constexpr auto reply_text = &resume_reply_text;
};

Nail::RequestPrinter inquiry_request_text;
Nail::ReplyPrinter inquiry_reply_text;
struct inquiry : tsl_tag<35, 0, 64, 32> {
    static constexpr const char* name = "inquiry";
    static constexpr auto request_text = &inquiry_request_text;
    static constexpr auto reply_text = &inquiry_reply_text;
};

Nail::RequestPrinter read_memory_request_text;
Nail::ReplyPrinter read_memory_reply_text;
struct read_memory : tsl_tag<36, 32, 0, 0> {
    static constexpr const char* name = "read_memory";
    static constexpr auto request_text = &read_memory_request_text;
    static constexpr auto reply_text = &read_memory_reply_text;
};

Nail::RequestPrinter write_memory_request_text;
Nail::ReplyPrinter write_memory_reply_text;
struct write_memory : tsl_tag<37, 32, 0, 0> {
    static constexpr const char* name = "write_memory";
    static constexpr auto request_text = &write_memory_request_text;
    static constexpr auto reply_text = &write_memory_reply_text;
};

Nail::RequestPrinter read_mod_write_request_text;
Nail::ReplyPrinter read_mod_write_reply_text;
struct read_mod_write : tsl_tag<40, 48, 0, 0> {
    static constexpr const char* name = "read_mod_write";
    static constexpr auto request_text = &read_mod_write_request_text;
    static constexpr auto reply_text = &read_mod_write_reply_text;
};

Nail::RequestPrinter write_registers_request_text;
Nail::ReplyPrinter write_registers_reply_text;
struct write_registers : tsl_tag<41, 12, 0, 0> {
    static constexpr const char* name = "write_registers";
    static constexpr auto request_text = &write_registers_request_text;
    static constexpr auto reply_text = &write_registers_reply_text;
};

Nail::RequestPrinter read_registers_request_text;
Nail::ReplyPrinter read_registers_reply_text;
struct read_registers : tsl_tag<42, 12, 0, 0> {
    static constexpr const char* name = "read_registers";
    static constexpr auto request_text = &read_registers_request_text;
    static constexpr auto reply_text = &read_registers_reply_text;
};

Nail::RequestPrinter read_context_request_text;
Nail::ReplyPrinter read_context_reply_text;
struct read_context : tsl_tag<43, 14, 0, 0> {
    static constexpr const char* name = "read_context";
    static constexpr auto request_text = &read_context_request_text;
    static constexpr auto reply_text = &read_context_reply_text;
};

Nail::RequestPrinter write_context_request_text;
Nail::ReplyPrinter write_context_reply_text;
struct write_context : tsl_tag<44, 14, 0, 0> {
    static constexpr const char* name = "write_context";
    static constexpr auto request_text = &write_context_request_text;
    static constexpr auto reply_text = &write_context_reply_text;
};

Nail::RequestPrinter read_core_config_request_text;
Nail::ReplyPrinter read_core_config_reply_text;
struct read_core_config : tsl_tag<50, 0, 29, 29> {
    static constexpr const char* name = "read_core_config";
    static constexpr auto request_text = &read_core_config_request_text;
    static constexpr auto reply_text = &read_core_config_reply_text;
};

Nail::RequestPrinter read_mod_write_registers_request_text;
Nail::ReplyPrinter read_mod_write_registers_reply_text;
struct read_mod_write_registers : tsl_tag<95, 32, 0, 0> {
    static constexpr const char* name = "read_mod_write_registers";
    static constexpr auto request_text = &read_mod_write_registers_request_text;
    static constexpr auto reply_text = &read_mod_write_registers_reply_text;
};

} // namespace tsl

namespace Nail {

// What the memory, register and context commands share: the header flag word and the guest.
template <class Tag>
class TslGuestCommand : public TslCommand<Tag> {
public:
    void SetFlagWord(uint16_t flags) { PutU16(this->RequestBytes() + 8, flags); }
    void SetGuestId(uint32_t id) { PutU32(this->RequestBytes() + 16, id); }

protected:
    using TslCommand<Tag>::TslCommand;
};

// What the memory commands add: the operation count, the memory type and the ASID.
template <class Tag>
class TslMemoryCommand : public TslGuestCommand<Tag> {
public:
    void SetOperationCount(uint32_t count) { PutU32(this->RequestBytes() + 20, count); }
    void SetMemoryType(uint32_t type) { PutU32(this->RequestBytes() + 24, type); }
    void SetAsid(uint32_t asid) { PutU32(this->RequestBytes() + 28, asid); }

protected:
    using TslGuestCommand<Tag>::TslGuestCommand;
};

// What read_memory and write_memory add: the elements and their address.
template <class Tag>
class TslMemoryAccessCommand : public TslMemoryCommand<Tag> {
public:
    void SetElementSize(uint32_t size) { PutU32(this->RequestBytes() + 32, size); }
    void SetElementCount(uint32_t count) { PutU32(this->RequestBytes() + 36, count); }
    void SetAddress(uint64_t address) { PutU64(this->RequestBytes() + 40, address); }

protected:
    using TslMemoryCommand<Tag>::TslMemoryCommand;
};

// What the register and context commands add: the thread context, -1 when none is meant.
template <class Tag>
class TslThreadContextCommand : public TslGuestCommand<Tag> {
public:
    void SetTcId(int32_t tc) { PutU32(this->RequestBytes() + 20, static_cast<uint32_t>(tc)); }

protected:
    using TslGuestCommand<Tag>::TslGuestCommand;
};

template <>
class Command<tsl::reset> final : public TslCommand<tsl::reset> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    // 0 probe, 1 soft, 2 hard_run, 3 hard_halt, 4 hard_auto, 5 hard_all_halt, 6 hard_all_run,
    // 7 tap_both, 8 tap_async, 9 tap_sync.
    void SetResetType(uint32_t type) { PutU32(RequestBytes() + 16, type); }
};

template <>
class Command<tsl::suspend> final : public TslCommand<tsl::suspend> {
public:
    // thread_list: tsl::comms_thread_id entries (ThreadListBytes).
    Command(const TargetSelector& target, const ConstBuffer& thread_list)
        : TslCommand(target, {thread_list}) {}
};

template <>
class Command<tsl::resume> final : public TslCommand<tsl::resume> {
public:
    Command(const TargetSelector& target, const ConstBuffer& thread_list)
        : TslCommand(target, {thread_list}) {}
    void SetStepCount(uint32_t count) { PutU32(RequestBytes() + 16, count); }
};

template <>
class Command<tsl::inquiry> final : public TslCommand<tsl::inquiry> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}

    uint64_t pc() const { return ReplyField(0); }
    uint64_t status() const { return ReplyField(8); }
    // The target state: the low 32 bits of status.
    uint32_t state() const { return static_cast<uint32_t>(status()); }
    uint64_t status_data() const { return ReplyField(16); }
    uint64_t flags() const { return ReplyField(24); }
    bool reset_occurred() const { return (flags() >> 63) & 1u; }
    bool target_powered_off() const { return (flags() >> 62) & 1u; }
    // The data-ready bits of the 256 channels come only with a payload of 64 bytes or more.
    bool has_channel_bitmap() const { return TslPayload(HeldReply()).size() >= 64; }
    // Channel i in bit (i mod 8) of byte i / 8; empty when the reply has no bitmap.
    std::vector<uint8_t> channel_bitmap() const;

private:
    uint64_t ReplyField(std::size_t offset) const;
};

template <>
class Command<tsl::read_memory> final : public TslMemoryAccessCommand<tsl::read_memory> {
public:
    explicit Command(const TargetSelector& target) : TslMemoryAccessCommand(target) {}
};

template <>
class Command<tsl::write_memory> final : public TslMemoryAccessCommand<tsl::write_memory> {
public:
    Command(const TargetSelector& target, const ConstBuffer& data)
        : TslMemoryAccessCommand(target, {data}) {}
};

template <>
class Command<tsl::read_mod_write> final : public TslMemoryCommand<tsl::read_mod_write> {
public:
    explicit Command(const TargetSelector& target) : TslMemoryCommand(target) {}
    // Bit 0 atomic, bits 1-7 the operation, bit 9 old values, bit 10 new values, bit 11 restore.
    void SetOperation(uint32_t operation) { PutU32(RequestBytes() + 32, operation); }
    void SetElementSize(uint32_t size) { PutU32(RequestBytes() + 36, size); }
    void SetAddress(uint64_t address) { PutU64(RequestBytes() + 40, address); }
    void SetNewValue(uint64_t value) { PutU64(RequestBytes() + 48, value); }
    void SetModifyMask(uint64_t mask) { PutU64(RequestBytes() + 56, mask); }
};

template <>
class Command<tsl::write_registers> final : public TslThreadContextCommand<tsl::write_registers> {
public:
    // registers: 8-byte entries (index, size); values: one value per entry, in entry order.
    Command(const TargetSelector& target, const ConstBuffer& registers, const ConstBuffer& values)
        : TslThreadContextCommand(target, {registers, values}) {}
    void SetNumRegisters(uint32_t count) { PutU32(RequestBytes() + 24, count); }
};

template <>
class Command<tsl::read_registers> final : public TslThreadContextCommand<tsl::read_registers> {
public:
    Command(const TargetSelector& target, const ConstBuffer& registers)
        : TslThreadContextCommand(target, {registers}) {}
    void SetNumRegisters(uint32_t count) { PutU32(RequestBytes() + 24, count); }
};

template <>
class Command<tsl::read_mod_write_registers> final
    : public TslCommand<tsl::read_mod_write_registers> {
public:
    Command(const TargetSelector& target, const ConstBuffer& registers)
        : TslCommand(target, {registers}) {}
    void SetGuestId(uint32_t id) { PutU32(RequestBytes() + 16, id); }
    void SetTcId(int32_t tc) { PutU32(RequestBytes() + 20, static_cast<uint32_t>(tc)); }
    void SetOperation(uint32_t operation) { PutU32(RequestBytes() + 24, operation); }
    void SetNumRegisters(uint32_t count) { PutU32(RequestBytes() + 28, count); }
    void SetNewValue(uint64_t value) { PutU64(RequestBytes() + 32, value); }
    void SetModifyMask(uint64_t mask) { PutU64(RequestBytes() + 40, mask); }
};

template <>
class Command<tsl::read_context> final : public TslThreadContextCommand<tsl::read_context> {
public:
    explicit Command(const TargetSelector& target) : TslThreadContextCommand(target) {}
    void SetContext(uint32_t context) { PutU32(RequestBytes() + 24, context); }
    void SetContextSize(uint16_t size) { PutU16(RequestBytes() + 28, size); }
};

template <>
class Command<tsl::write_context> final : public TslThreadContextCommand<tsl::write_context> {
public:
    Command(const TargetSelector& target, const ConstBuffer& data)
        : TslThreadContextCommand(target, {data}) {}
    void SetContext(uint32_t context) { PutU32(RequestBytes() + 24, context); }
    void SetContextSize(uint16_t size) { PutU16(RequestBytes() + 28, size); }
};

template <>
class Command<tsl::read_core_config> final : public TslCommand<tsl::read_core_config> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    // The core's byte-order byte (reply offset 32): bits 0-4 and 6 set for little-endian.
    uint8_t endian() const { return TslPayload(HeldReply()).u8(16); }
    CoreByteOrders byte_orders() const { return DecodeCoreByteOrders(endian()); }
};

} // namespace Nail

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

struct reset {
    static constexpr uint16_t id = 32;
    static constexpr const char* name = "reset";
    static constexpr uint16_t request_fixed = 4;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct suspend {
    static constexpr uint16_t id = 33;
    static constexpr const char* name = "suspend";
    static constexpr uint16_t request_fixed = 0;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct resume {
    static constexpr uint16_t id = 34;
    static constexpr const char* name = "resume";
    static constexpr uint16_t request_fixed = 4;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct inquiry {
    static constexpr uint16_t id = 35;
    static constexpr const char* name = "inquiry";
    static constexpr uint16_t request_fixed = 0;
    static constexpr int reply_fixed = 64;
    static constexpr int reply_required = 32;
    static constexpr bool tc_valid = false;
};
struct read_memory {
    static constexpr uint16_t id = 36;
    static constexpr const char* name = "read_memory";
    static constexpr uint16_t request_fixed = 32;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct write_memory {
    static constexpr uint16_t id = 37;
    static constexpr const char* name = "write_memory";
    static constexpr uint16_t request_fixed = 32;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct read_mod_write {
    static constexpr uint16_t id = 40;
    static constexpr const char* name = "read_mod_write";
    static constexpr uint16_t request_fixed = 48;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct write_registers {
    static constexpr uint16_t id = 41;
    static constexpr const char* name = "write_registers";
    static constexpr uint16_t request_fixed = 12;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct read_registers {
    static constexpr uint16_t id = 42;
    static constexpr const char* name = "read_registers";
    static constexpr uint16_t request_fixed = 12;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct read_context {
    static constexpr uint16_t id = 43;
    static constexpr const char* name = "read_context";
    static constexpr uint16_t request_fixed = 14;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct write_context {
    static constexpr uint16_t id = 44;
    static constexpr const char* name = "write_context";
    static constexpr uint16_t request_fixed = 14;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct read_core_config {
    static constexpr uint16_t id = 50;
    static constexpr const char* name = "read_core_config";
    static constexpr uint16_t request_fixed = 0;
    static constexpr int reply_fixed = 29;
    static constexpr int reply_required = 29;
    static constexpr bool tc_valid = false;
};
struct read_mod_write_registers {
    static constexpr uint16_t id = 95;
    static constexpr const char* name = "read_mod_write_registers";
    static constexpr uint16_t request_fixed = 32;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};

// The printers: (print options, request, byte limit) and (print options, reply, request, byte
// limit).
std::string reset_request_text(const Nail::PrintOptions& options, const Nail::MessageView& request,
                               int limit);
std::string reset_reply_text(const Nail::PrintOptions& options, const Nail::MessageView& reply,
                             const Nail::MessageView& request, int limit);
std::string suspend_request_text(const Nail::PrintOptions& options,
                                 const Nail::MessageView& request, int limit);
std::string suspend_reply_text(const Nail::PrintOptions& options, const Nail::MessageView& reply,
                               const Nail::MessageView& request, int limit);
std::string resume_request_text(const Nail::PrintOptions& options, const Nail::MessageView& request,
                                int limit);
std::string resume_reply_text(const Nail::PrintOptions& options, const Nail::MessageView& reply,
                              const Nail::MessageView& request, int limit);
std::string inquiry_request_text(const Nail::PrintOptions& options,
                                 const Nail::MessageView& request, int limit);
std::string inquiry_reply_text(const Nail::PrintOptions& options, const Nail::MessageView& reply,
                               const Nail::MessageView& request, int limit);
std::string read_memory_request_text(const Nail::PrintOptions& options,
                                     const Nail::MessageView& request, int limit);
std::string read_memory_reply_text(const Nail::PrintOptions& options,
                                   const Nail::MessageView& reply, const Nail::MessageView& request,
                                   int limit);
std::string write_memory_request_text(const Nail::PrintOptions& options,
                                      const Nail::MessageView& request, int limit);
std::string write_memory_reply_text(const Nail::PrintOptions& options,
                                    const Nail::MessageView& reply,
                                    const Nail::MessageView& request, int limit);
std::string read_mod_write_request_text(const Nail::PrintOptions& options,
                                        const Nail::MessageView& request, int limit);
std::string read_mod_write_reply_text(const Nail::PrintOptions& options,
                                      const Nail::MessageView& reply,
                                      const Nail::MessageView& request, int limit);
std::string write_registers_request_text(const Nail::PrintOptions& options,
                                         const Nail::MessageView& request, int limit);
std::string write_registers_reply_text(const Nail::PrintOptions& options,
                                       const Nail::MessageView& reply,
                                       const Nail::MessageView& request, int limit);
std::string read_registers_request_text(const Nail::PrintOptions& options,
                                        const Nail::MessageView& request, int limit);
std::string read_registers_reply_text(const Nail::PrintOptions& options,
                                      const Nail::MessageView& reply,
                                      const Nail::MessageView& request, int limit);
std::string read_mod_write_registers_request_text(const Nail::PrintOptions& options,
                                                  const Nail::MessageView& request, int limit);
std::string read_mod_write_registers_reply_text(const Nail::PrintOptions& options,
                                                const Nail::MessageView& reply,
                                                const Nail::MessageView& request, int limit);
std::string read_context_request_text(const Nail::PrintOptions& options,
                                      const Nail::MessageView& request, int limit);
std::string read_context_reply_text(const Nail::PrintOptions& options,
                                    const Nail::MessageView& reply,
                                    const Nail::MessageView& request, int limit);
std::string write_context_request_text(const Nail::PrintOptions& options,
                                       const Nail::MessageView& request, int limit);
std::string write_context_reply_text(const Nail::PrintOptions& options,
                                     const Nail::MessageView& reply,
                                     const Nail::MessageView& request, int limit);
std::string read_core_config_request_text(const Nail::PrintOptions& options,
                                          const Nail::MessageView& request, int limit);
std::string read_core_config_reply_text(const Nail::PrintOptions& options,
                                        const Nail::MessageView& reply,
                                        const Nail::MessageView& request, int limit);

} // namespace tsl

namespace Nail {

template <>
class Command<tsl::reset> final : public TslCommand<tsl::reset> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    // 0 probe, 1 soft, 2 hard_run, 3 hard_halt, 4 hard_auto, 5 hard_all_halt, 6 hard_all_run,
    // 7 tap_both, 8 tap_async, 9 tap_sync.
    void SetResetType(uint32_t type) { PutU32(RequestBytes() + 16, type); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::reset_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::reset_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::suspend> final : public TslCommand<tsl::suspend> {
public:
    // thread_list: tsl::comms_thread_id entries (ThreadListBytes).
    Command(const TargetSelector& target, const ConstBuffer& thread_list)
        : TslCommand(target, {thread_list}) {}

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::suspend_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::suspend_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::resume> final : public TslCommand<tsl::resume> {
public:
    Command(const TargetSelector& target, const ConstBuffer& thread_list)
        : TslCommand(target, {thread_list}) {}
    void SetStepCount(uint32_t count) { PutU32(RequestBytes() + 16, count); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::resume_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::resume_reply_text(o, rp, rq, limit);
    }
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
    bool has_channel_bitmap() const;
    // Channel i in bit (i mod 8) of byte i / 8; empty when the reply has no bitmap.
    std::vector<uint8_t> channel_bitmap() const;

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::inquiry_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::inquiry_reply_text(o, rp, rq, limit);
    }

private:
    uint64_t ReplyField(std::size_t offset) const;
};

template <>
class Command<tsl::read_memory> final : public TslCommand<tsl::read_memory> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetFlagWord(uint16_t flags) { PutU16(RequestBytes() + 8, flags); }
    void SetGuestId(uint32_t id) { PutU32(RequestBytes() + 16, id); }
    void SetOperationCount(uint32_t count) { PutU32(RequestBytes() + 20, count); }
    void SetMemoryType(uint32_t type) { PutU32(RequestBytes() + 24, type); }
    void SetAsid(uint32_t asid) { PutU32(RequestBytes() + 28, asid); }
    void SetElementSize(uint32_t size) { PutU32(RequestBytes() + 32, size); }
    void SetElementCount(uint32_t count) { PutU32(RequestBytes() + 36, count); }
    void SetAddress(uint64_t address) { PutU64(RequestBytes() + 40, address); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::read_memory_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::read_memory_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::write_memory> final : public TslCommand<tsl::write_memory> {
public:
    Command(const TargetSelector& target, const ConstBuffer& data) : TslCommand(target, {data}) {}
    void SetFlagWord(uint16_t flags) { PutU16(RequestBytes() + 8, flags); }
    void SetGuestId(uint32_t id) { PutU32(RequestBytes() + 16, id); }
    void SetOperationCount(uint32_t count) { PutU32(RequestBytes() + 20, count); }
    void SetMemoryType(uint32_t type) { PutU32(RequestBytes() + 24, type); }
    void SetAsid(uint32_t asid) { PutU32(RequestBytes() + 28, asid); }
    void SetElementSize(uint32_t size) { PutU32(RequestBytes() + 32, size); }
    void SetElementCount(uint32_t count) { PutU32(RequestBytes() + 36, count); }
    void SetAddress(uint64_t address) { PutU64(RequestBytes() + 40, address); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::write_memory_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::write_memory_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::read_mod_write> final : public TslCommand<tsl::read_mod_write> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetFlagWord(uint16_t flags) { PutU16(RequestBytes() + 8, flags); }
    void SetGuestId(uint32_t id) { PutU32(RequestBytes() + 16, id); }
    void SetOperationCount(uint32_t count) { PutU32(RequestBytes() + 20, count); }
    void SetMemoryType(uint32_t type) { PutU32(RequestBytes() + 24, type); }
    void SetAsid(uint32_t asid) { PutU32(RequestBytes() + 28, asid); }
    // Bit 0 atomic, bits 1-7 the operation, bit 9 old values, bit 10 new values, bit 11 restore.
    void SetOperation(uint32_t operation) { PutU32(RequestBytes() + 32, operation); }
    void SetElementSize(uint32_t size) { PutU32(RequestBytes() + 36, size); }
    void SetAddress(uint64_t address) { PutU64(RequestBytes() + 40, address); }
    void SetNewValue(uint64_t value) { PutU64(RequestBytes() + 48, value); }
    void SetModifyMask(uint64_t mask) { PutU64(RequestBytes() + 56, mask); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::read_mod_write_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::read_mod_write_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::write_registers> final : public TslCommand<tsl::write_registers> {
public:
    // registers: 8-byte entries (index, size); values: one value per entry, in entry order.
    Command(const TargetSelector& target, const ConstBuffer& registers, const ConstBuffer& values)
        : TslCommand(target, {registers, values}) {}
    void SetFlagWord(uint16_t flags) { PutU16(RequestBytes() + 8, flags); }
    void SetGuestId(uint32_t id) { PutU32(RequestBytes() + 16, id); }
    // -1 when no thread context is meant.
    void SetTcId(int32_t tc) { PutU32(RequestBytes() + 20, static_cast<uint32_t>(tc)); }
    void SetNumRegisters(uint32_t count) { PutU32(RequestBytes() + 24, count); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::write_registers_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::write_registers_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::read_registers> final : public TslCommand<tsl::read_registers> {
public:
    Command(const TargetSelector& target, const ConstBuffer& registers)
        : TslCommand(target, {registers}) {}
    void SetFlagWord(uint16_t flags) { PutU16(RequestBytes() + 8, flags); }
    void SetGuestId(uint32_t id) { PutU32(RequestBytes() + 16, id); }
    void SetTcId(int32_t tc) { PutU32(RequestBytes() + 20, static_cast<uint32_t>(tc)); }
    void SetNumRegisters(uint32_t count) { PutU32(RequestBytes() + 24, count); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::read_registers_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::read_registers_reply_text(o, rp, rq, limit);
    }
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

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::read_mod_write_registers_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::read_mod_write_registers_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::read_context> final : public TslCommand<tsl::read_context> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetFlagWord(uint16_t flags) { PutU16(RequestBytes() + 8, flags); }
    void SetGuestId(uint32_t id) { PutU32(RequestBytes() + 16, id); }
    void SetTcId(int32_t tc) { PutU32(RequestBytes() + 20, static_cast<uint32_t>(tc)); }
    void SetContext(uint32_t context) { PutU32(RequestBytes() + 24, context); }
    void SetContextSize(uint16_t size) { PutU16(RequestBytes() + 28, size); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::read_context_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::read_context_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::write_context> final : public TslCommand<tsl::write_context> {
public:
    Command(const TargetSelector& target, const ConstBuffer& data) : TslCommand(target, {data}) {}
    void SetFlagWord(uint16_t flags) { PutU16(RequestBytes() + 8, flags); }
    void SetGuestId(uint32_t id) { PutU32(RequestBytes() + 16, id); }
    void SetTcId(int32_t tc) { PutU32(RequestBytes() + 20, static_cast<uint32_t>(tc)); }
    void SetContext(uint32_t context) { PutU32(RequestBytes() + 24, context); }
    void SetContextSize(uint16_t size) { PutU16(RequestBytes() + 28, size); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::write_context_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::write_context_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::read_core_config> final : public TslCommand<tsl::read_core_config> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    // The core's byte-order byte (reply offset 32): bits 0-4 and 6 set for little-endian.
    uint8_t endian() const;
    CoreByteOrders byte_orders() const { return DecodeCoreByteOrders(endian()); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::read_core_config_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::read_core_config_reply_text(o, rp, rq, limit);
    }
};

} // namespace Nail

// The Tamsel commands that work on a core's caches (cache_operation, read_cache, write_cache), its
// MIPS TLB (read_tlb, write_tlb) and its MIPS MT thread contexts (get_tcs, get_tc_status,
// bind_tc), on the probe's command-list engine DCL (dcl_*) and on breakpoints that the probe
// plants itself (remote_breakpoint).
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "protocol/messages/tsl_command.h"

namespace tsl {

Nail::RequestPrinter cache_operation_request_text;
struct cache_operation : tsl_tag<51, 24, 0, 0> {
    static constexpr const char* name = "cache_operation";
    static constexpr auto request_text = &cache_operation_request_text;
};

Nail::ReplyPrinter get_tcs_reply_text;
struct get_tcs : tsl_tag<52, 0, 0, 0> {
    static constexpr const char* name = "get_tcs";
    static constexpr auto reply_text = &get_tcs_reply_text;
};

Nail::ReplyPrinter get_tc_status_reply_text;
struct get_tc_status : tsl_tag<53, 0, 4, 4> {
    static constexpr const char* name = "get_tc_status";
    static constexpr auto reply_text = &get_tc_status_reply_text;
};

// Older probes end the reply's entry after guestctl1, without the 64-bit pagemask.
Nail::RequestPrinter read_tlb_request_text;
Nail::ReplyPrinter read_tlb_reply_text;
struct read_tlb : tsl_tag<54, 12, 40, 32> {
    static constexpr const char* name = "read_tlb";
    static constexpr auto request_text = &read_tlb_request_text;
    static constexpr auto reply_text = &read_tlb_reply_text;
};

Nail::RequestPrinter write_tlb_request_text;
struct write_tlb : tsl_tag<55, 48, 0, 0> {
    static constexpr const char* name = "write_tlb";
    static constexpr auto request_text = &write_tlb_request_text;
};

Nail::RequestPrinter bind_tc_request_text;
struct bind_tc : tsl_tag<56, 12, 0, 0> {
    static constexpr const char* name = "bind_tc";
    static constexpr auto request_text = &bind_tc_request_text;
};

Nail::RequestPrinter dcl_setup_command_list_request_text;
Nail::ReplyPrinter dcl_setup_command_list_reply_text;
struct dcl_setup_command_list : tsl_tag<63, 8, 8, 8> {
    static constexpr const char* name = "dcl_setup_command_list";
    static constexpr auto request_text = &dcl_setup_command_list_request_text;
    static constexpr auto reply_text = &dcl_setup_command_list_reply_text;
};

Nail::RequestPrinter dcl_run_now_request_text;
Nail::ReplyPrinter dcl_run_now_reply_text;
struct dcl_run_now : tsl_tag<64, 12, 8, 8> {
    static constexpr const char* name = "dcl_run_now";
    static constexpr auto request_text = &dcl_run_now_request_text;
    static constexpr auto reply_text = &dcl_run_now_reply_text;
};

Nail::RequestPrinter dcl_remove_command_list_request_text;
Nail::ReplyPrinter dcl_remove_command_list_reply_text;
struct dcl_remove_command_list : tsl_tag<65, 8, 4, 4> {
    static constexpr const char* name = "dcl_remove_command_list";
    static constexpr auto request_text = &dcl_remove_command_list_request_text;
    static constexpr auto reply_text = &dcl_remove_command_list_reply_text;
};

Nail::RequestPrinter dcl_attach_command_list_request_text;
Nail::ReplyPrinter dcl_attach_command_list_reply_text;
struct dcl_attach_command_list : tsl_tag<66, 12, 4, 4> {
    static constexpr const char* name = "dcl_attach_command_list";
    static constexpr auto request_text = &dcl_attach_command_list_request_text;
    static constexpr auto reply_text = &dcl_attach_command_list_reply_text;
};

Nail::RequestPrinter dcl_detach_command_list_request_text;
Nail::ReplyPrinter dcl_detach_command_list_reply_text;
struct dcl_detach_command_list : tsl_tag<67, 12, 4, 4> {
    static constexpr const char* name = "dcl_detach_command_list";
    static constexpr auto request_text = &dcl_detach_command_list_request_text;
    static constexpr auto reply_text = &dcl_detach_command_list_reply_text;
};

Nail::RequestPrinter dcl_setup_timed_event_request_text;
Nail::ReplyPrinter dcl_setup_timed_event_reply_text;
struct dcl_setup_timed_event : tsl_tag<68, 12, 8, 8> {
    static constexpr const char* name = "dcl_setup_timed_event";
    static constexpr auto request_text = &dcl_setup_timed_event_request_text;
    static constexpr auto reply_text = &dcl_setup_timed_event_reply_text;
};

Nail::RequestPrinter dcl_remove_event_request_text;
Nail::ReplyPrinter dcl_remove_event_reply_text;
struct dcl_remove_event : tsl_tag<69, 8, 4, 4> {
    static constexpr const char* name = "dcl_remove_event";
    static constexpr auto request_text = &dcl_remove_event_request_text;
    static constexpr auto reply_text = &dcl_remove_event_reply_text;
};

Nail::RequestPrinter dcl_flush_all_request_text;
Nail::ReplyPrinter dcl_flush_all_reply_text;
struct dcl_flush_all : tsl_tag<70, 4, 4, 4> {
    static constexpr const char* name = "dcl_flush_all";
    static constexpr auto request_text = &dcl_flush_all_request_text;
    static constexpr auto reply_text = &dcl_flush_all_reply_text;
};

Nail::RequestPrinter remote_breakpoint_request_text;
struct remote_breakpoint : tsl_tag<89, 16, 0, 0> {
    static constexpr const char* name = "remote_breakpoint";
    static constexpr auto request_text = &remote_breakpoint_request_text;
};

Nail::RequestPrinter read_cache_request_text;
Nail::ReplyPrinter read_cache_reply_text;
struct read_cache : tsl_tag<93, 17, 12, 12> {
    static constexpr const char* name = "read_cache";
    static constexpr auto request_text = &read_cache_request_text;
    static constexpr auto reply_text = &read_cache_reply_text;
};

Nail::RequestPrinter write_cache_request_text;
struct write_cache : tsl_tag<94, 32, 0, 0> {
    static constexpr const char* name = "write_cache";
    static constexpr auto request_text = &write_cache_request_text;
};

// Bits of the read_cache flags byte; bits 3 to 7 are reserved.
enum read_cache_flag : uint8_t {
    read_cache_tag_only = 0x01,
    read_cache_skip_invalid = 0x02,
    read_cache_eva = 0x04,
};

// The bits of the cache_operation flags word; bits 1 to 31 are reserved.
constexpr uint32_t cache_operation_eva = 0x1;

// One 32-byte thread-context status entry of a get_tc_status reply.
struct tc_status_entry {
    uint32_t tcbind = 0;
    uint32_t tcstatus = 0;
    uint32_t tchalt = 0;
    uint32_t vpeconf0 = 0;
    uint32_t pc = 0;
    uint32_t is_last_halted = 0;
    uint64_t status = 0;
};

// The whole 32-byte entries of a get_tc_status reply's variable data, read in the given byte
// order (1 big-endian, anything else little-endian); bytes of a partial last entry are ignored.
std::vector<tc_status_entry> TCStatusEntries(const Nail::MessageView& entries, uint32_t order);

// "eva:" e " skip_invalid:" s " tag_only:" t " unused_bits:" and the byte AND 0xF8 as two digits.
std::string read_cache_flags_text(uint8_t flags);
// "eva:" e " unused_bits:" and the word with bit 0 cleared as eight digits.
std::string cache_operation_flags_text(uint32_t flags);

Nail::ReplyPrinter cache_operation_reply_text;
Nail::RequestPrinter get_tcs_request_text;
Nail::RequestPrinter get_tc_status_request_text;
Nail::ReplyPrinter write_tlb_reply_text;
Nail::ReplyPrinter bind_tc_reply_text;
Nail::ReplyPrinter remote_breakpoint_reply_text;
Nail::ReplyPrinter write_cache_reply_text;

} // namespace tsl

namespace Nail {

// The DCL requests carry their version word as the bytes 01 00 00 00: the value 1 stored
// little-endian, unlike every other fixed field. The probe refuses a zero version.
extern const uint8_t kDclVersionBytes[4];

// What the DCL commands share: the version word every request starts with and every reply
// echoes, and the 32-bit reply fields after it.
template <class Tag>
class TslDclCommand : public TslCommand<Tag> {
public:
    uint32_t dcl_version() const { return ReplyField(16); }

protected:
    explicit TslDclCommand(const TargetSelector& target,
                           std::initializer_list<ConstBuffer> data = {})
        : TslCommand<Tag>(target, data) {
        std::memcpy(this->RequestBytes() + 16, kDclVersionBytes, sizeof kDclVersionBytes);
    }

    // A u32 of the fixed reply fields at a message offset.
    uint32_t ReplyField(std::size_t offset) const { return this->FramedReply().u32(offset); }
};

template <>
class Command<tsl::cache_operation> final : public TslCommand<tsl::cache_operation> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetAddress(uint64_t address) { PutU64(RequestBytes() + 16, address); }
    void SetLineSize(uint32_t size) { PutU32(RequestBytes() + 24, size); }
    void SetOperation(uint32_t operation) { PutU32(RequestBytes() + 28, operation); }
    void SetCount(uint32_t count) { PutU32(RequestBytes() + 32, count); }
    void SetFlags(uint32_t flags) { PutU32(RequestBytes() + 36, flags); }
};

template <>
class Command<tsl::read_cache> final : public TslCommand<tsl::read_cache> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetType(uint32_t type) { PutU32(RequestBytes() + 16, type); }
    void SetStart(uint32_t start) { PutU32(RequestBytes() + 20, start); }
    void SetCount(uint32_t count) { PutU32(RequestBytes() + 24, count); }
    void SetWays(uint32_t ways) { PutU32(RequestBytes() + 28, ways); }
    // The flags byte: read_cache_flag bits, bits 3 to 7 passed as given.
    void SetFlags(uint8_t flags) { RequestBytes()[32] = flags; }

    uint32_t tag_count() const { return FramedReply().u32(16); }
    uint32_t data_count() const { return FramedReply().u32(20); }
    uint32_t word_size() const { return FramedReply().u32(24); }
};

template <>
class Command<tsl::write_cache> final : public TslCommand<tsl::write_cache> {
public:
    // The cache words, each of word-size bytes in the core's memory-data order.
    Command(const TargetSelector& target, const ConstBuffer& words) : TslCommand(target, {words}) {}
    void SetType(uint32_t type) { PutU32(RequestBytes() + 16, type); }
    void SetStart(uint32_t start) { PutU32(RequestBytes() + 20, start); }
    void SetCount(uint32_t count) { PutU32(RequestBytes() + 24, count); }
    void SetWays(uint32_t ways) { PutU32(RequestBytes() + 28, ways); }
    void SetTagCount(uint32_t count) { PutU32(RequestBytes() + 32, count); }
    void SetDataCount(uint32_t count) { PutU32(RequestBytes() + 36, count); }
    void SetWordSize(uint32_t size) { PutU32(RequestBytes() + 40, size); }
    void SetTagOnly(bool tag_only) { RequestBytes()[44] = tag_only ? 1 : 0; }
};

template <>
class Command<tsl::get_tcs> final : public TslCommand<tsl::get_tcs> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
};

template <>
class Command<tsl::get_tc_status> final : public TslCommand<tsl::get_tc_status> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    uint32_t mvpcontrol() const { return FramedReply().u32(16); }
    // The reply's whole status entries, read in the variable-parameter order of the probe.
    std::vector<tsl::tc_status_entry> Entries(uint32_t variable_params_order) const;
};

template <>
class Command<tsl::read_tlb> final : public TslCommand<tsl::read_tlb> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetIndex(uint32_t index) { PutU32(RequestBytes() + 16, index); }
    void SetCount(uint32_t count) { PutU32(RequestBytes() + 20, count); }
    void SetGuest(uint32_t guest) { PutU32(RequestBytes() + 24, guest); }

    uint64_t entrylo0() const { return FramedReply().u64(16); }
    uint64_t entrylo1() const { return FramedReply().u64(24); }
    uint64_t entryhi() const { return FramedReply().u64(32); }
    uint32_t pagemask_legacy() const { return FramedReply().u32(40); }
    uint32_t guestctl1() const { return FramedReply().u32(44); }
    // Whether the reply carries the 64-bit pagemask (a payload of 40 bytes or more).
    bool has_pagemask() const { return FramedReply().has(48, 8); }
    // The 64-bit pagemask, or pagemask_legacy widened when the reply has none.
    uint64_t pagemask() const;

    // The variable data behind the entry; empty for a reply that ends before the pagemask.
    MessageBuffer Reply() const override;
};

template <>
class Command<tsl::write_tlb> final : public TslCommand<tsl::write_tlb> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetIndex(uint32_t index) { PutU32(RequestBytes() + 16, index); }
    void SetGuest(uint32_t guest) { PutU32(RequestBytes() + 20, guest); }
    void SetEntryLo0(uint64_t value) { PutU64(RequestBytes() + 24, value); }
    void SetEntryLo1(uint64_t value) { PutU64(RequestBytes() + 32, value); }
    void SetEntryHi(uint64_t value) { PutU64(RequestBytes() + 40, value); }
    void SetPageMaskLegacy(uint32_t value) { PutU32(RequestBytes() + 48, value); }
    void SetGuestCtl1(uint32_t value) { PutU32(RequestBytes() + 52, value); }
    void SetPageMask(uint64_t value) { PutU64(RequestBytes() + 56, value); }
};

template <>
class Command<tsl::bind_tc> final : public TslCommand<tsl::bind_tc> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetTC(uint32_t tc) { PutU32(RequestBytes() + 16, tc); }
    void SetStartAddress(uint64_t address) { PutU64(RequestBytes() + 20, address); }
};

template <>
class Command<tsl::dcl_setup_command_list> final
    : public TslDclCommand<tsl::dcl_setup_command_list> {
public:
    // The command-list words, already in the probe's variable-parameter order. The constructor
    // writes `count` from them; a block that is not whole 32-bit words is refused with 0x30002,
    // so that the count always describes exactly the bytes that follow.
    Command(const TargetSelector& target, const ConstBuffer& words);
    uint32_t command_list_id() const { return ReplyField(20); }
};

template <>
class Command<tsl::dcl_run_now> final : public TslDclCommand<tsl::dcl_run_now> {
public:
    // The command-list words, then the argument words, both in the probe's variable-parameter
    // order. The constructor writes both counts from them.
    Command(const TargetSelector& target, const ConstBuffer& list_words,
            const ConstBuffer& argument_words);
    uint32_t result_data_count() const { return ReplyField(20); }
};

template <>
class Command<tsl::dcl_remove_command_list> final
    : public TslDclCommand<tsl::dcl_remove_command_list> {
public:
    explicit Command(const TargetSelector& target) : TslDclCommand(target) {}
    void SetCommandListId(uint32_t id) { PutU32(RequestBytes() + 20, id); }
};

template <>
class Command<tsl::dcl_attach_command_list> final
    : public TslDclCommand<tsl::dcl_attach_command_list> {
public:
    explicit Command(const TargetSelector& target) : TslDclCommand(target) {}
    void SetCommandListId(uint32_t id) { PutU32(RequestBytes() + 20, id); }
    void SetEventId(uint32_t id) { PutU32(RequestBytes() + 24, id); }
};

template <>
class Command<tsl::dcl_detach_command_list> final
    : public TslDclCommand<tsl::dcl_detach_command_list> {
public:
    explicit Command(const TargetSelector& target) : TslDclCommand(target) {}
    void SetCommandListId(uint32_t id) { PutU32(RequestBytes() + 20, id); }
    void SetEventId(uint32_t id) { PutU32(RequestBytes() + 24, id); }
};

template <>
class Command<tsl::dcl_setup_timed_event> final : public TslDclCommand<tsl::dcl_setup_timed_event> {
public:
    explicit Command(const TargetSelector& target) : TslDclCommand(target) {}
    void SetPeriod(uint32_t period) { PutU32(RequestBytes() + 20, period); }
    void SetRepeat(uint32_t repeat) { PutU32(RequestBytes() + 24, repeat); }
    uint32_t event_id() const { return ReplyField(20); }
};

template <>
class Command<tsl::dcl_remove_event> final : public TslDclCommand<tsl::dcl_remove_event> {
public:
    explicit Command(const TargetSelector& target) : TslDclCommand(target) {}
    void SetEventId(uint32_t id) { PutU32(RequestBytes() + 20, id); }
};

template <>
class Command<tsl::dcl_flush_all> final : public TslDclCommand<tsl::dcl_flush_all> {
public:
    explicit Command(const TargetSelector& target) : TslDclCommand(target) {}
};

template <>
class Command<tsl::remote_breakpoint> final : public TslCommand<tsl::remote_breakpoint> {
public:
    // The breakpoint data bytes (the instruction to plant), sent unchanged.
    Command(const TargetSelector& target, const ConstBuffer& data) : TslCommand(target, {data}) {}
    void SetType(uint8_t type) { RequestBytes()[16] = type; }
    // Plants the breakpoint when true, removes it when false.
    void SetInsert(bool insert) { RequestBytes()[17] = insert ? 1 : 0; }
    void SetSize(uint32_t size) { PutU32(RequestBytes() + 20, size); }
    void SetAddress(uint64_t address) { PutU64(RequestBytes() + 24, address); }
};

} // namespace Nail

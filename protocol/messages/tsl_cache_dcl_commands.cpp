#include "protocol/messages/tsl_cache_dcl_commands.h"

#include <cstring>
#include <initializer_list>

#include "foundation/text/strings.h"
#include "protocol/messages/text_form.h"

namespace {

using Nail::MessageView;

// Command-list, argument and result words dump as 4-byte groups shown last byte first.
std::string WordBlock(const MessageView& message, std::size_t offset, int limit) {
    const MessageView data = Nail::TslPayloadFrom(message, offset);
    return Nail::DataBlock(data.data(), data.size(), limit, 13, 4, 0);
}

std::string ByteBlock(const MessageView& message, std::size_t offset, int limit) {
    const MessageView data = Nail::TslPayloadFrom(message, offset);
    return Nail::DataBlock(data.data(), data.size(), limit, 13, 1, 0);
}

// The DCL version word and the 32-bit fields that follow it, each as eight digits.
std::string DclFields(const MessageView& message, std::initializer_list<const char*> names) {
    const MessageView fields = Nail::TslFramed(message);
    Nail::FieldText text;
    text.add("dcl_version", Nail::hex8(fields.u32(16)));
    std::size_t offset = 20;
    for (const char* name : names) {
        text.add(name, Nail::hex8(fields.u32(offset)));
        offset += 4;
    }
    return text.str();
}

} // namespace

namespace tsl {

using Nail::FieldText;
using Nail::hex16;
using Nail::hex2;
using Nail::hex8;
using Nail::PrintOptions;

std::vector<tc_status_entry> TCStatusEntries(const MessageView& entries, uint32_t order) {
    std::vector<tc_status_entry> list;
    for (std::size_t at = 0; entries.has(at, 32); at += 32) {
        tc_status_entry entry;
        entry.tcbind = entries.u32(at, order);
        entry.tcstatus = entries.u32(at + 4, order);
        entry.tchalt = entries.u32(at + 8, order);
        entry.vpeconf0 = entries.u32(at + 12, order);
        entry.pc = entries.u32(at + 16, order);
        entry.is_last_halted = entries.u32(at + 20, order);
        entry.status = entries.u64(at + 24, order);
        list.push_back(entry);
    }
    return list;
}

std::string read_cache_flags_text(uint8_t flags) {
    return std::string("eva:") + Nail::BitText(flags, 2) +
           " skip_invalid:" + Nail::BitText(flags, 1) + " tag_only:" + Nail::BitText(flags, 0) +
           " unused_bits:" + hex2(flags & 0xF8u);
}

std::string cache_operation_flags_text(uint32_t flags) {
    return std::string("eva:") + Nail::BitText(flags, 0) + " unused_bits:" + hex8(flags & ~1u);
}

std::string cache_operation_request_text(const PrintOptions&, const MessageView& request, int) {
    const MessageView fields = Nail::TslFramed(request);
    return FieldText()
        .add("address", hex16(fields.u64(16)))
        .add("line_size", hex8(fields.u32(24)))
        .add("operation", hex8(fields.u32(28)))
        .add("count", hex8(fields.u32(32)))
        .add("flags", cache_operation_flags_text(fields.u32(36)))
        .str();
}

std::string cache_operation_reply_text(const PrintOptions&, const MessageView&, const MessageView&,
                                       int) {
    return std::string();
}

std::string read_cache_request_text(const PrintOptions&, const MessageView& request, int) {
    const MessageView fields = Nail::TslFramed(request);
    return FieldText()
        .add("type", hex8(fields.u32(16)))
        .add("start", hex8(fields.u32(20)))
        .add("count", hex8(fields.u32(24)))
        .add("ways", hex8(fields.u32(28)))
        .add("flags", read_cache_flags_text(fields.u8(32)))
        .str();
}

std::string read_cache_reply_text(const PrintOptions&, const MessageView& reply, const MessageView&,
                                  int limit) {
    const MessageView fields = Nail::TslFramed(reply);
    return FieldText()
        .add("tag_count", hex8(fields.u32(16)))
        .add("data_count", hex8(fields.u32(20)))
        .add("word_size", hex8(fields.u32(24)))
        .raw(ByteBlock(reply, 28, limit))
        .str();
}

std::string write_cache_request_text(const PrintOptions&, const MessageView& request, int limit) {
    const MessageView fields = Nail::TslFramed(request);
    return FieldText()
        .add("type", hex8(fields.u32(16)))
        .add("start", hex8(fields.u32(20)))
        .add("count", hex8(fields.u32(24)))
        .add("ways", hex8(fields.u32(28)))
        .add("tag_count", hex8(fields.u32(32)))
        .add("data_count", hex8(fields.u32(36)))
        .add("word_size", hex8(fields.u32(40)))
        .add("tag_only", hex2(fields.u8(44)))
        .raw(ByteBlock(request, 48, limit))
        .str();
}

std::string write_cache_reply_text(const PrintOptions&, const MessageView&, const MessageView&,
                                   int) {
    return std::string();
}

std::string get_tcs_request_text(const PrintOptions&, const MessageView&, int) {
    return std::string();
}

std::string get_tcs_reply_text(const PrintOptions&, const MessageView& reply, const MessageView&,
                               int limit) {
    return ByteBlock(reply, 16, limit);
}

std::string get_tc_status_request_text(const PrintOptions&, const MessageView&, int) {
    return std::string();
}

std::string get_tc_status_reply_text(const PrintOptions& options, const MessageView& reply,
                                     const MessageView&, int) {
    std::string text = "mvpcontrol=" + hex8(Nail::TslFramed(reply).u32(16)) + ", ";
    const uint32_t order = options.variable_params_order != 0 ? 1 : 0;
    const std::vector<tc_status_entry> entries =
        TCStatusEntries(Nail::TslPayloadFrom(reply, 20), order);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const tc_status_entry& e = entries[i];
        text += zel::format_text("\n             [%2d] tcbind=%08x tcstatus=%08x tchalt=%08x "
                                 "vpeconf0=%08x pc=%08x is_last_halted=%08x status=",
                                 static_cast<int>(i), e.tcbind, e.tcstatus, e.tchalt, e.vpeconf0,
                                 e.pc, e.is_last_halted);
        text += hex16(e.status);
    }
    return text;
}

std::string read_tlb_request_text(const PrintOptions&, const MessageView& request, int) {
    const MessageView fields = Nail::TslFramed(request);
    return FieldText()
        .add("index", hex8(fields.u32(16)))
        .add("count", hex8(fields.u32(20)))
        .add("guest", hex8(fields.u32(24)))
        .str();
}

std::string read_tlb_reply_text(const PrintOptions&, const MessageView& reply, const MessageView&,
                                int) {
    const MessageView fields = Nail::TslFramed(reply);
    FieldText text;
    text.add("entrylo0", hex16(fields.u64(16)))
        .add("entrylo1", hex16(fields.u64(24)))
        .add("entryhi", hex16(fields.u64(32)))
        .add("pagemask_legacy", hex8(fields.u32(40)))
        .add("guestctl1", hex8(fields.u32(44)));
    // An older probe's entry ends after guestctl1; nothing is shown for the missing pagemask.
    if (fields.has(48, 8)) {
        text.add("pagemask", hex16(fields.u64(48)));
    }
    return text.str();
}

std::string write_tlb_request_text(const PrintOptions&, const MessageView& request, int) {
    const MessageView fields = Nail::TslFramed(request);
    return FieldText()
        .add("index", hex8(fields.u32(16)))
        .add("guest", hex8(fields.u32(20)))
        .add("entrylo0", hex16(fields.u64(24)))
        .add("entrylo1", hex16(fields.u64(32)))
        .add("entryhi", hex16(fields.u64(40)))
        .add("pagemask_legacy", hex8(fields.u32(48)))
        .add("guestctl1", hex8(fields.u32(52)))
        .add("pagemask", hex16(fields.u64(56)))
        .str();
}

std::string write_tlb_reply_text(const PrintOptions&, const MessageView&, const MessageView&, int) {
    return std::string();
}

std::string bind_tc_request_text(const PrintOptions&, const MessageView& request, int) {
    const MessageView fields = Nail::TslFramed(request);
    return FieldText()
        .add("tc", hex8(fields.u32(16)))
        .add("start_address", hex16(fields.u64(20)))
        .str();
}

std::string bind_tc_reply_text(const PrintOptions&, const MessageView&, const MessageView&, int) {
    return std::string();
}

std::string dcl_setup_command_list_request_text(const PrintOptions&, const MessageView& request,
                                                int limit) {
    return FieldText().raw(DclFields(request, {"count"})).raw(WordBlock(request, 24, limit)).str();
}

std::string dcl_setup_command_list_reply_text(const PrintOptions&, const MessageView& reply,
                                              const MessageView&, int) {
    return DclFields(reply, {"command_list_id"});
}

std::string dcl_run_now_request_text(const PrintOptions&, const MessageView& request, int limit) {
    return FieldText()
        .raw(DclFields(request, {"command_list_count", "arguments_count"}))
        .raw(WordBlock(request, 28, limit))
        .str();
}

std::string dcl_run_now_reply_text(const PrintOptions&, const MessageView& reply,
                                   const MessageView&, int limit) {
    return FieldText()
        .raw(DclFields(reply, {"result_data_count"}))
        .raw(WordBlock(reply, 24, limit))
        .str();
}

std::string dcl_remove_command_list_request_text(const PrintOptions&, const MessageView& request,
                                                 int) {
    return DclFields(request, {"command_list_id"});
}

std::string dcl_remove_command_list_reply_text(const PrintOptions&, const MessageView& reply,
                                               const MessageView&, int) {
    return DclFields(reply, {});
}

std::string dcl_attach_command_list_request_text(const PrintOptions&, const MessageView& request,
                                                 int) {
    return DclFields(request, {"command_list_id", "event_id"});
}

std::string dcl_attach_command_list_reply_text(const PrintOptions&, const MessageView& reply,
                                               const MessageView&, int) {
    return DclFields(reply, {});
}

std::string dcl_detach_command_list_request_text(const PrintOptions&, const MessageView& request,
                                                 int) {
    return DclFields(request, {"command_list_id", "event_id"});
}

std::string dcl_detach_command_list_reply_text(const PrintOptions&, const MessageView& reply,
                                               const MessageView&, int) {
    return DclFields(reply, {});
}

std::string dcl_setup_timed_event_request_text(const PrintOptions&, const MessageView& request,
                                               int) {
    return DclFields(request, {"period", "repeat"});
}

std::string dcl_setup_timed_event_reply_text(const PrintOptions&, const MessageView& reply,
                                             const MessageView&, int) {
    return DclFields(reply, {"event_id"});
}

std::string dcl_remove_event_request_text(const PrintOptions&, const MessageView& request, int) {
    return DclFields(request, {"event_id"});
}

std::string dcl_remove_event_reply_text(const PrintOptions&, const MessageView& reply,
                                        const MessageView&, int) {
    return DclFields(reply, {});
}

std::string dcl_flush_all_request_text(const PrintOptions&, const MessageView& request, int) {
    return DclFields(request, {});
}

std::string dcl_flush_all_reply_text(const PrintOptions&, const MessageView& reply,
                                     const MessageView&, int) {
    return DclFields(reply, {});
}

std::string remote_breakpoint_request_text(const PrintOptions&, const MessageView& request,
                                           int limit) {
    const MessageView fields = Nail::TslFramed(request);
    return FieldText()
        .add("type", hex2(fields.u8(16)))
        .add("insert", hex2(fields.u8(17)))
        .add("size", hex8(fields.u32(20)))
        .add("address", hex16(fields.u64(24)))
        .raw(ByteBlock(request, 32, limit))
        .str();
}

std::string remote_breakpoint_reply_text(const PrintOptions&, const MessageView&,
                                         const MessageView&, int) {
    return std::string();
}

} // namespace tsl

namespace Nail {

const uint8_t kDclVersionBytes[4] = {0x01, 0x00, 0x00, 0x00};

namespace {

const ConstBuffer& DclWords(const ConstBuffer& words) {
    if (words.size % 4 != 0) {
        Error::Raise(0x30002, zel::format_text("DCL data of %zu bytes is not a whole number of "
                                               "32-bit words",
                                               words.size));
    }
    return words;
}

} // namespace

std::vector<tsl::tc_status_entry>
Command<tsl::get_tc_status>::Entries(uint32_t variable_params_order) const {
    const MessageView reply = FramedReply();
    return tsl::TCStatusEntries(Nail::TslPayloadFrom(reply, 20), variable_params_order);
}

uint64_t Command<tsl::read_tlb>::pagemask() const {
    const MessageView reply = FramedReply();
    return reply.has(48, 8) ? reply.u64(48) : reply.u32(40);
}

MessageBuffer Command<tsl::read_tlb>::Reply() const {
    if (ReplyPayloadSize() <= 0) {
        return MessageBuffer();
    }
    return TslCommand::Reply();
}

Command<tsl::dcl_setup_command_list>::Command(const TargetSelector& target,
                                              const ConstBuffer& words)
    : TslDclCommand(target, {DclWords(words)}) {
    PutU32(RequestBytes() + 20, static_cast<uint32_t>(words.size / 4));
}

Command<tsl::dcl_run_now>::Command(const TargetSelector& target, const ConstBuffer& list_words,
                                   const ConstBuffer& argument_words)
    : TslDclCommand(target, {DclWords(list_words), DclWords(argument_words)}) {
    PutU32(RequestBytes() + 20, static_cast<uint32_t>(list_words.size / 4));
    PutU32(RequestBytes() + 24, static_cast<uint32_t>(argument_words.size / 4));
}

} // namespace Nail

#include "protocol/messages/tsl_target_commands.h"

#include <algorithm>

#include "foundation/numbers/target_address.h"
#include "protocol/messages/hex_dump.h"
#include "protocol/messages/text_form.h"

namespace tsl {

using Nail::FieldText;
using Nail::hex16;
using Nail::hex4;
using Nail::hex8;
using Nail::MessageView;
using Nail::PrintOptions;
using Nail::TslPayload;

namespace {

constexpr uint32_t kTcGiven = 0x8000u;

// The first address of a memory dump: the request's address, cut to 32 bits when the options
// say addresses are 32-bit. Without an address kind, a zero address counts in 32 bits and any
// other in 64.
TargetAddress memory_start(const PrintOptions& options, uint64_t address) {
    const bool narrow = options.address_kind == TargetAddress::kind_32 ||
                        (options.address_kind == TargetAddress::kind_unset && address == 0);
    return TargetAddress(address, narrow ? TargetAddress::kind_32 : TargetAddress::kind_64);
}

// The dump lines of memory values (without a heading), trailing white space removed.
std::string memory_dump(const PrintOptions& options, const MessageView& data, std::size_t count,
                        unsigned indent, uint32_t element_size, uint64_t address) {
    std::string text;
    Nail::hex_dump(text, data.data(), std::min(count, data.size()), indent, element_size,
                   static_cast<int>(options.memory_data_order), memory_start(options, address));
    return text;
}

// "data=[n]", a line feed and the dump of at most `limit` bytes of memory.
std::string memory_block(const PrintOptions& options, const MessageView& data, int limit,
                         uint32_t element_size, uint64_t address) {
    return Nail::StripTrailing("data=[" + std::to_string(data.size()) + "]\n" +
                               memory_dump(options, data, Nail::ShownCount(data.size(), limit), 13,
                                           element_size, address));
}

// The seven fixed fields of read_memory and write_memory.
FieldText memory_fields(const MessageView& request) {
    FieldText text;
    text.add("guest_id", hex8(request.u32(16)))
        .add("operation_count", hex8(request.u32(20)))
        .add("memory_type", hex8(request.u32(24)))
        .add("asid", hex8(request.u32(28)))
        .add("element_size", hex8(request.u32(32)))
        .add("element_count", hex8(request.u32(36)))
        .add("address", hex16(request.u64(40)));
    return text;
}

std::string context_text(const PrintOptions& options, const MessageView& request,
                         const MessageView& block) {
    // Tamsel context blocks keep the most significant word of wide registers first.
    return Nail::FormatContextRegisters(options, options.register_data_order, 1, request.u32(24),
                                        request.u16(28), block);
}

} // namespace

comms_thread_id comms_thread_id::FromSelector(const Nail::TargetSelector& target) {
    comms_thread_id entry;
    entry.soc = target.soc;
    entry.core = target.core;
    // Bit 15 marks the thread context, so the thread keeps to bits 0 to 14.
    entry.thread_word = target.thread & 0x7FFFu;
    if (target.has_tc()) {
        entry.thread_word |=
            kTcGiven | (static_cast<uint32_t>(static_cast<uint16_t>(target.tc)) << 16);
    }
    return entry;
}

Nail::TargetSelector comms_thread_id::Selector() const {
    const int16_t tc =
        (thread_word & kTcGiven) ? static_cast<int16_t>(thread_word >> 16) : int16_t(-1);
    return Nail::TargetSelector(soc, core, static_cast<uint16_t>(thread_word & 0x7FFFu), tc);
}

std::vector<uint8_t> ThreadListBytes(const std::vector<Nail::TargetSelector>& targets,
                                     uint32_t order) {
    std::vector<uint8_t> bytes;
    bytes.reserve(targets.size() * 12);
    auto put = [&](uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            const int shift = order == 1 ? 24 - 8 * i : 8 * i;
            bytes.push_back(static_cast<uint8_t>(word >> shift));
        }
    };
    for (const Nail::TargetSelector& target : targets) {
        const comms_thread_id entry = comms_thread_id::FromSelector(target);
        put(entry.soc);
        put(entry.core);
        put(entry.thread_word);
    }
    return bytes;
}

std::string reset_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText()
        .add("reset_type",
             Nail::EnumText("reset_type", request.u32(16), Nail::kResetTypeNames, hex8))
        .str();
}

std::string reset_reply_text(const PrintOptions&, const MessageView&, const MessageView&, int) {
    return std::string();
}

std::string suspend_request_text(const PrintOptions& options, const MessageView& request, int) {
    return Nail::TargetListText(options, TslPayload(request));
}

std::string suspend_reply_text(const PrintOptions&, const MessageView&, const MessageView&, int) {
    return std::string();
}

std::string resume_request_text(const PrintOptions& options, const MessageView& request, int) {
    return FieldText()
        .add("step_count", hex8(request.u32(16)))
        .raw(Nail::TargetListText(options, TslPayload(request).from(4)))
        .str();
}

std::string resume_reply_text(const PrintOptions&, const MessageView&, const MessageView&, int) {
    return std::string();
}

std::string inquiry_request_text(const PrintOptions&, const MessageView&, int) {
    return std::string();
}

std::string inquiry_reply_text(const PrintOptions&, const MessageView& reply, const MessageView&,
                               int) {
    static const Nail::FlagName flags[] = {{63, "reset_occurred"}, {62, "target_powered_off"}};
    const MessageView payload = TslPayload(reply);
    return FieldText()
        .add("pc", hex16(payload.u64(0)))
        .add("status", Nail::TargetStatusName(static_cast<uint32_t>(payload.u64(8))))
        .add("status_data", hex16(payload.u64(16)))
        .add("flags", Nail::FlagWordText(payload.u64(24), flags, hex16))
        .str();
}

std::string read_memory_request_text(const PrintOptions&, const MessageView& request, int) {
    return memory_fields(request).str();
}

std::string read_memory_reply_text(const PrintOptions& options, const MessageView& reply,
                                   const MessageView& request, int limit) {
    return memory_block(options, TslPayload(reply), limit, request.u32(32), request.u64(40));
}

std::string write_memory_request_text(const PrintOptions& options, const MessageView& request,
                                      int limit) {
    return memory_fields(request)
        .raw(memory_block(options, TslPayload(request).from(32), limit, request.u32(32),
                          request.u64(40)))
        .str();
}

std::string write_memory_reply_text(const PrintOptions&, const MessageView&, const MessageView&,
                                    int) {
    return std::string();
}

std::string read_mod_write_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText()
        .add("guest_id", hex8(request.u32(16)))
        .add("operation_count", hex8(request.u32(20)))
        .add("memory_type", hex8(request.u32(24)))
        .add("asid", hex8(request.u32(28)))
        .add("operation", Nail::OperationWordText(request.u32(32)))
        .add("element_size", hex8(request.u32(36)))
        .add("address", hex16(request.u64(40)))
        .add("new_value", hex16(request.u64(48)))
        .add("modify_mask", hex16(request.u64(56)))
        .str();
}

std::string read_mod_write_reply_text(const PrintOptions& options, const MessageView& reply,
                                      const MessageView& request, int limit) {
    const uint32_t size = request.u32(36);
    if (size != 1 && size != 2 && size != 4 && size != 8) {
        return std::string();
    }
    const Nail::OperationWord operation = Nail::DecodeOperationWord(request.u32(32));
    const uint64_t address = request.u64(40);
    const MessageView values = TslPayload(reply);
    const std::size_t total = values.size();
    const std::size_t visible = Nail::ShownCount(total, limit);
    const bool both = operation.old_values && operation.new_values;
    // With both, the first half of the payload holds the old and the second half the new
    // values, and each shows half of the byte limit.
    const std::size_t new_start = both ? total / (2 * size) * size : 0;
    const std::size_t count = both ? visible / (2 * size) * size : visible / size * size;
    std::string text;
    if (operation.old_values) {
        text += Nail::StripTrailing("old_values=\n" +
                                    memory_dump(options, values, count, 11, size, address));
    }
    if (operation.new_values) {
        if (operation.old_values) {
            text += ", ";
        }
        text += Nail::StripTrailing("new_values=\n" + memory_dump(options, values.from(new_start),
                                                                  count, 11, size, address));
    }
    return text;
}

std::string write_registers_request_text(const PrintOptions& options, const MessageView& request,
                                         int) {
    return FieldText()
        .add("guest_id", hex8(request.u32(16)))
        .add("tc_id", hex8(request.u32(20)))
        .add("num_registers", hex8(request.u32(24)))
        .raw(Nail::TslRegisterRequestText(options, request))
        .str();
}

std::string write_registers_reply_text(const PrintOptions&, const MessageView&, const MessageView&,
                                       int) {
    return std::string();
}

std::string read_registers_request_text(const PrintOptions& options, const MessageView& request,
                                        int) {
    return FieldText()
        .add("guest_id", hex8(request.u32(16)))
        .add("tc_id", hex8(request.u32(20)))
        .add("num_registers", hex8(request.u32(24)))
        .raw(Nail::TslRegisterReplyText(options, MessageView(), request))
        .str();
}

std::string read_registers_reply_text(const PrintOptions& options, const MessageView& reply,
                                      const MessageView& request, int) {
    return Nail::TslRegisterReplyText(options, TslPayload(reply), request);
}

std::string read_mod_write_registers_request_text(const PrintOptions& options,
                                                  const MessageView& request, int) {
    return FieldText()
        .add("guest_id", hex8(request.u32(16)))
        .add("tc_id", hex8(request.u32(20)))
        .add("operation", Nail::OperationWordText(request.u32(24)))
        .add("num_registers", hex8(request.u32(28)))
        .add("new_value", hex16(request.u64(32)))
        .add("modify_mask", hex16(request.u64(40)))
        .add("registers", Nail::FormatRegisterList(options, TslPayload(request).from(32)))
        .str();
}

std::string read_mod_write_registers_reply_text(const PrintOptions& options,
                                                const MessageView& reply,
                                                const MessageView& request, int) {
    return Nail::TslReadModWriteRegistersReplyText(options, reply, request);
}

std::string read_context_request_text(const PrintOptions&, const MessageView& request, int) {
    return FieldText()
        .add("guest_id", hex8(request.u32(16)))
        .add("tc_id", hex8(request.u32(20)))
        .add("context", Nail::ContextModeName(request.u32(24)))
        .add("context_size", hex4(request.u16(28)))
        .str();
}

std::string read_context_reply_text(const PrintOptions& options, const MessageView& reply,
                                    const MessageView& request, int) {
    return context_text(options, request, TslPayload(reply));
}

std::string write_context_request_text(const PrintOptions& options, const MessageView& request,
                                       int) {
    return FieldText()
        .add("guest_id", hex8(request.u32(16)))
        .add("tc_id", hex8(request.u32(20)))
        .add("context", hex8(request.u32(24)))
        .add("context_size", hex4(request.u16(28)))
        .raw(context_text(options, request, TslPayload(request).from(14)))
        .str();
}

std::string write_context_reply_text(const PrintOptions&, const MessageView&, const MessageView&,
                                     int) {
    return std::string();
}

std::string read_core_config_request_text(const PrintOptions&, const MessageView&, int) {
    return std::string();
}

std::string read_core_config_reply_text(const PrintOptions&, const MessageView& reply,
                                        const MessageView&, int) {
    const Nail::CoreByteOrders orders = Nail::DecodeCoreByteOrders(TslPayload(reply).u8(16));
    auto name = [](bool big) { return Nail::ByteOrderText(big ? 1 : 0); };
    return FieldText()
        .add("endian",
             "command:" + name(orders.command) + " memory_data:" + name(orders.memory_data) +
                 " register_data:" + name(orders.register_data) + " variable_params:" +
                 name(orders.variable_params) + " channel_data:" + name(orders.channel_data) +
                 " target:" + name(orders.target) + " unused_bits:" + Nail::hex2(orders.spare))
        .str();
}

} // namespace tsl

namespace Nail {

uint64_t Command<tsl::inquiry>::ReplyField(std::size_t offset) const {
    return TslPayload(HeldReply()).u64(offset);
}

std::vector<uint8_t> Command<tsl::inquiry>::channel_bitmap() const {
    if (!has_channel_bitmap()) {
        return {};
    }
    const MessageView bitmap = TslPayload(ReplyView()).slice(32, 32);
    return std::vector<uint8_t>(bitmap.data(), bitmap.data() + bitmap.size());
}

} // namespace Nail

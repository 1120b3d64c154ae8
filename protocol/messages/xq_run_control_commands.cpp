#include "protocol/messages/xq_run_control_commands.h"

#include <stdexcept>

#include "protocol/messages/text_form.h"

namespace {

using Nail::EnumName;
using Nail::FieldText;
using Nail::FlagName;
using Nail::hex1;
using Nail::hex2;
using Nail::hex4;
using Nail::hex8;
using Nail::MessageView;

const EnumName kSignalNumbers[] = {
    {0, "running"},
    {1, "stopped"},
    {2, "halted"},
    {3, "start_up"},
    {4, "safe"},
    {5, "stub_fail"},
    {6, "running_no_debug"},
    {7, "in_reset"},
    {8, "programming"},
    {10, "core_offline"},
    {11, "target_not_ready"},
    {12, "vpe_has_no_tcs"},
    {13, "powered_off"},
    {14, "debugging_disabled"},
};

const EnumName kSignalCategories[] = {
    {0, "undefined"},      {1, "thread_halted"},    {2, "memory_fault"},
    {7, "expected_reset"}, {8, "unexpected_reset"}, {9, "erasing_flash"},
    {10, "writing_flash"}, {11, "flash_error"},     {14, "pyrn_locked_up"},
};

const EnumName kMarkers[] = {
    {0, "general"}, {1, "start"}, {2, "stop"}, {3, "end_of_profile"}, {4, "overlay_change"},
};

const FlagName kExtendedStatusBits[] = {
    {7, "step_acknowledge_bit"},
    {8, "implicit_stop_bit"},
};

const FlagName kTargetStatusBits[] = {
    {0, "console_powered_off"}, {1, "console_resetting"},  {2, "stub_1k_loaded"},
    {3, "stub_full_loaded"},    {4, "stub_1k_failed"},     {5, "stub_full_failed"},
    {6, "stub_full_corrupted"}, {7, "stub_full_reloaded"},
};

const FlagName kXqStatusBits[] = {
    {2, "flash_stub_not_present"},
    {3, "unmatched_version_numbers"},
};

const FlagName kProfileRequestBits[] = {
    {0, "generate_tpp"},
    {1, "generate_ssp"},
};

} // namespace

namespace xq {

void CheckReplyPayload44(uint16_t payload_length) {
    Nail::CheckReplyPayload(44, payload_length);
}

void CheckReplyPayload88(uint16_t payload_length) {
    Nail::CheckReplyPayload(88, payload_length);
}

uint8_t ThreadMaskOf(std::initializer_list<uint16_t> threads) {
    uint8_t mask = 0;
    for (uint16_t thread : threads) {
        mask = static_cast<uint8_t>(mask | ThreadMask(thread));
    }
    return mask;
}

std::string reset_type_text(uint32_t value) {
    return Nail::EnumText("reset_type", value, Nail::kResetTypeNames, hex8);
}

std::string signal_number_text(uint8_t value) {
    return Nail::EnumText("signal_number", value, kSignalNumbers, hex2);
}

std::string signal_category_text(uint8_t value) {
    return Nail::EnumText("signal_category", value, kSignalCategories, hex2);
}

std::string marker_text(uint8_t value) {
    return Nail::EnumText("marker", value, kMarkers, hex2);
}

std::string extended_status_text(uint16_t value) {
    return Nail::FlagWordText(value, kExtendedStatusBits, hex4);
}

std::string target_status_text(uint8_t value) {
    return Nail::FlagWordText(value, kTargetStatusBits, hex2);
}

std::string xq_status_text(uint8_t value) {
    return Nail::FlagWordText(value, kXqStatusBits, hex2);
}

std::string profile_request_flags_text(uint8_t value) {
    return Nail::FlagWordText(value, kProfileRequestBits, hex2);
}

std::string profile_sample_flags_text(uint8_t value) {
    return "num_trace_sets:" + hex1(value & 0x0Fu) + " mode:" + Nail::BitText(value, 7) +
           " unused_bits:" + hex2(value & 0x70u);
}

std::string read_version_reply_text(const Nail::PrintOptions&, const MessageView& reply,
                                    const MessageView&, int) {
    const MessageView fields = Nail::XqFramed(reply);
    return FieldText()
        .add("vmajor", hex8(fields.u32(10)))
        .add("vminor", hex8(fields.u32(14)))
        .add("revision", Nail::TextField(fields, 18, 4))
        .add("date", Nail::TextField(fields, 22, 16))
        .add("time", Nail::TextField(fields, 38, 12))
        .add("insig", Nail::TextField(fields, 50, 4))
        .str();
}

std::string inquiry_reply_text(const Nail::PrintOptions&, const MessageView& reply,
                               const MessageView&, int) {
    const MessageView fields = Nail::XqFramed(reply);
    return FieldText()
        .add("pc", hex8(fields.u32(10)))
        .add("signal_number", signal_number_text(fields.u8(14)))
        .add("signal_category", signal_category_text(fields.u8(15)))
        .add("extended_status_data", extended_status_text(fields.u16(16)))
        .add("target_status", target_status_text(fields.u8(18)))
        .add("target_history", target_status_text(fields.u8(19)))
        .add("xq_status", xq_status_text(fields.u8(20)))
        .add("xq_history", xq_status_text(fields.u8(21)))
        .str();
}

std::string profile_data_request_request_text(const Nail::PrintOptions&, const MessageView& request,
                                              int) {
    const MessageView fields = Nail::XqFramed(request);
    return FieldText()
        .add("marker", marker_text(fields.u8(12)))
        .add("flags", profile_request_flags_text(fields.u8(13)))
        .str();
}

std::string profile_data_request_reply_text(const Nail::PrintOptions&, const MessageView& reply,
                                            const MessageView&, int) {
    const MessageView fields = Nail::XqFramed(reply);
    FieldText text;
    text.add("pc", hex8(fields.u32(22)))
        .add("sp", hex8(fields.u32(26)))
        .add("flags", profile_sample_flags_text(fields.u8(32)))
        .add("trmcr", hex2(fields.u8(33)));
    for (unsigned pair = 0; pair < 8; ++pair) {
        const std::string number = std::to_string(pair + 1);
        text.add("src" + number, hex8(fields.u32(34 + 8 * pair)));
        text.add("dest" + number, hex8(fields.u32(38 + 8 * pair)));
    }
    return text.str();
}

std::string get_xq_mode_reply_text(const Nail::PrintOptions&, const MessageView& reply,
                                   const MessageView&, int) {
    return FieldText().add("mode", Nail::XQModeName(Nail::XqFramed(reply).u16(10))).str();
}

std::string enable_core_request_text(const Nail::PrintOptions&, const MessageView& request, int) {
    return FieldText().add("enable", hex4(Nail::XqFramed(request).u16(10))).str();
}

} // namespace xq

namespace Nail {

ProfileData DecodeProfileData(const MessageView& reply) {
    const MessageView fields = Nail::XqFramed(reply);
    ProfileData data;
    for (std::size_t i = 0; i < 6; ++i) {
        data.first_block[i] = fields.u8(10 + i);
        data.second_block[i] = fields.u8(16 + i);
    }
    data.pc = fields.u32(22);
    data.sp = fields.u32(26);
    const uint8_t flags = fields.u8(32);
    data.num_trace_sets = flags & 0x0Fu;
    data.mode = (flags & 0x80u) != 0;
    data.spare_flag_bits = flags & 0x70u;
    data.trmcr = fields.u8(33);
    for (std::size_t i = 0; i < data.trace.size(); ++i) {
        data.trace[i] = fields.u32(34 + 4 * i);
    }
    return data;
}

std::array<uint8_t, 32> Command<xq::inquiry>::channel_bitmap() const {
    if (!has_channel_bitmap()) {
        throw std::out_of_range("the inquiry reply carries no channel bitmap");
    }
    const MessageView fields = FramedReply();
    std::array<uint8_t, 32> bitmap{};
    for (std::size_t i = 0; i < bitmap.size(); ++i) {
        bitmap[i] = fields.u8(22 + i);
    }
    return bitmap;
}

void Command<xq::profile_data_request>::SetRequest(const ProfileRequest& request) {
    SetMarker(request.marker);
    SetFlags(static_cast<uint8_t>((request.further_flags & 0xFCu) |
                                  (request.generate_tpp ? 1u : 0u) |
                                  (request.generate_ssp ? 2u : 0u)));
}

} // namespace Nail

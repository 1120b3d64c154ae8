// The xq commands that control a probe and the cores behind it and ask for their state: the
// probe's version and mode, the three kinds of reset, suspend and resume of the threads of one
// core, the state of a core and thread, switching a core on or off, and one profiling sample.
//
// Fields that the XQ device fills (marked "sender" below) are 0 after construction and are
// written through the setters before the command is sent.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "protocol/messages/xq_command.h"

namespace Nail {

// The kinds of reset a caller can ask a device for; the text forms name them "reset_type".
enum class ResetType : uint32_t {
    probe = 0,
    soft = 1,
    hard_run = 2,
    hard_halt = 3,
    hard_auto = 4,
    hard_all_halt = 5,
    hard_all_run = 6,
    tap_both = 7,
    tap_async = 8,
    tap_sync = 9,
};

// The caller's request for one profiling sample.
struct ProfileRequest {
    uint8_t marker = 0;
    bool generate_tpp = false;
    bool generate_ssp = false;
    // Bits 2 to 7 are passed on to the probe; bits 0 and 1 are the two flags above.
    uint8_t further_flags = 0;
};

// One decoded profiling sample, in host order.
struct ProfileData {
    std::array<uint8_t, 6> first_block{};
    std::array<uint8_t, 6> second_block{};
    uint32_t pc = 0;
    uint32_t sp = 0;
    uint8_t num_trace_sets = 0;
    bool mode = false;
    uint8_t spare_flag_bits = 0; // bits 4 to 6 of the flags byte, in place
    uint8_t trmcr = 0;
    // src1, dest1, src2, dest2, ..., src8, dest8.
    std::array<uint32_t, 16> trace{};
};

// The decoded profile_data_request reply. The reply must hold the whole 88-byte sample, as an
// accepted reply does; a shorter message raises std::out_of_range rather than being read past.
ProfileData DecodeProfileData(const MessageView& reply);

} // namespace Nail

namespace xq {

Nail::ReplyPrinter read_version_reply_text;
struct read_version : xq_tag<0x04, 0, 44, 44> {
    static constexpr const char* name = "read_version";
    static constexpr auto reply_text = &read_version_reply_text;
};

struct reset_and_debug : xq_tag<0x05, 0, 0, 0> {
    static constexpr const char* name = "reset_and_debug";
};

struct suspend : xq_tag<0x06, 0, 0, 0> {
    static constexpr const char* name = "suspend";
};

// The last 32 bytes of the reply's fixed fields, the channel bitmap, may be missing.
Nail::ReplyPrinter inquiry_reply_text;
struct inquiry : xq_tag<0x0a, 0, 44, 12> {
    static constexpr const char* name = "inquiry";
    static constexpr auto reply_text = &inquiry_reply_text;
};

struct xq_reset : xq_tag<0x0b, 0, 0, 0> {
    static constexpr const char* name = "xq_reset";
};

struct make_safe : xq_tag<0x0d, 0, 0, 0> {
    static constexpr const char* name = "make_safe";
};

Nail::RequestPrinter profile_data_request_request_text;
Nail::ReplyPrinter profile_data_request_reply_text;
struct profile_data_request : xq_tag<0x0e, 4, 88, 88> {
    static constexpr const char* name = "profile_data_request";
    static constexpr auto request_text = &profile_data_request_request_text;
    static constexpr auto reply_text = &profile_data_request_reply_text;
};

struct resume : xq_tag<0x1c, 0, 0, 0> {
    static constexpr const char* name = "resume";
};

Nail::ReplyPrinter get_xq_mode_reply_text;
struct get_xq_mode : xq_tag<0x45, 0, 2, 2> {
    static constexpr const char* name = "get_xq_mode";
    static constexpr auto reply_text = &get_xq_mode_reply_text;
};

Nail::RequestPrinter enable_core_request_text;
struct enable_core : xq_tag<0x46, 2, 0, 0> {
    static constexpr const char* name = "enable_core";
    static constexpr auto request_text = &enable_core_request_text;
};

// The reply-size checks of read_version and profile_data_request: an empty payload raises
// 0x90003, a shorter one 0x100003.
void CheckReplyPayload44(uint16_t payload_length);
void CheckReplyPayload88(uint16_t payload_length);

// The mask byte of a set of threads of one core (bit n for thread n). A thread of 8 or more
// cannot travel in the mask and is refused with 0x30002.
uint8_t ThreadMaskOf(std::initializer_list<uint16_t> threads);

// Value names and bit texts of the fields of this group.
std::string reset_type_text(uint32_t value);
std::string signal_number_text(uint8_t value);
std::string signal_category_text(uint8_t value);
std::string marker_text(uint8_t value);
std::string extended_status_text(uint16_t value);
std::string target_status_text(uint8_t value);
std::string xq_status_text(uint8_t value);
std::string profile_request_flags_text(uint8_t value);
std::string profile_sample_flags_text(uint8_t value);

} // namespace xq

namespace Nail {

template <>
class Command<xq::read_version> final : public XqCommand<xq::read_version> {
public:
    Command() = default;

    uint32_t vmajor() const { return FramedReply().u32(10); }
    uint32_t vminor() const { return FramedReply().u32(14); }
    // The text fields as the probe sent them (not escaped).
    std::string revision() const { return FramedReply().text(18, 4); }
    std::string date() const { return FramedReply().text(22, 16); }
    std::string time() const { return FramedReply().text(38, 12); }
    std::string insig() const { return FramedReply().text(50, 4); }
};

template <>
class Command<xq::reset_and_debug> final : public XqCommand<xq::reset_and_debug> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
};

template <>
class Command<xq::suspend> final : public XqCommand<xq::suspend> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    // Names several threads of the core at once (bit n for thread n; see xq::ThreadMaskOf).
    void SetThreadMask(uint8_t mask) { RequestBytes()[5] = mask; }
};

template <>
class Command<xq::resume> final : public XqCommand<xq::resume> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    // Names several threads of the core at once (bit n for thread n; see xq::ThreadMaskOf).
    void SetThreadMask(uint8_t mask) { RequestBytes()[5] = mask; }
};

template <>
class Command<xq::inquiry> final : public XqCommand<xq::inquiry> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}

    uint32_t pc() const { return FramedReply().u32(10); }
    uint8_t signal_number() const { return FramedReply().u8(14); }
    uint8_t signal_category() const { return FramedReply().u8(15); }
    uint16_t extended_status_data() const { return FramedReply().u16(16); }
    uint8_t target_status() const { return FramedReply().u8(18); }
    uint8_t target_history() const { return FramedReply().u8(19); }
    uint8_t xq_status() const { return FramedReply().u8(20); }
    uint8_t xq_history() const { return FramedReply().u8(21); }
    // Only a reply of at least 44 payload bytes carries the 32 bytes of channel bits.
    bool has_channel_bitmap() const { return XqPayload(HeldReply()).size() >= 44; }
    // Channel n is bit (n mod 8) of byte n / 8. Raises std::out_of_range without a bitmap.
    std::array<uint8_t, 32> channel_bitmap() const;
};

template <>
class Command<xq::xq_reset> final : public XqCommand<xq::xq_reset> {
public:
    Command() = default;
};

template <>
class Command<xq::make_safe> final : public XqCommand<xq::make_safe> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
};

template <>
class Command<xq::profile_data_request> final : public XqCommand<xq::profile_data_request> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}

    void SetMarker(uint8_t marker) { RequestBytes()[12] = marker; }
    void SetFlags(uint8_t flags) { RequestBytes()[13] = flags; }
    // Marker and flags byte from the caller's request.
    void SetRequest(const ProfileRequest& request);

    ProfileData profile_data() const { return DecodeProfileData(HeldReply()); }
};

template <>
class Command<xq::get_xq_mode> final : public XqCommand<xq::get_xq_mode> {
public:
    Command() = default;
    uint16_t mode() const { return FramedReply().u16(10); }
};

template <>
class Command<xq::enable_core> final : public XqCommand<xq::enable_core> {
public:
    explicit Command(const TargetSelector& target) : XqCommand(target) {}
    // 1 switches the core on, 0 off; the caller's flag byte travels zero-extended.
    void SetEnable(uint8_t enable) { PutU16(RequestBytes() + 10, enable); }
};

} // namespace Nail

// The Tamsel commands that download a new probe firmware image (flash_start, flash_data,
// flash_end), manage the flash devices the probe programs on the target (flash_device_*), drive
// the probe's trace capture (configure_trace, poll_trace, trace_count) and group cores into teams
// (create_team, delete_team, list_teams).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/messages/tsl_command.h"

namespace tsl {

Nail::RequestPrinter flash_start_request_text;
struct flash_start : tsl_tag<57, 4, 0, 0> {
    static constexpr const char* name = "flash_start";
    static constexpr auto request_text = &flash_start_request_text;
};

Nail::RequestPrinter flash_data_request_text;
struct flash_data : tsl_tag<58, 4, 0, 0> {
    static constexpr const char* name = "flash_data";
    static constexpr auto request_text = &flash_data_request_text;
};

struct flash_end : tsl_tag<59, 0, 0, 0> {
    static constexpr const char* name = "flash_end";
};

Nail::RequestPrinter configure_trace_request_text;
Nail::ReplyPrinter configure_trace_reply_text;
struct configure_trace : tsl_tag<80, 24, 8, 8> {
    static constexpr const char* name = "configure_trace";
    static constexpr auto request_text = &configure_trace_request_text;
    static constexpr auto reply_text = &configure_trace_reply_text;
};

Nail::ReplyPrinter poll_trace_reply_text;
struct poll_trace : tsl_tag<81, 0, 12, 12> {
    static constexpr const char* name = "poll_trace";
    static constexpr auto reply_text = &poll_trace_reply_text;
};

Nail::RequestPrinter trace_count_request_text;
Nail::ReplyPrinter trace_count_reply_text;
struct trace_count : tsl_tag<82, 8, 12, 12> {
    static constexpr const char* name = "trace_count";
    static constexpr auto request_text = &trace_count_request_text;
    static constexpr auto reply_text = &trace_count_reply_text;
};

Nail::RequestPrinter create_team_request_text;
Nail::ReplyPrinter create_team_reply_text;
struct create_team : tsl_tag<90, 0, 4, 4> {
    static constexpr const char* name = "create_team";
    static constexpr auto request_text = &create_team_request_text;
    static constexpr auto reply_text = &create_team_reply_text;
};

Nail::RequestPrinter delete_team_request_text;
struct delete_team : tsl_tag<91, 4, 0, 0> {
    static constexpr const char* name = "delete_team";
    static constexpr auto request_text = &delete_team_request_text;
};

Nail::ReplyPrinter list_teams_reply_text;
struct list_teams : tsl_tag<92, 0, 0, 0> {
    static constexpr const char* name = "list_teams";
    static constexpr auto reply_text = &list_teams_reply_text;
};

Nail::RequestPrinter flash_device_configure_request_text;
struct flash_device_configure : tsl_tag<96, 80, 0, 0> {
    static constexpr const char* name = "flash_device_configure";
    static constexpr auto request_text = &flash_device_configure_request_text;
};

Nail::ReplyPrinter flash_device_list_reply_text;
struct flash_device_list : tsl_tag<97, 0, 0, 0> {
    static constexpr const char* name = "flash_device_list";
    static constexpr auto reply_text = &flash_device_list_reply_text;
};

Nail::RequestPrinter flash_device_settings_request_text;
Nail::ReplyPrinter flash_device_settings_reply_text;
struct flash_device_settings : tsl_tag<98, 64, 0, 0> {
    static constexpr const char* name = "flash_device_settings";
    static constexpr auto request_text = &flash_device_settings_request_text;
    static constexpr auto reply_text = &flash_device_settings_reply_text;
};

Nail::RequestPrinter flash_device_remove_request_text;
struct flash_device_remove : tsl_tag<99, 64, 0, 0> {
    static constexpr const char* name = "flash_device_remove";
    static constexpr auto request_text = &flash_device_remove_request_text;
};

Nail::RequestPrinter flash_device_command_request_text;
struct flash_device_command : tsl_tag<100, 20, 0, 0> {
    static constexpr const char* name = "flash_device_command";
    static constexpr auto request_text = &flash_device_command_request_text;
};

// The bytes of a flash-device name field.
constexpr std::size_t kFlashDeviceNameSize = 64;
// The bytes of one flash-device record of a flash_device_list reply.
constexpr std::size_t kFlashDeviceRecordSize = 80;
// The bytes of one member record of a list_teams reply.
constexpr std::size_t kTeamMemberRecordSize = 16;

// One flash device the probe knows: its name, start address and length in bytes.
struct flash_device_record {
    std::string name;
    uint64_t address = 0;
    uint64_t size = 0;
};

// One member of a team, as a list_teams reply names it.
struct team_member_record {
    uint32_t team = 0;
    Nail::TargetSelector target;
};

// The whole records of a reply's variable data, numbers read in the given byte order (1
// big-endian, anything else little-endian); a trailing partial record is ignored.
std::vector<flash_device_record> FlashDeviceRecords(const Nail::MessageView& records,
                                                    uint32_t order);
std::vector<team_member_record> TeamMemberRecords(const Nail::MessageView& records, uint32_t order);

// The names of the trace commands, trace types, trace states and flash commands; a value without
// a name prints "<unknown value for " the enumeration " : " eight hex digits ">".
std::string trace_cmd_text(uint32_t value);
std::string trace_type_text(uint32_t value);
std::string trace_status_text(int32_t value);
std::string flash_cmd_text(uint32_t value);

Nail::ReplyPrinter flash_start_reply_text;
Nail::ReplyPrinter flash_data_reply_text;
Nail::RequestPrinter flash_end_request_text;
Nail::ReplyPrinter flash_end_reply_text;
Nail::RequestPrinter poll_trace_request_text;
Nail::ReplyPrinter delete_team_reply_text;
Nail::RequestPrinter list_teams_request_text;
Nail::ReplyPrinter flash_device_configure_reply_text;
Nail::RequestPrinter flash_device_list_request_text;
Nail::ReplyPrinter flash_device_remove_reply_text;
Nail::ReplyPrinter flash_device_command_reply_text;

} // namespace tsl

namespace Nail {

// Writes a flash-device name into its 64-byte field: zero-filled, then at most 64 characters of
// the name (a name of 64 characters or more has no terminator).
void PutFlashDeviceName(uint8_t* field, const std::string& name);

template <>
class Command<tsl::flash_start> final : public TslCommand<tsl::flash_start> {
public:
    Command() = default;
    void SetImageSize(uint32_t size) { PutU32(RequestBytes() + 16, size); }
};

template <>
class Command<tsl::flash_data> final : public TslCommand<tsl::flash_data> {
public:
    // The next chunk of the image; the constructor writes `chunk_size` from its length.
    Command(const TargetSelector& target, const ConstBuffer& data);
};

template <>
class Command<tsl::flash_end> final : public TslCommand<tsl::flash_end> {
public:
    Command() = default;
};

template <>
class Command<tsl::configure_trace> final : public TslCommand<tsl::configure_trace> {
public:
    // The file name bytes, with their terminating NUL.
    Command(const TargetSelector& target, const ConstBuffer& file_name)
        : TslCommand(target, {file_name}) {}
    void SetTraceCmd(uint32_t command) { PutU32(RequestBytes() + 16, command); }
    void SetTraceType(uint32_t type) { PutU32(RequestBytes() + 20, type); }
    void SetConnectionOrSize(uint32_t value) { PutU32(RequestBytes() + 24, value); }
    void SetChannelOrPort(uint32_t value) { PutU32(RequestBytes() + 28, value); }
    void SetOffset(uint64_t offset) { PutU64(RequestBytes() + 32, offset); }

    uint32_t record_sz() const { return FramedReply().u32(16); }
    uint32_t port_num() const { return FramedReply().u32(20); }
};

template <>
class Command<tsl::poll_trace> final : public TslCommand<tsl::poll_trace> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    int32_t trace_status() const { return static_cast<int32_t>(FramedReply().u32(16)); }
    uint64_t data_count() const { return FramedReply().u64(20); }
};

template <>
class Command<tsl::trace_count> final : public TslCommand<tsl::trace_count> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetImtrNum(uint64_t number) { PutU64(RequestBytes() + 16, number); }
    uint64_t imtr_rec() const { return FramedReply().u64(16); }
    uint32_t offset() const { return FramedReply().u32(24); }
};

template <>
class Command<tsl::create_team> final : public TslCommand<tsl::create_team> {
public:
    // The first member addresses the request; the others follow as 12-byte thread-list entries
    // in the probe's variable-parameter order.
    Command(const TargetSelector& target, const ConstBuffer& members)
        : TslCommand(target, {members}) {}
    uint32_t team_id() const { return FramedReply().u32(16); }
};

template <>
class Command<tsl::delete_team> final : public TslCommand<tsl::delete_team> {
public:
    Command() = default;
    void SetTeamId(uint32_t id) { PutU32(RequestBytes() + 16, id); }
};

template <>
class Command<tsl::list_teams> final : public TslCommand<tsl::list_teams> {
public:
    Command() = default;
    // The reply's whole member records, read in the probe's variable-parameter order.
    std::vector<tsl::team_member_record> Members(uint32_t variable_params_order) const;
};

template <>
class Command<tsl::flash_device_configure> final : public TslCommand<tsl::flash_device_configure> {
public:
    // The settings text bytes, with their terminating NUL. The name starts empty.
    Command(const TargetSelector& target, const ConstBuffer& settings)
        : TslCommand(target, {settings}) {}
    void SetName(const std::string& name) { PutFlashDeviceName(RequestBytes() + 16, name); }
    void SetAddress(uint64_t address) { PutU64(RequestBytes() + 80, address); }
    void SetSize(uint64_t size) { PutU64(RequestBytes() + 88, size); }
};

template <>
class Command<tsl::flash_device_list> final : public TslCommand<tsl::flash_device_list> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    // The reply's whole records, address and size read in the probe's variable-parameter order.
    std::vector<tsl::flash_device_record> Devices(uint32_t variable_params_order) const;
};

template <>
class Command<tsl::flash_device_settings> final : public TslCommand<tsl::flash_device_settings> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetName(const std::string& name) { PutFlashDeviceName(RequestBytes() + 16, name); }
    // The reply's settings text, up to its first NUL.
    std::string SettingsText() const;
};

template <>
class Command<tsl::flash_device_remove> final : public TslCommand<tsl::flash_device_remove> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetName(const std::string& name) { PutFlashDeviceName(RequestBytes() + 16, name); }
};

template <>
class Command<tsl::flash_device_command> final : public TslCommand<tsl::flash_device_command> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetFlashCmd(uint32_t command) { PutU32(RequestBytes() + 16, command); }
    void SetAddress(uint64_t address) { PutU64(RequestBytes() + 20, address); }
    void SetSize(uint64_t size) { PutU64(RequestBytes() + 28, size); }
};

} // namespace Nail

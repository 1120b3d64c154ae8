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

struct flash_start {
    static constexpr uint16_t id = 57;
    static constexpr const char* name = "flash_start";
    static constexpr uint16_t request_fixed = 4;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct flash_data {
    static constexpr uint16_t id = 58;
    static constexpr const char* name = "flash_data";
    static constexpr uint16_t request_fixed = 4;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct flash_end {
    static constexpr uint16_t id = 59;
    static constexpr const char* name = "flash_end";
    static constexpr uint16_t request_fixed = 0;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct configure_trace {
    static constexpr uint16_t id = 80;
    static constexpr const char* name = "configure_trace";
    static constexpr uint16_t request_fixed = 24;
    static constexpr int reply_fixed = 8;
    static constexpr int reply_required = 8;
    static constexpr bool tc_valid = false;
};
struct poll_trace {
    static constexpr uint16_t id = 81;
    static constexpr const char* name = "poll_trace";
    static constexpr uint16_t request_fixed = 0;
    static constexpr int reply_fixed = 12;
    static constexpr int reply_required = 12;
    static constexpr bool tc_valid = false;
};
struct trace_count {
    static constexpr uint16_t id = 82;
    static constexpr const char* name = "trace_count";
    static constexpr uint16_t request_fixed = 8;
    static constexpr int reply_fixed = 12;
    static constexpr int reply_required = 12;
    static constexpr bool tc_valid = false;
};
struct create_team {
    static constexpr uint16_t id = 90;
    static constexpr const char* name = "create_team";
    static constexpr uint16_t request_fixed = 0;
    static constexpr int reply_fixed = 4;
    static constexpr int reply_required = 4;
    static constexpr bool tc_valid = false;
};
struct delete_team {
    static constexpr uint16_t id = 91;
    static constexpr const char* name = "delete_team";
    static constexpr uint16_t request_fixed = 4;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct list_teams {
    static constexpr uint16_t id = 92;
    static constexpr const char* name = "list_teams";
    static constexpr uint16_t request_fixed = 0;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct flash_device_configure {
    static constexpr uint16_t id = 96;
    static constexpr const char* name = "flash_device_configure";
    static constexpr uint16_t request_fixed = 80;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct flash_device_list {
    static constexpr uint16_t id = 97;
    static constexpr const char* name = "flash_device_list";
    static constexpr uint16_t request_fixed = 0;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct flash_device_settings {
    static constexpr uint16_t id = 98;
    static constexpr const char* name = "flash_device_settings";
    static constexpr uint16_t request_fixed = 64;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct flash_device_remove {
    static constexpr uint16_t id = 99;
    static constexpr const char* name = "flash_device_remove";
    static constexpr uint16_t request_fixed = 64;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
};
struct flash_device_command {
    static constexpr uint16_t id = 100;
    static constexpr const char* name = "flash_device_command";
    static constexpr uint16_t request_fixed = 20;
    static constexpr int reply_fixed = 0;
    static constexpr int reply_required = 0;
    static constexpr bool tc_valid = false;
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

std::string flash_start_request_text(const Nail::PrintOptions& options,
                                     const Nail::MessageView& request, int limit);
std::string flash_start_reply_text(const Nail::PrintOptions& options,
                                   const Nail::MessageView& reply, const Nail::MessageView& request,
                                   int limit);
std::string flash_data_request_text(const Nail::PrintOptions& options,
                                    const Nail::MessageView& request, int limit);
std::string flash_data_reply_text(const Nail::PrintOptions& options, const Nail::MessageView& reply,
                                  const Nail::MessageView& request, int limit);
std::string flash_end_request_text(const Nail::PrintOptions& options,
                                   const Nail::MessageView& request, int limit);
std::string flash_end_reply_text(const Nail::PrintOptions& options, const Nail::MessageView& reply,
                                 const Nail::MessageView& request, int limit);
std::string configure_trace_request_text(const Nail::PrintOptions& options,
                                         const Nail::MessageView& request, int limit);
std::string configure_trace_reply_text(const Nail::PrintOptions& options,
                                       const Nail::MessageView& reply,
                                       const Nail::MessageView& request, int limit);
std::string poll_trace_request_text(const Nail::PrintOptions& options,
                                    const Nail::MessageView& request, int limit);
std::string poll_trace_reply_text(const Nail::PrintOptions& options, const Nail::MessageView& reply,
                                  const Nail::MessageView& request, int limit);
std::string trace_count_request_text(const Nail::PrintOptions& options,
                                     const Nail::MessageView& request, int limit);
std::string trace_count_reply_text(const Nail::PrintOptions& options,
                                   const Nail::MessageView& reply, const Nail::MessageView& request,
                                   int limit);
std::string create_team_request_text(const Nail::PrintOptions& options,
                                     const Nail::MessageView& request, int limit);
std::string create_team_reply_text(const Nail::PrintOptions& options,
                                   const Nail::MessageView& reply, const Nail::MessageView& request,
                                   int limit);
std::string delete_team_request_text(const Nail::PrintOptions& options,
                                     const Nail::MessageView& request, int limit);
std::string delete_team_reply_text(const Nail::PrintOptions& options,
                                   const Nail::MessageView& reply, const Nail::MessageView& request,
                                   int limit);
std::string list_teams_request_text(const Nail::PrintOptions& options,
                                    const Nail::MessageView& request, int limit);
std::string list_teams_reply_text(const Nail::PrintOptions& options, const Nail::MessageView& reply,
                                  const Nail::MessageView& request, int limit);
std::string flash_device_configure_request_text(const Nail::PrintOptions& options,
                                                const Nail::MessageView& request, int limit);
std::string flash_device_configure_reply_text(const Nail::PrintOptions& options,
                                              const Nail::MessageView& reply,
                                              const Nail::MessageView& request, int limit);
std::string flash_device_list_request_text(const Nail::PrintOptions& options,
                                           const Nail::MessageView& request, int limit);
std::string flash_device_list_reply_text(const Nail::PrintOptions& options,
                                         const Nail::MessageView& reply,
                                         const Nail::MessageView& request, int limit);
std::string flash_device_settings_request_text(const Nail::PrintOptions& options,
                                               const Nail::MessageView& request, int limit);
std::string flash_device_settings_reply_text(const Nail::PrintOptions& options,
                                             const Nail::MessageView& reply,
                                             const Nail::MessageView& request, int limit);
std::string flash_device_remove_request_text(const Nail::PrintOptions& options,
                                             const Nail::MessageView& request, int limit);
std::string flash_device_remove_reply_text(const Nail::PrintOptions& options,
                                           const Nail::MessageView& reply,
                                           const Nail::MessageView& request, int limit);
std::string flash_device_command_request_text(const Nail::PrintOptions& options,
                                              const Nail::MessageView& request, int limit);
std::string flash_device_command_reply_text(const Nail::PrintOptions& options,
                                            const Nail::MessageView& reply,
                                            const Nail::MessageView& request, int limit);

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

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::flash_start_request_text(o, rq, limit);
    }
};

template <>
class Command<tsl::flash_data> final : public TslCommand<tsl::flash_data> {
public:
    // The next chunk of the image; the constructor writes `chunk_size` from its length.
    Command(const TargetSelector& target, const ConstBuffer& data);

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::flash_data_request_text(o, rq, limit);
    }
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

    uint32_t record_sz() const;
    uint32_t port_num() const;

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::configure_trace_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::configure_trace_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::poll_trace> final : public TslCommand<tsl::poll_trace> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    int32_t trace_status() const;
    uint64_t data_count() const;

protected:
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::poll_trace_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::trace_count> final : public TslCommand<tsl::trace_count> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetImtrNum(uint64_t number) { PutU64(RequestBytes() + 16, number); }
    uint64_t imtr_rec() const;
    uint32_t offset() const;

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::trace_count_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::trace_count_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::create_team> final : public TslCommand<tsl::create_team> {
public:
    // The first member addresses the request; the others follow as 12-byte thread-list entries
    // in the probe's variable-parameter order.
    Command(const TargetSelector& target, const ConstBuffer& members)
        : TslCommand(target, {members}) {}
    uint32_t team_id() const;

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::create_team_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::create_team_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::delete_team> final : public TslCommand<tsl::delete_team> {
public:
    Command() = default;
    void SetTeamId(uint32_t id) { PutU32(RequestBytes() + 16, id); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::delete_team_request_text(o, rq, limit);
    }
};

template <>
class Command<tsl::list_teams> final : public TslCommand<tsl::list_teams> {
public:
    Command() = default;
    // The reply's whole member records, read in the probe's variable-parameter order.
    std::vector<tsl::team_member_record> Members(uint32_t variable_params_order) const;

protected:
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::list_teams_reply_text(o, rp, rq, limit);
    }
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

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::flash_device_configure_request_text(o, rq, limit);
    }
};

template <>
class Command<tsl::flash_device_list> final : public TslCommand<tsl::flash_device_list> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    // The reply's whole records, address and size read in the probe's variable-parameter order.
    std::vector<tsl::flash_device_record> Devices(uint32_t variable_params_order) const;

protected:
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::flash_device_list_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::flash_device_settings> final : public TslCommand<tsl::flash_device_settings> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetName(const std::string& name) { PutFlashDeviceName(RequestBytes() + 16, name); }
    // The reply's settings text, up to its first NUL.
    std::string SettingsText() const;

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::flash_device_settings_request_text(o, rq, limit);
    }
    std::string ReplyText(const PrintOptions& o, const MessageView& rp, const MessageView& rq,
                          int limit) const override {
        return tsl::flash_device_settings_reply_text(o, rp, rq, limit);
    }
};

template <>
class Command<tsl::flash_device_remove> final : public TslCommand<tsl::flash_device_remove> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetName(const std::string& name) { PutFlashDeviceName(RequestBytes() + 16, name); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::flash_device_remove_request_text(o, rq, limit);
    }
};

template <>
class Command<tsl::flash_device_command> final : public TslCommand<tsl::flash_device_command> {
public:
    explicit Command(const TargetSelector& target) : TslCommand(target) {}
    void SetFlashCmd(uint32_t command) { PutU32(RequestBytes() + 16, command); }
    void SetAddress(uint64_t address) { PutU64(RequestBytes() + 20, address); }
    void SetSize(uint64_t size) { PutU64(RequestBytes() + 28, size); }

protected:
    std::string RequestText(const PrintOptions& o, const MessageView& rq,
                            int limit) const override {
        return tsl::flash_device_command_request_text(o, rq, limit);
    }
};

} // namespace Nail

// The xq commands that manage DCL command lists on a probe: store and remove lists, bind them to
// events and undo that, create timed events, remove events, and clear everything.
//
// Every request and reply of these commands starts with a two-byte DCL version. The constructors
// write it as the bytes 0x01, 0x00 (the value 1, low byte first); the printers read it as a
// big-endian 16-bit number, so a request prints its version as 0100.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/messages/xq_command.h"

namespace xq {

// The reply form of the commands whose reply is the version alone.
Nail::ReplyPrinter dcl_version_reply_text;

Nail::RequestPrinter dcl_setup_command_list_request_text;
Nail::ReplyPrinter dcl_setup_command_list_reply_text;
struct dcl_setup_command_list : xq_tag<43, 6, 6, 6> {
    static constexpr const char* name = "dcl_setup_command_list";
    static constexpr auto request_text = &dcl_setup_command_list_request_text;
    static constexpr auto reply_text = &dcl_setup_command_list_reply_text;
};

Nail::RequestPrinter dcl_remove_command_list_request_text;
struct dcl_remove_command_list : xq_tag<44, 6, 2, 2> {
    static constexpr const char* name = "dcl_remove_command_list";
    static constexpr auto request_text = &dcl_remove_command_list_request_text;
    static constexpr auto reply_text = &dcl_version_reply_text;
};

// The attach and detach requests share one layout and one form.
Nail::RequestPrinter dcl_attach_command_list_request_text;
struct dcl_attach_command_list : xq_tag<45, 10, 2, 2> {
    static constexpr const char* name = "dcl_attach_command_list";
    static constexpr auto request_text = &dcl_attach_command_list_request_text;
    static constexpr auto reply_text = &dcl_version_reply_text;
};

Nail::RequestPrinter dcl_detach_command_list_request_text;
struct dcl_detach_command_list : xq_tag<46, 10, 2, 2> {
    static constexpr const char* name = "dcl_detach_command_list";
    static constexpr auto request_text = &dcl_detach_command_list_request_text;
    static constexpr auto reply_text = &dcl_version_reply_text;
};

Nail::RequestPrinter dcl_setup_timed_event_request_text;
Nail::ReplyPrinter dcl_setup_timed_event_reply_text;
struct dcl_setup_timed_event : xq_tag<47, 10, 6, 6> {
    static constexpr const char* name = "dcl_setup_timed_event";
    static constexpr auto request_text = &dcl_setup_timed_event_request_text;
    static constexpr auto reply_text = &dcl_setup_timed_event_reply_text;
};

Nail::RequestPrinter dcl_remove_event_request_text;
struct dcl_remove_event : xq_tag<48, 6, 2, 2> {
    static constexpr const char* name = "dcl_remove_event";
    static constexpr auto request_text = &dcl_remove_event_request_text;
    static constexpr auto reply_text = &dcl_version_reply_text;
};

Nail::RequestPrinter dcl_flush_all_request_text;
struct dcl_flush_all : xq_tag<49, 2, 2, 2> {
    static constexpr const char* name = "dcl_flush_all";
    static constexpr auto request_text = &dcl_flush_all_request_text;
    static constexpr auto reply_text = &dcl_version_reply_text;
};

} // namespace xq

namespace Nail {

// What all DCL commands share: the version bytes every request starts with.
template <class Tag>
class XqDclCommand : public XqCommand<Tag> {
protected:
    explicit XqDclCommand(const TargetSelector& target,
                          std::initializer_list<ConstBuffer> data = {})
        : XqCommand<Tag>(target, data) {
        this->RequestBytes()[10] = 0x01;
        this->RequestBytes()[11] = 0x00;
    }

    void PutField(std::size_t offset, uint32_t value) {
        PutU32(this->RequestBytes() + offset, value);
    }
    // A u32 of the fixed reply fields at a message offset.
    uint32_t ReplyField(std::size_t offset) const { return this->HeldReply().u32(offset); }
};

template <>
class Command<xq::dcl_setup_command_list> final : public XqDclCommand<xq::dcl_setup_command_list> {
public:
    // The list words as the probe takes them, each big-endian; copied as they are.
    Command(const TargetSelector& target, const ConstBuffer& list) : XqDclCommand(target, {list}) {}
    // The number of words in the list.
    void SetCount(uint32_t count) { PutField(12, count); }
    // The identifier the probe gave the stored list.
    uint32_t command_list_id() const { return ReplyField(12); }
};

template <>
class Command<xq::dcl_remove_command_list> final
    : public XqDclCommand<xq::dcl_remove_command_list> {
public:
    explicit Command(const TargetSelector& target) : XqDclCommand(target) {}
    void SetCommandListId(uint32_t id) { PutField(12, id); }
};

template <>
class Command<xq::dcl_attach_command_list> final
    : public XqDclCommand<xq::dcl_attach_command_list> {
public:
    explicit Command(const TargetSelector& target) : XqDclCommand(target) {}
    void SetCommandListId(uint32_t id) { PutField(12, id); }
    void SetEventId(uint32_t id) { PutField(16, id); }
};

template <>
class Command<xq::dcl_detach_command_list> final
    : public XqDclCommand<xq::dcl_detach_command_list> {
public:
    explicit Command(const TargetSelector& target) : XqDclCommand(target) {}
    void SetCommandListId(uint32_t id) { PutField(12, id); }
    void SetEventId(uint32_t id) { PutField(16, id); }
};

template <>
class Command<xq::dcl_setup_timed_event> final : public XqDclCommand<xq::dcl_setup_timed_event> {
public:
    explicit Command(const TargetSelector& target) : XqDclCommand(target) {}
    // Passed to the probe as given; the probe gives them their meaning.
    void SetPeriod(uint32_t period) { PutField(12, period); }
    void SetRepeat(uint32_t repeat) { PutField(16, repeat); }
    // The identifier of the new event.
    uint32_t event_id() const { return ReplyField(12); }
};

template <>
class Command<xq::dcl_remove_event> final : public XqDclCommand<xq::dcl_remove_event> {
public:
    explicit Command(const TargetSelector& target) : XqDclCommand(target) {}
    void SetEventId(uint32_t id) { PutField(12, id); }
};

template <>
class Command<xq::dcl_flush_all> final : public XqDclCommand<xq::dcl_flush_all> {
public:
    explicit Command(const TargetSelector& target) : XqDclCommand(target) {}
};

} // namespace Nail

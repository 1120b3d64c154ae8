// The abstract command: one request message, built by the constructor, answered by one reply
// that AcceptReply checks and keeps. One class per command of either dialect derives from it
// (Nail::Command<xq::X> and Nail::Command<tsl::X>).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>

#include "protocol/errors/error.h"
#include "protocol/messages/framing.h"
#include "protocol/messages/message_buffer.h"
#include "protocol/messages/message_view.h"
#include "protocol/messages/print_options.h"
#include "protocol/messages/target_selector.h"

namespace Nail {

// The printers of a command's request and reply. A printer is declared through its type, as in
// `Nail::RequestPrinter read_memory_request_text;`, and named by the command's tag.
using RequestPrinter = std::string(const PrintOptions& options, const MessageView& request,
                                   int limit);
using ReplyPrinter = std::string(const PrintOptions& options, const MessageView& reply,
                                 const MessageView& request, int limit);

class CommandBase {
public:
    virtual ~CommandBase() = default;
    CommandBase(const CommandBase&) = delete;
    CommandBase& operator=(const CommandBase&) = delete;

    virtual std::string Name() const = 0;
    // The request as one line of text; a printer failure becomes the text of the failure.
    virtual std::string FormatRequest(int max_data_bytes) const;
    virtual TargetSelector RequestHeader() const = 0;
    virtual std::string TargetText() const = 0;
    virtual int ReplyPayloadSize() const = 0;
    virtual MessageBuffer RequestBuffer() const { return request_; }
    virtual uint16_t RequestPayloadSize() const = 0;
    virtual uint32_t SequenceNumber() const = 0;
    virtual void SetSequenceNumber(uint16_t number) = 0;
    virtual void AcceptReply(const MessageBuffer& reply) = 0;
    virtual MessageBuffer Reply() const = 0;
    // The reply as one line of text; a missing reply or a printer failure becomes its text.
    virtual std::string FormatReply(int max_data_bytes) const;

    // The held reply, header first; raises the no-reply error when none is held.
    const uint8_t* ReplyMessage() const;
    bool HasReply() const { return !reply_.empty(); }

    bool expects_reply = true;
    PrintOptions print_options;

protected:
    CommandBase() = default;

    // The command's printers; a command without printable fields keeps these.
    virtual std::string RequestText(const PrintOptions& options, const MessageView& request,
                                    int max_data_bytes) const;
    virtual std::string ReplyText(const PrintOptions& options, const MessageView& reply,
                                  const MessageView& request, int max_data_bytes) const;

    // Allocates the request: the prepared header and fixed fields (copied), then the variable
    // parts one after another. Refuses a message whose length field could not carry it:
    // `counted_from` is where the dialect's length count starts (the xq payload) or 0 (the
    // whole Tamsel message).
    void BuildRequest(const uint8_t* prepared, std::size_t prepared_size,
                      std::initializer_list<ConstBuffer> parts, std::size_t counted_from);

    MessageView RequestView() const {
        return MessageView(request_.data(), static_cast<std::size_t>(request_.size()));
    }
    MessageView ReplyView() const {
        return MessageView(reply_.data(), static_cast<std::size_t>(reply_.size()));
    }
    // The held reply; raises the no-reply error when none is held.
    MessageView HeldReply() const {
        ReplyMessage();
        return ReplyView();
    }

    MessageBuffer request_;
    MessageBuffer reply_;
};

namespace detail {

template <class Tag, class = void>
struct names_request_text : std::false_type {};
template <class Tag>
struct names_request_text<Tag, std::void_t<decltype(Tag::request_text)>> : std::true_type {};

template <class Tag, class = void>
struct names_reply_text : std::false_type {};
template <class Tag>
struct names_reply_text<Tag, std::void_t<decltype(Tag::reply_text)>> : std::true_type {};

} // namespace detail

// What the commands of both dialects share: the name and the printers their tag gives, and the
// checks that take a reply, in the terms of the dialect's framing. The tag gives `name`, the
// dialect's constants (see XqCommand and TslCommand) and, when the command has printable
// fields, its printers as `request_text` and `reply_text`. The framing gives:
//   header_size                   bytes before the payload
//   Payload(message)              the payload as its length field names it, cut to the bytes
//                                 present
//   Framed(message)               the message cut to the length its header names
//   Answers(reply, request)       whether the reply echoes what identifies the request
//   CheckReplyError(reply, size)  raises the error the reply's status reports
template <class Tag, class Framing>
class FramedCommand : public CommandBase {
public:
    std::string Name() const override { return Tag::name; }

    int ReplyPayloadSize() const override {
        return static_cast<int>(Framing::Payload(HeldReply()).size()) - Tag::reply_fixed;
    }

    void AcceptReply(const MessageBuffer& reply) override {
        const std::size_t size = reply.size() > 0 ? static_cast<std::size_t>(reply.size()) : 0;
        if (size < Framing::header_size) {
            Error::Raise(0x100003, PayloadTooShortText(static_cast<int>(Framing::header_size),
                                                       static_cast<int>(size)));
        }
        if (!Framing::Answers(reply.data(), request_.data())) {
            throw invalid_sequence_number();
        }
        Framing::CheckReplyError(reply.data(), size);
        if (Tag::reply_required > 0) {
            CheckReplyPayload(
                Tag::reply_required,
                static_cast<int>(Framing::Payload(MessageView(reply.data(), size)).size()));
        }
        reply_ = reply;
    }

    // The reply data after the fixed fields; empty when the reply stops before their end
    // (some replies are accepted with fewer bytes than their full fixed part).
    MessageBuffer Reply() const override {
        const int size = ReplyPayloadSize();
        if (size <= 0) {
            return MessageBuffer();
        }
        return reply_.Offset(Framing::header_size + Tag::reply_fixed)
            .Shrink(static_cast<std::size_t>(size));
    }

protected:
    FramedCommand() = default;

    std::string RequestText(const PrintOptions& options, const MessageView& request,
                            int limit) const override {
        if constexpr (detail::names_request_text<Tag>::value) {
            return Tag::request_text(options, request, limit);
        } else {
            return CommandBase::RequestText(options, request, limit);
        }
    }
    std::string ReplyText(const PrintOptions& options, const MessageView& reply,
                          const MessageView& request, int limit) const override {
        if constexpr (detail::names_reply_text<Tag>::value) {
            return Tag::reply_text(options, reply, request, limit);
        } else {
            return CommandBase::ReplyText(options, reply, request, limit);
        }
    }

    // Request bytes at message offsets.
    uint8_t* RequestBytes() const { return request_.data(); }

    // The held reply as far as its length field names it, for reading its fixed fields; raises
    // the no-reply error when none is held.
    MessageView FramedReply() const { return Framing::Framed(HeldReply()); }
};

// Specialised once per command of each dialect.
template <class Tag>
class Command;

} // namespace Nail

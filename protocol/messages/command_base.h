// The abstract command: one request message, built by the constructor, answered by one reply
// that AcceptReply checks and keeps. One class per command of either dialect derives from it
// (Nail::Command<xq::X> and Nail::Command<tsl::X>).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "protocol/messages/message_buffer.h"
#include "protocol/messages/message_view.h"
#include "protocol/messages/print_options.h"
#include "protocol/messages/target_selector.h"

namespace Nail {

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

    MessageBuffer request_;
    MessageBuffer reply_;
};

// Specialised once per command of each dialect.
template <class Tag>
class Command;

} // namespace Nail

#include "protocol/messages/command_base.h"

#include <cstring>
#include <exception>

#include "protocol/errors/error.h"
#include "protocol/messages/framing.h"

namespace Nail {

const uint8_t* CommandBase::ReplyMessage() const {
    if (reply_.empty()) {
        Error::ThrowGeneric(kNoReplyText);
    }
    return reply_.data();
}

std::string CommandBase::FormatRequest(int max_data_bytes) const {
    try {
        return RequestText(print_options, RequestView(), max_data_bytes);
    } catch (const std::exception& e) {
        return std::string("Exception raised when formatting command request: ") + e.what();
    }
}

std::string CommandBase::FormatReply(int max_data_bytes) const {
    try {
        ReplyMessage();
        return ReplyText(print_options, ReplyView(), RequestView(), max_data_bytes);
    } catch (const std::exception& e) {
        return std::string("Exception raised when formatting command reply: ") + e.what();
    }
}

std::string CommandBase::RequestText(const PrintOptions&, const MessageView&, int) const {
    return std::string();
}

std::string CommandBase::ReplyText(const PrintOptions&, const MessageView&, const MessageView&,
                                   int) const {
    return std::string();
}

void CommandBase::BuildRequest(const uint8_t* prepared, std::size_t prepared_size,
                               std::initializer_list<ConstBuffer> parts, std::size_t counted_from) {
    std::size_t total = prepared_size;
    for (const ConstBuffer& part : parts) {
        if (part.size > kMaxMessageField || total + part.size - counted_from > kMaxMessageField) {
            Error::ThrowGeneric(kMessageTooLargeText);
        }
        total += part.size;
    }
    if (total - counted_from > kMaxMessageField) {
        Error::ThrowGeneric(kMessageTooLargeText);
    }
    MessageBuffer request = MessageBuffer::Allocate(total);
    std::memcpy(request.data(), prepared, prepared_size);
    MessageBuffer rest = request.Offset(prepared_size);
    for (const ConstBuffer& part : parts) {
        rest = rest.Append(part.data, part.size);
    }
    request_ = request;
    reply_ = MessageBuffer();
}

} // namespace Nail

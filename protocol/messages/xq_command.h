// The shared behaviour of the xq dialect's commands. A command's tag gives its constants:
//   code            the command code (header byte 0)
//   name            the command's name text
//   request_fixed   bytes of fixed request fields after the header
//   reply_fixed     bytes of fixed reply fields before the reply data
//   reply_required  the least reply payload AcceptReply takes (0: no check)
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "protocol/errors/error.h"
#include "protocol/messages/command_base.h"
#include "protocol/messages/framing.h"

namespace Nail {

template <class Tag>
class XqCommand : public CommandBase {
public:
    std::string Name() const override { return Tag::name; }

    TargetSelector RequestHeader() const override { return xq::GetThread(request_.data()); }
    std::string TargetText() const override { return xq::FormatTarget(request_.data()); }

    int ReplyPayloadSize() const override {
        ReplyMessage();
        return static_cast<int>(XqPayload(ReplyView()).size()) - Tag::reply_fixed;
    }

    uint16_t RequestPayloadSize() const override {
        return static_cast<uint16_t>(xq::GetPayloadLength(request_.data()));
    }
    uint32_t SequenceNumber() const override { return GetU16(request_.data() + 2); }
    void SetSequenceNumber(uint16_t number) override { PutU16(request_.data() + 2, number); }

    void AcceptReply(const MessageBuffer& reply) override {
        const std::size_t size = reply.size() > 0 ? static_cast<std::size_t>(reply.size()) : 0;
        if (size < kXqHeaderSize) {
            Error::Raise(0x100003, PayloadTooShortText(static_cast<int>(kXqHeaderSize),
                                                       static_cast<int>(size)));
        }
        if (reply.data()[0] != request_.data()[0]) {
            throw invalid_sequence_number();
        }
        xq::CheckReplyError(reply.data(), size);
        if (Tag::reply_required > 0) {
            CheckReplyPayload(Tag::reply_required,
                              static_cast<int>(XqPayload(MessageView(reply.data(), size)).size()));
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
        return reply_.Offset(kXqHeaderSize + Tag::reply_fixed)
            .Shrink(static_cast<std::size_t>(size));
    }

protected:
    // A command without a target addresses core 0, thread 0.
    explicit XqCommand(std::initializer_list<ConstBuffer> data = {}) { Build(0, 1, data); }
    explicit XqCommand(const TargetSelector& target, std::initializer_list<ConstBuffer> data = {}) {
        Build(static_cast<uint8_t>(target.core), xq::ThreadMask(target.thread), data);
    }

    // Request and reply bytes at message offsets (the payload starts at 10).
    uint8_t* RequestBytes() const { return request_.data(); }

private:
    void Build(uint8_t core, uint8_t thread_mask, std::initializer_list<ConstBuffer> data) {
        std::vector<uint8_t> prepared(kXqHeaderSize + Tag::request_fixed, 0);
        prepared[0] = Tag::code;
        prepared[4] = core;
        prepared[5] = thread_mask;
        BuildRequest(prepared.data(), prepared.size(), data, kXqHeaderSize);
        xq::SetPayloadLength(
            request_.data(),
            static_cast<uint16_t>(request_.size() - static_cast<int>(kXqHeaderSize)));
    }
};

} // namespace Nail

// The shared behaviour of the Tamsel dialect's commands. A command's tag gives its constants:
//   id              the command id (header word 2)
//   name            the command's name text
//   request_fixed   bytes of fixed request fields after the header
//   reply_fixed     bytes of fixed reply fields before the reply data
//   reply_required  the least reply payload AcceptReply takes (0: no check)
//   tc_valid        whether the header carries the selector's thread context
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "protocol/errors/error.h"
#include "protocol/messages/command_base.h"
#include "protocol/messages/framing.h"

namespace Nail {

template <class Tag>
class TslCommand : public CommandBase {
public:
    std::string Name() const override { return Tag::name; }

    TargetSelector RequestHeader() const override { return tsl::GetTarget(request_.data()); }
    std::string TargetText() const override { return tsl::FormatTarget(request_.data()); }

    int ReplyPayloadSize() const override {
        ReplyMessage();
        return static_cast<int>(TslPayload(ReplyView()).size()) - Tag::reply_fixed;
    }

    uint16_t RequestPayloadSize() const override { return tsl::GetPayloadLength(request_.data()); }
    uint32_t SequenceNumber() const override { return GetU32(request_.data() + 4); }
    void SetSequenceNumber(uint16_t number) override { PutU32(request_.data() + 4, number); }

    void AcceptReply(const MessageBuffer& reply) override {
        const std::size_t size = reply.size() > 0 ? static_cast<std::size_t>(reply.size()) : 0;
        if (size < kTslHeaderSize) {
            Error::Raise(0x100003, PayloadTooShortText(static_cast<int>(kTslHeaderSize),
                                                       static_cast<int>(size)));
        }
        // A reply answers this request only when it echoes both the command and the sequence
        // number; a late reply to an earlier request is dropped rather than taken for this one.
        if (GetU16(reply.data() + 2) != GetU16(request_.data() + 2) ||
            GetU32(reply.data() + 4) != GetU32(request_.data() + 4)) {
            throw invalid_sequence_number();
        }
        tsl::CheckReplyError(reply.data(), size);
        if (Tag::reply_required > 0) {
            CheckReplyPayload(Tag::reply_required,
                              static_cast<int>(TslPayload(MessageView(reply.data(), size)).size()));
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
        return reply_.Offset(kTslHeaderSize + Tag::reply_fixed)
            .Shrink(static_cast<std::size_t>(size));
    }

protected:
    explicit TslCommand(std::initializer_list<ConstBuffer> data = {})
        : TslCommand(TargetSelector(), data) {}
    explicit TslCommand(const TargetSelector& target,
                        std::initializer_list<ConstBuffer> data = {}) {
        std::vector<uint8_t> prepared(kTslHeaderSize + Tag::request_fixed, 0);
        tsl::InitHeader(prepared.data(), Tag::id);
        PutU16(prepared.data(), static_cast<uint16_t>(prepared.size()));
        uint32_t thread_and_tc =
            target.thread | (static_cast<uint32_t>(static_cast<uint16_t>(target.tc)) << 16);
        tsl::SetTarget(prepared.data(), target.soc, target.core, thread_and_tc, Tag::tc_valid);
        BuildRequest(prepared.data(), prepared.size(), data, 0);
        PutU16(request_.data(), static_cast<uint16_t>(request_.size()));
    }

    // Request bytes at message offsets (the payload starts at 16).
    uint8_t* RequestBytes() const { return request_.data(); }
};

} // namespace Nail

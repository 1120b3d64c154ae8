// The shared behaviour of the Tamsel dialect's commands: framing, the echo and error checks of
// a reply, sequence numbers, and the refusal of a message whose length field would overflow. A
// command's tag derives from tsl_tag, which gives its constants, and adds its `name` and
// printers (see FramedCommand). Request fields sit at message offsets; the payload starts at 16.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "protocol/errors/error.h"
#include "protocol/messages/command_base.h"
#include "protocol/messages/framing.h"

namespace tsl {

template <uint16_t Id, uint16_t RequestFixed, int ReplyFixed, int ReplyRequired,
          bool TcValid = false>
struct tsl_tag {
    // The command id (header word 2).
    static constexpr uint16_t id = Id;
    // Bytes of fixed request fields after the header.
    static constexpr uint16_t request_fixed = RequestFixed;
    // Bytes of fixed reply fields before the reply data.
    static constexpr int reply_fixed = ReplyFixed;
    // The least reply payload AcceptReply takes (0: no check).
    static constexpr int reply_required = ReplyRequired;
    // Whether the header carries the selector's thread context.
    static constexpr bool tc_valid = TcValid;
};

// The Tamsel framing, as FramedCommand reads it.
struct framing {
    static constexpr std::size_t header_size = Nail::kTslHeaderSize;
    static Nail::MessageView Payload(const Nail::MessageView& message) {
        return Nail::TslPayload(message);
    }
    static Nail::MessageView Framed(const Nail::MessageView& message) {
        return Nail::TslFramed(message);
    }
    // A reply answers this request only when it echoes both the command and the sequence
    // number; a late reply to an earlier request is dropped rather than taken for this one.
    static bool Answers(const uint8_t* reply, const uint8_t* request) {
        return Nail::GetU16(reply + 2) == Nail::GetU16(request + 2) &&
               Nail::GetU32(reply + 4) == Nail::GetU32(request + 4);
    }
    static void CheckReplyError(const uint8_t* reply, std::size_t size) {
        tsl::CheckReplyError(reply, size);
    }
};

} // namespace tsl

namespace Nail {

template <class Tag>
class TslCommand : public FramedCommand<Tag, tsl::framing> {
public:
    TargetSelector RequestHeader() const override { return tsl::GetTarget(this->request_.data()); }
    std::string TargetText() const override { return tsl::FormatTarget(this->request_.data()); }

    uint16_t RequestPayloadSize() const override {
        return tsl::GetPayloadLength(this->request_.data());
    }
    uint32_t SequenceNumber() const override { return GetU32(this->request_.data() + 4); }
    void SetSequenceNumber(uint16_t number) override { PutU32(this->request_.data() + 4, number); }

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
        this->BuildRequest(prepared.data(), prepared.size(), data, 0);
        PutU16(this->request_.data(), static_cast<uint16_t>(this->request_.size()));
    }
};

} // namespace Nail

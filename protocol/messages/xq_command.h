// The shared behaviour of the xq dialect's commands: framing, the echo and error checks of a
// reply, sequence numbers, and the refusal of a message whose length field would overflow. A
// command's tag derives from xq_tag, which gives its constants, and adds its `name` and
// printers (see FramedCommand). Request fields sit at message offsets; the payload starts at 10.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "protocol/errors/error.h"
#include "protocol/messages/command_base.h"
#include "protocol/messages/framing.h"

namespace xq {

template <uint8_t Code, uint16_t RequestFixed, int ReplyFixed, int ReplyRequired>
struct xq_tag {
    // The command code (header byte 0).
    static constexpr uint8_t code = Code;
    // Bytes of fixed request fields after the header.
    static constexpr uint16_t request_fixed = RequestFixed;
    // Bytes of fixed reply fields before the reply data.
    static constexpr int reply_fixed = ReplyFixed;
    // The least reply payload AcceptReply takes (0: no check).
    static constexpr int reply_required = ReplyRequired;
};

// The xq framing, as FramedCommand reads it.
struct framing {
    static constexpr std::size_t header_size = Nail::kXqHeaderSize;
    static Nail::MessageView Payload(const Nail::MessageView& message) {
        return Nail::XqPayload(message);
    }
    static Nail::MessageView Framed(const Nail::MessageView& message) {
        return Nail::XqFramed(message);
    }
    // A reply answers the request whose command code it echoes.
    static bool Answers(const uint8_t* reply, const uint8_t* request) {
        return reply[0] == request[0];
    }
    static void CheckReplyError(const uint8_t* reply, std::size_t size) {
        xq::CheckReplyError(reply, size);
    }
};

} // namespace xq

namespace Nail {

template <class Tag>
class XqCommand : public FramedCommand<Tag, xq::framing> {
public:
    TargetSelector RequestHeader() const override { return xq::GetThread(this->request_.data()); }
    std::string TargetText() const override { return xq::FormatTarget(this->request_.data()); }

    uint16_t RequestPayloadSize() const override {
        return static_cast<uint16_t>(xq::GetPayloadLength(this->request_.data()));
    }
    uint32_t SequenceNumber() const override { return GetU16(this->request_.data() + 2); }
    void SetSequenceNumber(uint16_t number) override { PutU16(this->request_.data() + 2, number); }

protected:
    // A command without a target addresses core 0, thread 0.
    explicit XqCommand(std::initializer_list<ConstBuffer> data = {}) { Build(0, 1, data); }
    explicit XqCommand(const TargetSelector& target, std::initializer_list<ConstBuffer> data = {}) {
        Build(static_cast<uint8_t>(target.core), xq::ThreadMask(target.thread), data);
    }

private:
    void Build(uint8_t core, uint8_t thread_mask, std::initializer_list<ConstBuffer> data) {
        std::vector<uint8_t> prepared(kXqHeaderSize + Tag::request_fixed, 0);
        prepared[0] = Tag::code;
        prepared[4] = core;
        prepared[5] = thread_mask;
        this->BuildRequest(prepared.data(), prepared.size(), data, kXqHeaderSize);
        xq::SetPayloadLength(
            this->request_.data(),
            static_cast<uint16_t>(this->request_.size() - static_cast<int>(kXqHeaderSize)));
    }
};

} // namespace Nail

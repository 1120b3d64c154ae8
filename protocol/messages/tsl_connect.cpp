#include "protocol/messages/tsl_connect.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "protocol/messages/text_form.h"

namespace tsl {

using Nail::FieldText;
using Nail::MessageView;
using Nail::PrintOptions;

namespace {

void SetText(const Nail::MessageBuffer& request, std::size_t offset, const std::string& text) {
    if (request.data() == nullptr ||
        static_cast<std::size_t>(request.size()) < kConnectRequestSize) {
        throw std::out_of_range("not a connect request: too short for its identity fields");
    }
    uint8_t* field = request.data() + offset;
    std::memset(field, 0, kConnectTextSize);
    const std::size_t length = std::min(std::strlen(text.c_str()), kConnectTextSize);
    std::memcpy(field, text.data(), length);
}

FieldText IdentityFields(const MessageView& framed) {
    return FieldText()
        .add("host_identifier",
             Nail::TextField(framed, kConnectHostIdentifierOffset, kConnectTextSize))
        .add("process_identifier", Nail::hex16(framed.u64(kConnectProcessIdentifierOffset)))
        .add("process_description",
             Nail::TextField(framed, kConnectProcessDescriptionOffset, kConnectTextSize));
}

} // namespace

void SetConnectHostIdentifier(const Nail::MessageBuffer& request, const std::string& text) {
    SetText(request, kConnectHostIdentifierOffset, text);
}

void SetConnectProcessDescription(const Nail::MessageBuffer& request, const std::string& text) {
    SetText(request, kConnectProcessDescriptionOffset, text);
}

std::string connect_flags_text(uint32_t flags) {
    static const Nail::FlagName names[] = {{0, "force_disconnect"}, {1, "live_logging"}};
    return Nail::FlagWordText(flags, names, Nail::hex8);
}

std::string connect_request_text(const PrintOptions&, const MessageView& request, int) {
    const MessageView framed = Nail::TslFramed(request);
    return IdentityFields(framed)
        .add("flags", connect_flags_text(framed.u32(kConnectFlagsOffset)))
        .str();
}

std::string connect_reply_text(const PrintOptions&, const MessageView& reply, const MessageView&,
                               int) {
    return IdentityFields(Nail::TslFramed(reply)).str();
}

} // namespace tsl

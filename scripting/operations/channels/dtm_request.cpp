#include "scripting/operations/channels/dtm_request.h"

#include "foundation/text/strings.h"

namespace Scripting {

std::string FormatHex32(std::uint32_t value) {
    return zel::format_text("0x%08x", value);
}

std::string FormatThreadSuffix(std::uint32_t value) {
    return "@" + std::to_string(value);
}

std::pair<std::string, std::string> SplitAtSign(const std::string& text) {
    const std::string::size_type at = text.find('@');
    if (at == std::string::npos) {
        return {text, std::string()};
    }
    return {text.substr(0, at), text.substr(at + 1)};
}

DTMCommandListWriter::DTMCommandListWriter(std::string lineEnd, std::string indent,
                                           std::string channelName, std::string timer)
    : lineEnd_(std::move(lineEnd)), indent_(std::move(indent)), channel_(std::move(channelName)),
      timer_(std::move(timer)) {}

std::string DTMCommandListWriter::Line(const std::string& text) const {
    return indent_ + text + lineEnd_;
}

std::string DTMCommandListWriter::RequestSource(std::uint32_t thread,
                                                const DTMRequest& request) const {
    const bool headerless = (request.headerFlags & 1u) != 0;
    const std::string copyOut = "copy " + channel_ + ", ";
    const std::string threadLine = Line("thread " + std::to_string(thread));
    std::string source =
        Line("host_channel " + channel_ + "(" + FormatHex32(request.hostChannel) + ")");
    if (!headerless) {
        source += Line(copyOut + FormatHex32(request.id));
        source += Line(copyOut + FormatHex32(static_cast<std::uint32_t>(4 * request.items.size())));
        if (request.timerFirst) {
            source += Line(copyOut + timer_);
        }
    }
    for (std::size_t i = 0; i < request.items.size(); ++i) {
        const DTMDataItem& item = request.items[i];
        const std::string& name = i < request.names.size() ? request.names[i] : std::string();
        const std::string size = FormatHex32(item.size);
        switch (item.kind) {
        case dtm_item_kinds::memory:
            source += threadLine;
            source += Line(item.sized ? "copy *" + name + ", " + size : copyOut + "*" + name);
            break;
        case dtm_item_kinds::register_value: {
            const auto parts = SplitAtSign(name);
            if (!parts.second.empty()) {
                source += Line("thread " + parts.second);
            }
            source += Line(item.sized ? "copy $" + parts.first + ", " + size
                                      : copyOut + "$" + parts.first);
            break;
        }
        case dtm_item_kinds::space_memory: {
            const std::string place = FormatHex32(item.addressSpace) + ":" + name;
            source += threadLine;
            source += Line(item.sized ? "copy *" + place + ", " + size : copyOut + "*" + place);
            break;
        }
        default:
            break;
        }
    }
    if (!headerless && request.timerLast) {
        source += Line(copyOut + timer_);
    }
    return source;
}

} // namespace Scripting

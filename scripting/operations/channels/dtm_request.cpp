#include "scripting/operations/channels/dtm_request.h"

#include "foundation/text/strings.h"

#include <stdexcept>

namespace Scripting {

namespace {

// What an item without a size collects: one word.
constexpr std::uint32_t word_bytes = 4;

} // namespace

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

bool HoldsLineEnd(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

DTMCommandListWriter::DTMCommandListWriter(std::string lineEnd, std::string indent,
                                           std::string channelName, std::string timer)
    : lineEnd_(std::move(lineEnd)), indent_(std::move(indent)), channel_(std::move(channelName)),
      timer_(std::move(timer)) {}

std::string DTMCommandListWriter::Line(const std::string& text) const {
    return indent_ + text + lineEnd_;
}

std::uint32_t DTMCommandListWriter::ItemBytes(const DTMDataItem& item) {
    if (item.kind > dtm_item_kinds::space_memory) {
        return 0;
    }
    return item.sized ? item.size : word_bytes;
}

std::string DTMCommandListWriter::SizedCopy(const std::string& place, std::uint32_t size) const {
    // Byte elements, one per byte of the block, so the channel receives the block in memory
    // order whatever the target's byte order.
    return Line("copy " + channel_ + "@8, *" + place + "@8[byte%" + std::to_string(size) + "*1]");
}

std::string DTMCommandListWriter::RequestSource(std::uint32_t thread,
                                                const DTMRequest& request) const {
    const bool headerless = (request.headerFlags & 1u) != 0;
    const std::string copyOut = "copy " + channel_ + ", ";
    const std::string threadLine = Line("thread " + std::to_string(thread));
    std::string source =
        Line("host_channel " + channel_ + "(" + FormatHex32(request.hostChannel) + ")");
    if (!headerless) {
        std::uint32_t bytes = 0;
        for (const DTMDataItem& item : request.items) {
            bytes += ItemBytes(item);
        }
        source += Line(copyOut + FormatHex32(request.id));
        source += Line(copyOut + FormatHex32(bytes));
        if (request.timerFirst) {
            source += Line(copyOut + timer_);
        }
    }
    // Whether a register item named another thread: the list then runs on that thread until a
    // later item sets the target's again.
    bool onOtherThread = false;
    for (std::size_t i = 0; i < request.items.size(); ++i) {
        const DTMDataItem& item = request.items[i];
        const std::string& name = i < request.names.size() ? request.names[i] : std::string();
        if (HoldsLineEnd(name)) {
            throw std::invalid_argument("data request item text holds a line end");
        }
        switch (item.kind) {
        case dtm_item_kinds::memory:
        case dtm_item_kinds::space_memory: {
            const std::string place = item.kind == dtm_item_kinds::memory
                                          ? name
                                          : FormatHex32(item.addressSpace) + ":" + name;
            source += threadLine;
            onOtherThread = false;
            if (!item.sized) {
                source += Line(copyOut + "*" + place);
            } else if (item.size != 0) {
                source += SizedCopy(place, item.size);
            }
            break;
        }
        case dtm_item_kinds::register_value: {
            const auto parts = SplitAtSign(name);
            if (!parts.second.empty()) {
                source += Line("thread " + parts.second);
                onOtherThread = parts.second != std::to_string(thread);
            } else if (onOtherThread) {
                source += threadLine;
                onOtherThread = false;
            }
            if (!item.sized) {
                source += Line(copyOut + "$" + parts.first);
            } else {
                // The register at the width of the size asked for; the assembler refuses a
                // size that is no access width.
                const std::string width = "@" + std::to_string(8ull * item.size);
                source += Line("copy " + channel_ + width + ", $" + parts.first + width);
            }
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

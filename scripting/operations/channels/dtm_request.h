#pragma once

// A data request as a script sets it up: the probe copies the request's items (memory words,
// registers, memory of an address space) into a host channel each time the request's timed
// event fires, framed by an optional header and timer copies.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Scripting {

struct DTMDataItem {
    // Set: the item collects size bytes (memory) or the register at a width of size bytes,
    // rather than one word.
    std::uint8_t sized = 0;
    // 0 memory, 1 register, 2 memory in an address space.
    std::uint8_t kind = 0;
    std::uint16_t addressSpace = 0;
    std::uint32_t value = 0;
    std::uint32_t size = 0;
};

namespace dtm_item_kinds {
constexpr std::uint8_t memory = 0;
constexpr std::uint8_t register_value = 1;
constexpr std::uint8_t space_memory = 2;
} // namespace dtm_item_kinds

struct DTMRequest {
    std::uint32_t id = 0;
    // The timed event's period and repeat count.
    std::uint32_t period = 0;
    std::uint32_t repeat = 0;
    std::uint8_t hostChannel = 0;
    // Bit 0 set: neither header nor closing timer.
    std::uint8_t headerFlags = 0;
    bool timerFirst = false;
    bool timerLast = false;
    std::vector<DTMDataItem> items;
    // Parallel to the items: the symbol, address or register text of each.
    std::vector<std::string> names;
};

// Command-list source that collects one request, in the command-list language of the probe.
class DTMCommandListWriter {
public:
    DTMCommandListWriter(std::string lineEnd, std::string indent, std::string channelName,
                         std::string timer);

    // thread: the hardware thread number the memory items are read on. The header's second
    // word is the number of bytes the items write to the channel, so that a reader finds where
    // each record of the channel ends. Throws std::invalid_argument for an item text that holds
    // a line end: the rest of it would be read as commands of the list.
    std::string RequestSource(std::uint32_t thread, const DTMRequest& request) const;

    // The bytes an item writes to the channel.
    static std::uint32_t ItemBytes(const DTMDataItem& item);

private:
    std::string Line(const std::string& text) const;
    std::string SizedCopy(const std::string& place, std::uint32_t size) const;

    std::string lineEnd_;
    std::string indent_;
    std::string channel_;
    std::string timer_;
};

// "0x" and at least eight lower-case hexadecimal digits.
std::string FormatHex32(std::uint32_t value);
// "@" and the decimal number.
std::string FormatThreadSuffix(std::uint32_t value);
// Before and after the first "@"; the whole text and an empty text without one.
std::pair<std::string, std::string> SplitAtSign(const std::string& text);
// Whether the text holds a carriage return or a line feed, either of which ends a line of
// command-list source.
bool HoldsLineEnd(const std::string& text);

} // namespace Scripting

#include "cores/framework/dcl/listing.h"

#include "cores/framework/shared_constants.h"
#include "foundation/text/strings.h"

#include <array>

namespace dcl {

const char* const host_channel_text = "host";
const char* const target_channel_text = "target";
const char* const local_text = "local";

namespace {

// Positions in the reserved names of the language.
namespace reserved {
constexpr std::size_t vrell_timer = 6;
constexpr std::size_t us_timer = 7;
constexpr std::size_t current_thread = 8;
constexpr std::size_t initial_thread = 9;
constexpr std::size_t channel_space = 12;
constexpr std::size_t channel_ready = 13;
} // namespace reserved

struct opcode_entry {
    std::uint8_t opcode;
    const char* name;
};

const opcode_entry opcode_names[] = {
    {0x00, "clear"}, {0x03, "b"},      {0x06, "resume"}, {0x07, "suspend"}, {0x40, "inc"},
    {0x41, "dec"},   {0x42, "ret"},    {0x43, "thread"}, {0x80, "copy"},    {0x81, "copys"},
    {0x82, "not"},   {0x83, "attach"}, {0x84, "detach"}, {0xC0, "add"},     {0xC1, "adds"},
    {0xC2, "sub"},   {0xC3, "subs"},   {0xC4, "mul"},    {0xC5, "muls"},    {0xC6, "div"},
    {0xC7, "divs"},  {0xC8, "mod"},    {0xC9, "mods"},   {0xCA, "and"},     {0xCB, "or"},
    {0xCC, "xor"},   {0xCD, "shl"},    {0xCE, "shr"},    {0xCF, "sar"},
};

const std::array<const char*, 16> condition_names = {
    "a", "eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le", "nv",
};

const std::uint8_t signed_opcodes[] = {0x81, 0xC1, 0xC3, 0xC5, 0xC7, 0xC9, 0xCF};

} // namespace

std::string opcode_name(std::uint8_t opcode) {
    for (const opcode_entry& entry : opcode_names) {
        if (entry.opcode == opcode) {
            return entry.name;
        }
    }
    return std::string();
}

std::string condition_name(std::uint8_t code) {
    return code < condition_names.size() ? condition_names[code] : "";
}

bool is_signed_opcode(std::uint8_t opcode) {
    for (std::uint8_t s : signed_opcodes) {
        if (s == opcode) {
            return true;
        }
    }
    return false;
}

bool is_predefined_id(std::int32_t identifier) {
    return !predefined_name(identifier).empty();
}

std::string predefined_name(std::int32_t identifier) {
    switch (identifier) {
    case predefined::vrell_timer:
        return dcl_names[reserved::vrell_timer];
    case predefined::current_thread:
        return dcl_names[reserved::current_thread];
    case predefined::initial_thread:
        return dcl_names[reserved::initial_thread];
    case predefined::us_timer:
        return dcl_names[reserved::us_timer];
    case predefined::host_channel_ready:
    case predefined::target_channel_ready:
        return dcl_names[reserved::channel_ready];
    case predefined::host_channel_space:
    case predefined::target_channel_space:
        return dcl_names[reserved::channel_space];
    default:
        return std::string();
    }
}

std::string hex(std::uint32_t value) {
    return zel::format_text("%x", value);
}

std::string hex8(std::uint32_t value) {
    return zel::format_text("0x%08x", value);
}

std::string width_suffix(std::uint32_t width) {
    switch (width) {
    case 1:
        return "@8";
    case 2:
        return "@16";
    case 8:
        return "@64";
    default:
        return std::string();
    }
}

std::string index_suffix(bool has_count_word, std::uint32_t count, bool has_stride_word,
                         std::int32_t stride) {
    if (!has_count_word && !has_stride_word) {
        return std::string();
    }
    std::string text = "[n";
    if (has_count_word) {
        text += " % " + std::to_string(count);
    }
    if (has_stride_word && stride != 0) {
        text += " * " + std::to_string(stride);
    }
    return text + "]";
}

std::string command_text(std::uint32_t element_count, const std::string& name,
                         const std::string& operands_text) {
    std::string text;
    if (element_count > 1) {
        text = "for n in range(0, " + std::to_string(element_count) + ") : ";
    }
    return text + name + operands_text;
}

std::string listener_line(std::uint32_t program_counter, const std::string& command_text) {
    return hex8(program_counter) + " : " + command_text;
}

} // namespace dcl

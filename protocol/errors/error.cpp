#include "protocol/errors/error.h"

#include "foundation/base/byte_swap.h"

#include <boost/format.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <utility>

namespace Nail {

namespace {

const char* const invalid_sequence_number_text =
    "The reply packet didnt contain the same sequence number as the request packet";
const char* const separator = " : ";
const char* const unknown_error_format = "Unknown error%s. Category=0x%x Code=0x%x Message=%s";
const char* const on_previous_command = " on previous command";
const char* const refused_by_host_detail = "Connection Refused.  In use by ";
const char* const refused_by_probe_detail =
    "Connection Refused, probe not accepting connections from this host.";
const char* const short_reply_format = "Reply of %d bytes is shorter than its %d-byte header";

// The number that the short-reply errors raise: "The payload received was shorter than
// expected".
constexpr uint32_t short_payload_number = 0x100003;

} // namespace

invalid_sequence_number::invalid_sequence_number()
    : std::runtime_error(invalid_sequence_number_text) {}

namespace Error {

namespace {

uint32_t number_of(uint16_t category, uint16_t code) {
    return (static_cast<uint32_t>(code) << 16) | category;
}

std::string device_in_use_detail(const std::string& host_identifier) {
    if (host_identifier.empty()) {
        return refused_by_probe_detail;
    }
    return refused_by_host_detail + host_identifier;
}

// One thrower per code of a category, so that a run-time code reaches its class through one
// indexed jump instead of a search.
using thrower = void (*)(const std::string& detail, uint8_t previous_command);

template <uint16_t C, uint16_t N>
void throw_code(const std::string& detail, uint8_t previous_command) {
    throw code<C, N>(detail, previous_command);
}

template <uint16_t C, std::size_t... N>
constexpr std::array<thrower, sizeof...(N)> make_throwers(std::index_sequence<N...>) {
    return {{&throw_code<C, static_cast<uint16_t>(N)>...}};
}

template <uint16_t C>
constexpr std::array<thrower, max_class_code + 1>
    throwers = make_throwers<C>(std::make_index_sequence<max_class_code + 1>{});

} // namespace

any::any(uint16_t category, uint16_t code, const std::string& detail, uint8_t previous_command)
    : std::runtime_error(ComposeMessage(number_of(category, code), detail, std::string())),
      category(category), code(code), detail(detail), text(std::runtime_error::what()),
      previous_command(previous_command) {}

const char* any::what() const noexcept {
    try {
        text = ComposeMessage(Number(), detail, context);
        return text.c_str();
    } catch (...) {
        // Out of memory while composing: the message without the context is still there.
        return std::runtime_error::what();
    }
}

uint32_t any::Number() const {
    return number_of(category, code);
}

uint16_t any::Code() const {
    return code;
}

error_id any::Id() const {
    return error_id{category, code};
}

DeviceInUse::DeviceInUse(const std::string& host_identifier, uint64_t process_identifier,
                         const std::string& process_description)
    : code<3, 3>(device_in_use_detail(host_identifier), 0), host_identifier(host_identifier),
      process_identifier(process_identifier), process_description(process_description) {}

std::string ComposeMessage(uint32_t number, const std::string& detail, const std::string& context) {
    std::string result = context;
    for (const std::string* part : {&Text(number), &detail}) {
        if (part->empty()) {
            continue;
        }
        if (!result.empty()) {
            result += separator;
        }
        result += *part;
    }
    return result;
}

void ThrowGeneric(const std::string& detail, uint8_t previous_command) {
    throw code<ERRCAT_UNKNOWN, 1>(detail, previous_command);
}

template <uint16_t C>
void ThrowCode(uint8_t code, const std::string& detail, uint8_t previous_command) {
    if (code > max_class_code) {
        ThrowGeneric(detail, 0);
    }
    throwers<C>[code](detail, previous_command);
    // Every thrower throws.
    std::terminate();
}

template void ThrowCode<1>(uint8_t, const std::string&, uint8_t);
template void ThrowCode<2>(uint8_t, const std::string&, uint8_t);
template void ThrowCode<3>(uint8_t, const std::string&, uint8_t);
template void ThrowCode<4>(uint8_t, const std::string&, uint8_t);
template void ThrowCode<5>(uint8_t, const std::string&, uint8_t);
template void ThrowCode<6>(uint8_t, const std::string&, uint8_t);

void RaiseCategoryCode(uint8_t category, uint8_t code, const std::string& detail,
                       uint8_t previous_command) {
    switch (category) {
    case ERRCAT_XQ:
        ThrowCode<ERRCAT_XQ>(code, detail, previous_command);
    case ERRCAT_CON:
        ThrowCode<ERRCAT_CON>(code, detail, previous_command);
    case ERRCAT_NAIL:
        ThrowCode<ERRCAT_NAIL>(code, detail, previous_command);
    case ERRCAT_WINSOCK:
        ThrowCode<ERRCAT_WINSOCK>(code, detail, previous_command);
    case ERRCAT_CONNECT:
        ThrowCode<ERRCAT_CONNECT>(code, detail, previous_command);
    case ERRCAT_XQTRACE:
        ThrowCode<ERRCAT_XQTRACE>(code, detail, previous_command);
    default:
        break;
    }
    const std::string text =
        (boost::format(unknown_error_format) % (previous_command ? on_previous_command : "") %
         static_cast<unsigned>(category) % static_cast<unsigned>(code) % detail)
            .str();
    ThrowGeneric(text, previous_command);
}

void Raise(uint32_t number, const std::string& detail, uint8_t previous_command) {
    RaiseCategoryCode(static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 16), detail,
                      previous_command);
}

uint32_t RaiseIfError(uint32_t number, const std::string& detail) {
    if (number == 0) {
        return 0;
    }
    Raise(number, detail, 0);
}

void ThrowSocketError(const std::string& detail) {
    throw code<ERRCAT_WINSOCK, 1>(detail, 0);
}

} // namespace Error

namespace {

// A peer's text: at most limit bytes from offset, ending at the first NUL, and never past the
// received bytes.
std::string reply_text(const uint8_t* message, std::size_t size, std::size_t offset,
                       std::size_t limit) {
    if (offset >= size) {
        return std::string();
    }
    const char* start = reinterpret_cast<const char*>(message + offset);
    const std::size_t available = std::min(limit, size - offset);
    const void* nul = std::memchr(start, 0, available);
    const std::size_t length =
        nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - start) : available;
    return std::string(start, length);
}

uint16_t big_endian16(const uint8_t* bytes) {
    uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return *zel::byte_swap16(&value);
}

uint32_t big_endian32(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return *zel::byte_swap32(&value);
}

uint64_t big_endian64(const uint8_t* bytes) {
    return (static_cast<uint64_t>(big_endian32(bytes)) << 32) | big_endian32(bytes + 4);
}

// A message that cannot hold its header carries no status to read; it is refused rather than
// passed on as a reply without error.
void require_header(std::size_t size, std::size_t header_size) {
    if (size < header_size) {
        Error::Raise(short_payload_number,
                     (boost::format(short_reply_format) % size % header_size).str(), 0);
    }
}

// Message texts of an error reply are cut at this many bytes.
constexpr std::size_t max_reply_text = 512;

} // namespace

} // namespace Nail

namespace xq {

namespace {
constexpr std::size_t header_size = 10;
constexpr std::size_t category_offset = 4;
constexpr std::size_t code_offset = 5;
constexpr std::size_t payload_length_offset = 6;
} // namespace

void CheckReplyError(const uint8_t* message, std::size_t size) {
    Nail::require_header(size, header_size);
    const uint8_t category = message[category_offset];
    const uint8_t code = message[code_offset];
    if (category == 0 || code == 0) {
        return;
    }
    const std::size_t text_length = Nail::big_endian32(message + payload_length_offset) & 0xFFFFu;
    std::string text;
    if (text_length != 0) {
        text = Nail::reply_text(message, size, header_size,
                                std::min(text_length, Nail::max_reply_text));
    }
    Nail::Error::RaiseCategoryCode(category & 0x7F, code, text, category >> 7);
}

} // namespace xq

namespace tsl {

namespace {
constexpr std::size_t header_size = 16;
constexpr std::size_t total_length_offset = 0;
constexpr std::size_t command_id_offset = 2;
constexpr std::size_t category_offset = 10;
constexpr std::size_t code_offset = 11;

constexpr uint16_t connect_command_id = 1;
constexpr uint8_t in_use_category = 1;
constexpr uint8_t in_use_code = 11;

// The refused connect's payload: the identity of the connection that holds the probe.
constexpr std::size_t host_identifier_offset = 16;
constexpr std::size_t process_identifier_offset = 272;
constexpr std::size_t process_description_offset = 280;
constexpr std::size_t identity_text_limit = 256;
} // namespace

void CheckReplyError(const uint8_t* message, std::size_t size) {
    Nail::require_header(size, header_size);
    const uint8_t category = message[category_offset];
    const uint8_t code = message[code_offset];
    if (category == 0 || code == 0) {
        return;
    }
    if (category == in_use_category && code == in_use_code &&
        Nail::big_endian16(message + command_id_offset) == connect_command_id) {
        const std::string host =
            Nail::reply_text(message, size, host_identifier_offset, identity_text_limit);
        const uint64_t process = size >= process_identifier_offset + 8
                                     ? Nail::big_endian64(message + process_identifier_offset)
                                     : 0;
        const std::string description =
            Nail::reply_text(message, size, process_description_offset, identity_text_limit);
        throw Nail::Error::DeviceInUse(host, process, description);
    }
    const std::size_t total_length = Nail::big_endian16(message + total_length_offset);
    std::string text;
    if (total_length > header_size) {
        text = Nail::reply_text(message, size, header_size,
                                std::min(total_length - header_size, Nail::max_reply_text));
    }
    Nail::Error::RaiseCategoryCode(category & 0x7F, code, text, category >> 7);
}

} // namespace tsl

// The probe protocol's error family. Every failure of an exchange with a probe, whether the
// probe reported it or the client found it, is thrown as one class per (category, code) pair,
// so callers can catch one error, one category or any protocol error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Nail {

enum ERRCAT : uint16_t {
    ERRCAT_NOERROR = 0,
    ERRCAT_XQ = 1,
    ERRCAT_CON = 2,
    ERRCAT_NAIL = 3,
    ERRCAT_WINSOCK = 4,
    ERRCAT_CONNECT = 5,
    ERRCAT_XQTRACE = 6,
    ERRCAT_UNKNOWN = 127,
};

// A reply that answers some other request: not a protocol error, the exchange is repeated.
class invalid_sequence_number : public std::runtime_error {
public:
    invalid_sequence_number();
};

namespace Error {

// Every code from 0 to this one has a class of its own in each of the categories 1 to 6.
constexpr uint16_t max_class_code = 128;

struct error_id {
    uint16_t category;
    uint16_t code;
};

class any : public std::runtime_error {
public:
    any(uint16_t category, uint16_t code, const std::string& detail, uint8_t previous_command);

    // The message of context, table text and detail, composed anew on each call so that a
    // context set after the error was raised shows too.
    const char* what() const noexcept override;
    // (code << 16) | category.
    virtual uint32_t Number() const;
    virtual uint16_t Code() const;
    virtual error_id Id() const;

    uint16_t category;
    uint16_t code;
    // Empty when raised; a layer that passes the error on may name what it was doing here.
    std::string context;
    std::string detail;
    mutable std::string text;
    // The probe reported the error for a command before the one whose reply carried it.
    uint8_t previous_command;
};

template <uint16_t C>
class category : public any {
public:
    category(uint16_t code, const std::string& detail, uint8_t previous_command)
        : any(C, code, detail, previous_command) {}
};

template <uint16_t C, uint16_t N>
class code : public category<C> {
public:
    explicit code(const std::string& detail = std::string(), uint8_t previous_command = 0)
        : category<C>(N, detail, previous_command) {}
};

// The probe refused the connection because another client holds it.
class DeviceInUse : public code<3, 3> {
public:
    DeviceInUse(const std::string& host_identifier, uint64_t process_identifier,
                const std::string& process_description);

    std::string host_identifier;
    uint64_t process_identifier;
    std::string process_description;
};

// The composed message: context, table text and detail joined by " : ", empty parts skipped.
std::string ComposeMessage(uint32_t number, const std::string& detail, const std::string& context);

// The table text of an error number: the pair's own text, else its category's, else a fallback.
const std::string& Text(uint32_t number);
const char* TextC(uint32_t number);

// Throws code<127,1>, the class of every error without a class of its own.
[[noreturn]] void ThrowGeneric(const std::string& detail, uint8_t previous_command = 0);
// Throws code<C,code>; a code above max_class_code keeps only the detail (ThrowGeneric).
// Exists for the categories 1 to 6.
template <uint16_t C>
[[noreturn]] void ThrowCode(uint8_t code, const std::string& detail, uint8_t previous_command);
// Throws the class of the pair; a category without classes of its own is named in the detail
// of a code<127,1>.
[[noreturn]] void RaiseCategoryCode(uint8_t category, uint8_t code, const std::string& detail,
                                    uint8_t previous_command);
// Throws the error of a number; only bits 0-7 (category) and 16-23 (code) count.
[[noreturn]] void Raise(uint32_t number, const std::string& detail = std::string(),
                        uint8_t previous_command = 0);
// Returns 0 for 0; raises any other number.
uint32_t RaiseIfError(uint32_t number, const std::string& detail = std::string());
// Throws code<4,1>, "Sockets: A system error occurred".
[[noreturn]] void ThrowSocketError(const std::string& detail);

extern template void ThrowCode<1>(uint8_t, const std::string&, uint8_t);
extern template void ThrowCode<2>(uint8_t, const std::string&, uint8_t);
extern template void ThrowCode<3>(uint8_t, const std::string&, uint8_t);
extern template void ThrowCode<4>(uint8_t, const std::string&, uint8_t);
extern template void ThrowCode<5>(uint8_t, const std::string&, uint8_t);
extern template void ThrowCode<6>(uint8_t, const std::string&, uint8_t);

} // namespace Error
} // namespace Nail

namespace xq {
// Raises the error that an xq reply carries; returns when it carries none. Reads only within
// the `size` bytes received: a reply too short for its 10-byte header raises 0x100003, and a
// message text that the payload length promises beyond the received bytes is cut there.
void CheckReplyError(const uint8_t* message, std::size_t size);
} // namespace xq

namespace tsl {
// Raises the error that a Tamsel reply carries (DeviceInUse for a refused connect); returns
// when it carries none. Reads only within the `size` bytes received: a reply too short for its
// 16-byte header raises 0x100003, and texts and fields beyond the received bytes are taken as
// far as they arrived (a process identifier that did not arrive whole reads as 0).
void CheckReplyError(const uint8_t* message, std::size_t size);
} // namespace tsl

#include "foundation/net/socket_error.h"

#include <cerrno>
#include <cstring>

namespace zel {
namespace sockets {

namespace {

struct error_name_entry {
    int number;
    const char* name;
};

// Linux numbers of the x86 family. 11 is printed as EWOULDBLOCK.
constexpr error_name_entry error_names[] = {
    {0, "No error"},       {9, "EBADF"},         {11, "EWOULDBLOCK"},     {22, "EINVAL"},
    {36, "ENAMETOOLONG"},  {39, "ENOTEMPTY"},    {40, "ELOOP"},           {66, "EREMOTE"},
    {87, "EUSERS"},        {88, "ENOTSOCK"},     {89, "EDESTADDRREQ"},    {90, "EMSGSIZE"},
    {91, "EPROTOTYPE"},    {92, "ENOPROTOOPT"},  {93, "EPROTONOSUPPORT"}, {94, "ESOCKTNOSUPPORT"},
    {95, "EOPNOTSUPP"},    {96, "EPFNOSUPPORT"}, {97, "EAFNOSUPPORT"},    {98, "EADDRINUSE"},
    {99, "EADDRNOTAVAIL"}, {100, "ENETDOWN"},    {101, "ENETUNREACH"},    {102, "ENETRESET"},
    {103, "ECONNABORTED"}, {104, "ECONNRESET"},  {105, "ENOBUFS"},        {106, "EISCONN"},
    {107, "ENOTCONN"},     {108, "ESHUTDOWN"},   {109, "ETOOMANYREFS"},   {110, "ETIMEDOUT"},
    {111, "ECONNREFUSED"}, {112, "EHOSTDOWN"},   {113, "EHOSTUNREACH"},   {114, "EALREADY"},
    {115, "EINPROGRESS"},  {116, "ESTALE"},      {122, "EDQUOT"},
};

constexpr const char* forced_close_message =
    "Connection closed by the remote host in a \"hard or abortive\" manner";
constexpr const char* graceful_close_message = "Connection closed by the remote host";
constexpr const char* eagain_message = "A call to a non-blocking function would block";
constexpr const char* not_supported_message = "EOPNOTSUPP: This operation is not supported";
constexpr const char* eintr_message = "A call was interrupted by an interrupt.";

constexpr int econnreset = 104;
constexpr int ewouldblock = 11;
constexpr int eopnotsupp = 95;
constexpr int eintr_number = 4;

std::string system_text(int error_number) {
    char buffer[256];
    // The GNU form returns a pointer that may or may not be the buffer.
    const char* text = ::strerror_r(error_number, buffer, sizeof buffer);
    std::string result = text ? text : "";
    const char* blanks = " \r\n\t\v";
    const auto first = result.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return std::string();
    }
    const auto last = result.find_last_not_of(blanks);
    return result.substr(first, last - first + 1);
}

} // namespace

std::string error_name(int error_number) {
    for (const auto& entry : error_names) {
        if (entry.number == error_number) {
            return entry.name;
        }
    }
    return "Unknown error code (" + std::to_string(error_number) + ")";
}

std::string error_message(int error_number) {
    return error_name(error_number) + " '" + system_text(error_number) + "'";
}

error::error(int error_number) : error(error_number, error_message(error_number)) {}

forced_close::forced_close() : closed(econnreset, forced_close_message) {}

graceful_close::graceful_close() : closed(0, graceful_close_message) {}

eagain::eagain() : failure(ewouldblock, eagain_message) {}

operation_not_supported::operation_not_supported() : failure(eopnotsupp, not_supported_message) {}

namespace details {

eintr::eintr() : failure(eintr_number, eintr_message) {}

} // namespace details

void errno_to_exception() {
    const int number = errno;
    if (details::is_interruption(number)) {
        throw details::eintr();
    }
    switch (number) {
    case EAGAIN:
    case EINPROGRESS:
        throw eagain();
    case EOPNOTSUPP:
        throw operation_not_supported();
    case ECONNABORTED:
    case ECONNRESET:
        throw forced_close();
    default:
        throw failure(number);
    }
}

} // namespace sockets
} // namespace zel

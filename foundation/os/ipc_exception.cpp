#include "foundation/os/ipc_exception.h"

#include <string.h>

#include <utility>

namespace ipc {

namespace {

// strerror_r comes in two flavours; both are handled so that the text is right either way.
[[maybe_unused]] const char* error_text(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* error_text(const char* result, const char*) {
    return result;
}

} // namespace

std::string exception::compose(const std::string& message, int error_number) {
    if (error_number == 0) {
        return message;
    }
    char buffer[256] = {};
    const char* text = error_text(::strerror_r(error_number, buffer, sizeof buffer), buffer);
    return message + ": (" + std::to_string(error_number) + ") " + text;
}

exception::exception(const std::string& message, int error_number)
    : std::runtime_error(compose(message, error_number)) {}

called_process_error::called_process_error(const std::string& message, int status,
                                           std::string output)
    : exception(message), status_(status), output_(std::move(output)) {}

} // namespace ipc

#pragma once

// The server's diagnostic logs as a test reads them back.

#include "foundation/log/server_log.h"

#include <string>
#include <vector>

namespace log_test {

// Everything the named log ("XQ Info Log", "XQ JTAG Log" ...) holds, up to 1 MiB.
inline std::string diagnostic_log(const char* name) {
    std::vector<char> buffer(1 << 20);
    unsigned total = 0;
    const unsigned copied =
        read_diagnostic_log(name, buffer.data(), static_cast<unsigned>(buffer.size()), 0, total);
    return std::string(buffer.data(), copied);
}

} // namespace log_test

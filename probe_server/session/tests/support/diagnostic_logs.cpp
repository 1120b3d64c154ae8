#include "probe_server/session/tests/support/diagnostic_logs.h"

#include "foundation/log/server_log.h"

namespace session_test {

std::string diagnostic_log(const char* name, unsigned* total) {
    std::string text(1 << 20, '\0');
    unsigned whole = 0;
    const unsigned copied =
        read_diagnostic_log(name, text.data(), static_cast<unsigned>(text.size()), 0, whole);
    text.resize(copied);
    if (total != nullptr) {
        *total = whole;
    }
    return text;
}

std::string verbose_log() {
    return diagnostic_log("XQ Verbose Log");
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace session_test

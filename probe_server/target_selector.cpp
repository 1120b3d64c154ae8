#include "probe_server/target_selector.h"

#include "foundation/text/number_text.h"

#include <tuple>

namespace {

void append_decimal(std::string& text, const char* letters, std::uint32_t value) {
    char digits[number_text_buffer_size];
    format_unsigned_to_buffer(value, digits, 10, 0, '0');
    text += letters;
    text += digits;
}

} // namespace

bool operator<(const target_selector& a, const target_selector& b) {
    return std::tie(a.soc, a.core, a.thread, a.thread_context) <
           std::tie(b.soc, b.core, b.thread, b.thread_context);
}

bool operator==(const target_selector& a, const target_selector& b) {
    return a.soc == b.soc && a.core == b.core && a.thread == b.thread &&
           a.thread_context == b.thread_context;
}

bool operator!=(const target_selector& a, const target_selector& b) {
    return !(a == b);
}

std::string target_selector_text(const target_selector& selector) {
    std::string text;
    append_decimal(text, "s", selector.soc);
    append_decimal(text, "c", selector.core);
    append_decimal(text, "t", selector.thread);
    if (selector.thread_context != target_selector::no_thread_context) {
        append_decimal(text, "tc", selector.thread_context);
    }
    return text;
}

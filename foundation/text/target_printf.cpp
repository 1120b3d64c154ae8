#include "foundation/text/target_printf.h"

#include "foundation/numbers/basic_accessor.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace zel {

namespace {

const char* const format_incomplete = "format string incomplete";
const char* const too_many_arguments = "Too many arguments, truncating string";
const char* const no_format_address = "A print request needs the address of its format.";

constexpr std::uint32_t max_text = 8192;    // characters read for the format or a text
constexpr std::size_t max_output = 16383;   // characters of the result
constexpr std::size_t max_number_text = 63; // characters of one floating-point value
constexpr std::string_view flag_characters = "-+0 #";
constexpr std::string_view width_characters = "0123456789*";

// Widths and precisions are cut to these before they reach the host formatter. Larger values
// could not change the first 16383 characters, but would make it produce (or fail on) gigantic
// texts.
constexpr int max_precision = static_cast<int>(max_output) + 64;
constexpr int max_width = max_precision + static_cast<int>(max_output) + 64;

bool is_one_of(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

// One conversion, rebuilt from what the format said and what the words gave.
struct conversion {
    std::string flags;
    bool has_width = false;
    int width = 0;
    bool has_precision = false;
    int precision = 0;
    char type = 0;

    // The conversion alone, with width and precision as numbers.
    std::string directive(char as_type) const {
        std::string s = "%" + flags;
        if (has_width) {
            s += std::to_string(width);
        }
        if (has_precision) {
            s += "." + std::to_string(precision);
        }
        return s + as_type;
    }
};

// Formats one value with one conversion, bounded, into at most `limit` characters.
template <typename Value>
std::string format_one(const std::string& directive, Value value, std::size_t limit) {
    const int needed = std::snprintf(nullptr, 0, directive.c_str(), value);
    if (needed <= 0) {
        return std::string();
    }
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::snprintf(&text[0], text.size(), directive.c_str(), value);
    text.resize(std::min(static_cast<std::size_t>(needed), limit));
    return text;
}

class formatter {
public:
    formatter(int context, const std::vector<std::uint32_t>& words,
              memory::basic_accessor& accessor)
        : context_(static_cast<std::uint32_t>(context)), words_(words), accessor_(accessor) {}

    std::string run() {
        if (words_.empty()) {
            throw std::invalid_argument(no_format_address);
        }
        const std::string format = read_text(words_[0]);
        std::size_t at = 0;
        try {
            for (;;) {
                const std::size_t percent = format.find('%', at);
                append(std::string_view(format).substr(at, percent - at));
                if (percent == std::string::npos) {
                    break;
                }
                std::size_t end = percent + 1;
                const std::string text = convert(format, end);
                append(text);
                at = end;
            }
        } catch (const std::out_of_range&) {
            // The conversion at fault and everything after it are left out.
        }
        return output_;
    }

private:
    std::uint32_t context_;
    const std::vector<std::uint32_t>& words_;
    memory::basic_accessor& accessor_;
    std::size_t next_ = 1;
    std::string output_;

    void append(std::string_view text) {
        output_.append(text.substr(0, max_output - output_.size()));
    }

    std::string read_text(std::uint32_t address) {
        return accessor_.read_string(context_, TargetAddress(address, TargetAddress::kind_32),
                                     max_text, 0);
    }

    std::uint32_t take() {
        if (next_ >= words_.size()) {
            throw std::out_of_range(too_many_arguments);
        }
        return words_[next_++];
    }

    // Parses the conversion whose '%' lies just before `at`, takes its words and returns its
    // text; `at` ends after the conversion character.
    std::string convert(const std::string& format, std::size_t& at) {
        conversion c;
        while (at < format.size() && is_one_of(format[at], flag_characters)) {
            c.flags += format[at++];
        }
        std::int32_t star = 0;
        if (at < format.size() && format[at] == '*') {
            star = static_cast<std::int32_t>(take());
        }
        const std::string width = skip_run(format, at);
        if (width == "*") {
            c.has_width = true;
            if (star < 0) {
                c.flags += '-';
                c.width = star < -max_width ? max_width : -star;
            } else {
                c.width = std::min(star, max_width);
            }
        } else if (all_digits(width)) {
            c.has_width = true;
            c.width = number(width, max_width);
        }
        if (at < format.size() && format[at] == '.') {
            ++at;
            star = 0;
            if (at < format.size() && format[at] == '*') {
                star = static_cast<std::int32_t>(take());
            }
            const std::string precision = skip_run(format, at);
            if (precision == "*") {
                c.has_precision = star >= 0; // a negative precision counts as none
                c.precision = std::min(star, max_precision);
            } else if (precision.empty() || all_digits(precision)) {
                c.has_precision = true;
                c.precision = number(precision, max_precision);
            }
        }
        if (at >= format.size()) {
            throw std::out_of_range(format_incomplete);
        }
        c.type = format[at++];
        return text_of(c);
    }

    std::string text_of(const conversion& c) {
        switch (c.type) {
        case '%':
            return "%";
        case 'c':
        case 'd':
        case 'i':
            return format_one(c.directive(c.type), static_cast<int>(take()), max_output);
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            return format_one(c.directive(c.type), static_cast<unsigned>(take()), max_output);
        case 's':
        case 'S': {
            const std::string text = read_text(take());
            return format_one(c.directive('s'), text.c_str(), max_output);
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            return floating(c);
        case 'p': {
            char digits[16];
            std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(take()));
            return digits;
        }
        default:
            // Length modifiers and conversions the host cannot take from a target word are
            // shown as they were written; their word is used up.
            take();
            return std::string("%") + c.type;
        }
    }

    std::string floating(const conversion& c) {
        next_ += next_ % 2; // a double starts at an even word
        const std::uint64_t high = take();
        const std::uint64_t low = take();
        const std::uint64_t bits = (high << 32) | low;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        std::string text;
        if (std::isinf(value)) {
            text = std::signbit(value) ? "-inf" : "inf";
        } else if (std::isnan(value)) {
            char digits[24];
            std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(bits));
            text = std::string(std::signbit(value) ? "-" : "") + "nan(" + digits + ")";
        } else {
            const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c.type)));
            text = format_one(c.directive(lower), value, max_number_text);
        }
        if (std::isupper(static_cast<unsigned char>(c.type))) {
            for (char& ch : text) {
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            }
        }
        return text;
    }

    static std::string skip_run(const std::string& format, std::size_t& at) {
        const std::size_t from = at;
        while (at < format.size() && is_one_of(format[at], width_characters)) {
            ++at;
        }
        return format.substr(from, at - from);
    }

    static bool all_digits(const std::string& run) {
        return !run.empty() && run.find('*') == std::string::npos;
    }

    // The decimal value of a run of digits, no more than `limit`.
    static int number(const std::string& digits, int limit) {
        int value = 0;
        for (const char d : digits) {
            value = std::min(value * 10 + (d - '0'), limit);
        }
        return value;
    }
};

} // namespace

std::string format_target_printf(int context, const std::vector<std::uint32_t>& words,
                                 memory::basic_accessor& accessor) {
    return formatter(context, words, accessor).run();
}

} // namespace zel

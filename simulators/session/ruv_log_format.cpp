#include "simulators/session/ruv_log_format.h"

#include "foundation/numbers/basic_accessor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace simulator {

namespace {

constexpr std::string_view flag_set = "-+ #0";
constexpr std::string_view length_set = "hlL";
constexpr std::string_view integer_set = "diouxXc";
constexpr std::string_view double_set = "eEfFgG";
// A width or precision beyond the bound of the whole output changes nothing that is kept.
constexpr int max_field = static_cast<int>(ruv_log_max_text);

bool in(std::string_view set, char c) {
    return c != '\0' && set.find(c) != std::string_view::npos;
}

// The arguments of one call, taken in order.
class argument_words {
public:
    explicit argument_words(const std::vector<std::uint32_t>& words) : words_(words) {}

    bool take(std::uint32_t& word) {
        if (next_ >= words_.size()) {
            return false;
        }
        word = words_[next_++];
        return true;
    }

    bool take_double(double& value) {
        next_ += next_ % 2;
        std::uint32_t high = 0;
        std::uint32_t low = 0;
        if (!take(high) || !take(low)) {
            return false;
        }
        const std::uint64_t bits = (std::uint64_t{high} << 32) | low;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }

private:
    const std::vector<std::uint32_t>& words_;
    std::size_t next_ = 1;
};

// A conversion as the format gave it, width and precision resolved to numbers.
struct specifier {
    std::string flags;
    int width = -1;
    int precision = -1;
    char conversion = 0;

    // The directive handed to the host formatter, for a value of the conversion's own type.
    std::string directive(char as, bool with_precision) const {
        std::string d = "%" + flags;
        if (width >= 0) {
            d += std::to_string(width);
        }
        if (with_precision && precision >= 0) {
            d += "." + std::to_string(precision);
        }
        return d + as;
    }

    void drop_flag(char flag) {
        flags.erase(std::remove(flags.begin(), flags.end(), flag), flags.end());
    }
};

template <typename Value>
std::string format_value(const std::string& directive, Value value) {
    char small[128];
    const int needed = std::snprintf(small, sizeof small, directive.c_str(), value);
    if (needed < 0) {
        return std::string();
    }
    if (static_cast<std::size_t>(needed) < sizeof small) {
        return std::string(small, static_cast<std::size_t>(needed));
    }
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::snprintf(&text[0], text.size(), directive.c_str(), value);
    text.resize(static_cast<std::size_t>(needed));
    return text;
}

class ruv_formatter {
public:
    ruv_formatter(std::uint32_t context, const std::vector<std::uint32_t>& words,
                  memory::basic_accessor& accessor)
        : context_(context), words_(words), arguments_(words), accessor_(accessor) {}

    std::string run() {
        if (words_.empty()) {
            return std::string();
        }
        const std::string format = read_text(words_[0]);
        std::size_t at = 0;
        while (at < format.size() && output_.size() < ruv_log_max_text) {
            const std::size_t percent = format.find('%', at);
            append(std::string_view(format).substr(at, percent - at));
            if (percent == std::string::npos) {
                break;
            }
            at = percent + 1;
            specifier s;
            const bool complete = parse(format, at, s);
            if (!complete) {
                // Not a conversion of the accepted forms: shown as written.
                append(std::string_view(format).substr(percent, at - percent));
                continue;
            }
            std::string text;
            if (!convert(s, text)) {
                break;
            }
            append(text);
        }
        return output_;
    }

private:
    void append(std::string_view text) {
        output_.append(text.substr(0, ruv_log_max_text - output_.size()));
    }

    std::string read_text(std::uint32_t address) {
        return accessor_.read_string(context_, TargetAddress(address, TargetAddress::kind_32),
                                     static_cast<std::uint32_t>(ruv_log_max_text), 0);
    }

    // Reads the specifier after a '%'; `at` ends after its conversion, or after the first
    // character that does not belong to the accepted forms (false). A '*' takes its word here;
    // a missing one gives a field of 0, and the conversion then finds no words either.
    bool parse(const std::string& format, std::size_t& at, specifier& s) {
        auto peek = [&] { return at < format.size() ? format[at] : '\0'; };
        while (in(flag_set, peek())) {
            if (s.flags.find(peek()) == std::string::npos) {
                s.flags += peek();
            }
            ++at;
        }
        if (!field(format, at, s.width, true, s)) {
            return false;
        }
        if (peek() == '.') {
            ++at;
            s.precision = 0;
            if (!field(format, at, s.precision, false, s)) {
                return false;
            }
        }
        if (in(length_set, peek())) {
            ++at; // every argument is one word (a double two), whatever the length says
        }
        const char c = peek();
        if (c == '\0') {
            return false;
        }
        ++at;
        if (c == '%' || c == 's' || c == 'p' || c == 'n' || in(integer_set, c) ||
            in(double_set, c)) {
            s.conversion = c;
            return true;
        }
        return false;
    }

    // Digits or one '*'; a '*' followed by digits is not an accepted form.
    bool field(const std::string& format, std::size_t& at, int& value, bool is_width,
               specifier& s) {
        if (at < format.size() && format[at] == '*') {
            ++at;
            if (at < format.size() && std::isdigit(static_cast<unsigned char>(format[at]))) {
                return false;
            }
            std::uint32_t word = 0;
            if (!arguments_.take(word)) {
                missing_ = true;
                return true;
            }
            const auto signed_word = static_cast<std::int32_t>(word);
            if (signed_word < 0) {
                if (is_width) {
                    s.flags += '-';
                    value =
                        signed_word == INT32_MIN ? max_field : std::min(-signed_word, max_field);
                } else {
                    value = -1; // a negative precision counts as none
                }
            } else {
                value = std::min(signed_word, max_field);
            }
            return true;
        }
        bool digits = false;
        int number = 0;
        while (at < format.size() && std::isdigit(static_cast<unsigned char>(format[at]))) {
            number = std::min(number * 10 + (format[at] - '0'), max_field);
            digits = true;
            ++at;
        }
        if (digits || !is_width) {
            value = number;
        }
        if (at < format.size() && format[at] == '*') {
            return false;
        }
        return true;
    }

    // The text of one conversion; false when its words are missing.
    bool convert(specifier& s, std::string& text) {
        if (missing_) {
            return false;
        }
        const char c = s.conversion;
        std::uint32_t word = 0;
        if (c == '%') {
            text = "%";
            return true;
        }
        if (in(double_set, c)) {
            double value = 0;
            if (!arguments_.take_double(value)) {
                return false;
            }
            text = format_value(s.directive(c, true), value);
            return true;
        }
        if (!arguments_.take(word)) {
            return false;
        }
        switch (c) {
        case 'n':
            text.clear();
            return true;
        case 'd':
        case 'i':
            text = format_value(s.directive(c, true), static_cast<int>(word));
            return true;
        case 'c':
            s.drop_flag('0');
            text = format_value(s.directive('c', false), static_cast<int>(word & 0xFF));
            return true;
        case 's': {
            s.drop_flag('0');
            const std::string value = read_text(word);
            text = format_value(s.directive('s', true), value.c_str());
            return true;
        }
        case 'p': {
            char digits[16];
            std::snprintf(digits, sizeof digits, "0x%08x", static_cast<unsigned>(word));
            s.drop_flag('0');
            text = format_value(s.directive('s', false), digits);
            return true;
        }
        default: // o u x X
            text = format_value(s.directive(c, true), static_cast<unsigned>(word));
            return true;
        }
    }

    std::uint32_t context_;
    const std::vector<std::uint32_t>& words_;
    argument_words arguments_;
    memory::basic_accessor& accessor_;
    bool missing_ = false;
    std::string output_;
};

} // namespace

std::string format_ruv_log(std::uint32_t context, const std::vector<std::uint32_t>& words,
                           memory::basic_accessor& accessor) {
    return ruv_formatter(context, words, accessor).run();
}

} // namespace simulator

#include "foundation/text/ruv_log_format.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace zel {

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

// The arguments of one call, taken in order, within the bound of words.
class argument_words {
public:
    argument_words(ruv_log_source& source, std::size_t max_words)
        : source_(source), max_words_(max_words) {}

    bool take(std::uint32_t& word) {
        if (over(0)) {
            return false;
        }
        if (!source_.word(next_, word)) {
            return false;
        }
        ++next_;
        return true;
    }

    bool take_double(double& value) {
        if (source_.pad_before_double(next_)) {
            ++next_;
        }
        std::uint32_t high = 0;
        std::uint32_t low = 0;
        if (!take(high) || !take(low)) {
            return false;
        }
        const std::uint64_t bits = (std::uint64_t{high} << 32) | low;
        std::memcpy(&value, &bits, sizeof value);
        return true;
    }

    std::size_t double_words() { return source_.pad_before_double(next_) ? 3 : 2; }

    // Whether taking `more` words after the next one would pass the bound.
    bool over(std::size_t more) const { return max_words_ != 0 && next_ + more > max_words_; }
    std::size_t next() const noexcept { return next_; }

private:
    ruv_log_source& source_;
    std::size_t max_words_;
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
    ruv_formatter(ruv_log_source& source, std::size_t max_words)
        : source_(source), arguments_(source, max_words) {}

    ruv_log_output run(const std::string& format) {
        std::size_t at = 0;
        while (at < format.size() && text_.size() < ruv_log_max_text) {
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
        output_.text = std::move(text_);
        return std::move(output_);
    }

private:
    void append(std::string_view text) {
        text_.append(text.substr(0, ruv_log_max_text - text_.size()));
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
            output_.open_at_end = at >= format.size();
            return false;
        }
        ++at;
        if (c == '%' || c == 's' || c == 'p' || c == 'n' || in(integer_set, c) ||
            in(double_set, c)) {
            s.conversion = c;
            return true;
        }
        output_.unknown += c;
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
            if (arguments_.over(0)) {
                limited_ = true;
                value = 0;
                return true;
            }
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
            limited_ = false;
            text = "%";
            return true;
        }
        // Past the bound the conversion takes nothing and shows as a plain percent sign.
        const std::size_t needed = in(double_set, c) ? arguments_.double_words() : 1;
        if (limited_ || arguments_.over(needed - 1)) {
            limited_ = false;
            ++output_.over_limit;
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
        const std::size_t index = arguments_.next();
        if (!arguments_.take(word)) {
            return false;
        }
        switch (c) {
        case 'n':
            output_.counts.emplace_back(index, static_cast<std::uint32_t>(text_.size()));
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
            const std::string value = source_.text(word);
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

    ruv_log_source& source_;
    argument_words arguments_;
    bool missing_ = false;
    // A '*' of the current conversion passed the bound of words.
    bool limited_ = false;
    std::string text_;
    ruv_log_output output_;
};

} // namespace

bool ruv_log_source::pad_before_double(std::size_t index) {
    return index % 2 != 0;
}

ruv_log_output format_ruv_log_text(const std::string& format, ruv_log_source& source,
                                   std::size_t max_words) {
    return ruv_formatter(source, max_words).run(format);
}

} // namespace zel

#include "foundation/text/strings.h"

#include <boost/format.hpp>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zel {

const char* const whitespace_characters = " \r\n\t\v";

void trim_left(std::string& s, const std::string& set) {
    const std::size_t first = s.find_first_not_of(set);
    if (first == std::string::npos) {
        s.clear();
    } else {
        s.erase(0, first);
    }
}

void trim_right(std::string& s, const std::string& set) {
    const std::size_t last = s.find_last_not_of(set);
    if (last == std::string::npos) {
        s.clear();
    } else {
        s.erase(last + 1);
    }
}

void trim_left_whitespace(std::string& s) {
    trim_left(s, whitespace_characters);
}

void trim_right_whitespace(std::string& s) {
    trim_right(s, whitespace_characters);
}

void replace_all(std::string& s, const std::string& find, const std::string& replacement) {
    if (find.empty()) {
        return;
    }
    std::size_t p = s.find(find);
    while (p != std::string::npos) {
        s.replace(p, find.size(), replacement);
        p = s.find(find, p + replacement.size());
    }
}

std::string escape(const std::string& s) {
    static const char hex_digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    for (const char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case 0x09:
            out += "\\t";
            break;
        case 0x0A:
            out += "\\n";
            break;
        case 0x0B:
            out += "\\v";
            break;
        case 0x0D:
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (byte < 0x20 || byte >= 0x7F) {
                out += "\\x";
                out += hex_digits[byte >> 4];
                out += hex_digits[byte & 0x0F];
            } else {
                out += c;
            }
            break;
        }
    }
    return out;
}

std::string size_text(std::uint32_t bytes) {
    if (bytes >= (1u << 30)) {
        return std::to_string(bytes >> 30) + "GB";
    }
    if (bytes >= (1u << 20)) {
        return std::to_string(bytes >> 20) + "MB";
    }
    if (bytes < 1024) {
        return std::to_string(bytes) + "B";
    }
    return std::to_string(bytes >> 10) + "KB";
}

namespace {

void append_digits(std::string& out, unsigned long long value, unsigned base, const char* digits) {
    char buffer[24];
    char* const last = buffer + sizeof buffer;
    char* first = last;
    do {
        *--first = digits[value % base];
        value /= base;
    } while (value != 0);
    out.append(first, static_cast<std::size_t>(last - first));
}

// The text of a format whose conversions are all plain %s, %d, %i, %u, %x, %X, %c or %%, as
// printf writes it, without printf's own machinery; false (and out in any state) for any other
// conversion, a flag, a width, a precision, a length or a null text.
bool format_plain(std::string& out, const char* format, va_list args) {
    const char* at = format;
    for (;;) {
        const char* const percent = std::strchr(at, '%');
        if (percent == nullptr) {
            out.append(at);
            return true;
        }
        out.append(at, static_cast<std::size_t>(percent - at));
        switch (percent[1]) {
        case 's': {
            const char* const text = va_arg(args, const char*);
            if (text == nullptr) {
                return false;
            }
            out.append(text);
            break;
        }
        case 'd':
        case 'i': {
            const int value = va_arg(args, int);
            unsigned magnitude = static_cast<unsigned>(value);
            if (value < 0) {
                out += '-';
                magnitude = 0u - magnitude;
            }
            append_digits(out, magnitude, 10, "0123456789");
            break;
        }
        case 'u':
            append_digits(out, va_arg(args, unsigned), 10, "0123456789");
            break;
        case 'x':
            append_digits(out, va_arg(args, unsigned), 16, "0123456789abcdef");
            break;
        case 'X':
            append_digits(out, va_arg(args, unsigned), 16, "0123456789ABCDEF");
            break;
        case 'c':
            out += static_cast<char>(static_cast<unsigned char>(va_arg(args, int)));
            break;
        case '%':
            out += '%';
            break;
        default:
            return false;
        }
        at = percent + 2;
    }
}

} // namespace

std::string format_text(const char* format, ...) {
    // The plain conversions most texts use are written here directly; any other format is left
    // to vsnprintf, into a buffer on the stack when the text fits it.
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    std::string text;
    const bool plain = format_plain(text, format, args);
    va_end(args);
    if (plain) {
        va_end(again);
        return text;
    }
    char small[256];
    va_list last;
    va_copy(last, again);
    const int length = std::vsnprintf(small, sizeof small, format, again);
    va_end(again);
    if (length <= 0) {
        va_end(last);
        return std::string();
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(last);
        return std::string(small, static_cast<std::size_t>(length));
    }
    text.assign(static_cast<std::size_t>(length), '\0');
    std::vsnprintf(&text[0], text.size() + 1, format, last);
    va_end(last);
    return text;
}

std::string FormatWithString(const std::string& format, const std::string& argument) {
    try {
        boost::format formatter(format);
        formatter.exceptions(boost::io::all_error_bits ^
                             (boost::io::too_many_args_bit | boost::io::too_few_args_bit));
        return (formatter % argument).str();
    } catch (const boost::io::format_error&) {
        // A template the library cannot read at all stays as it is.
        return format;
    }
}

std::string FormatString4(const std::string& format, const std::string& a, const std::string& b,
                          const std::string& c, const std::string& d) {
    return (boost::format(format) % a % b % c % d).str();
}

std::string FormatCollectorStatistics(const std::string& format, std::uint64_t total,
                                      std::uint32_t reads, std::uint32_t full, std::uint32_t half) {
    return (boost::format(format) % total % reads % full % half).str();
}

std::vector<std::string> tokenize(const std::string& text, const std::string& delimiters) {
    const TokenIterator begin(text, delimiters, true);
    const TokenIterator end;
    std::size_t count = 0;
    for (TokenIterator it = begin; it != end; ++it) {
        ++count;
    }
    std::vector<std::string> tokens;
    tokens.reserve(count);
    for (TokenIterator it = begin; it != end; ++it) {
        tokens.push_back(*it);
    }
    return tokens;
}

TokenIterator::TokenIterator(std::string text, std::string delimiters, bool skip_empty)
    : text_(std::move(text)), delimiters_(std::move(delimiters)), position_(0),
      skip_empty_(skip_empty) {
    if (text_.empty()) {
        position_ = npos;
    } else {
        position_ = token_start(0);
    }
}

std::size_t TokenIterator::token_start(std::size_t from) const {
    if (!skip_empty_ || from == npos) {
        return from;
    }
    return text_.find_first_not_of(delimiters_, from);
}

std::string TokenIterator::operator*() const {
    if (position_ == npos) {
        return std::string();
    }
    const std::size_t d = text_.find_first_of(delimiters_, position_);
    return text_.substr(position_, d == npos ? npos : d - position_);
}

TokenIterator& TokenIterator::operator++() {
    if (position_ == npos) {
        return *this;
    }
    const std::size_t d = text_.find_first_of(delimiters_, position_);
    if (skip_empty_) {
        position_ = token_start(d);
    } else {
        position_ = d == npos ? npos : d + 1;
    }
    return *this;
}

TokenIterator TokenIterator::operator++(int) {
    TokenIterator before = *this;
    ++*this;
    return before;
}

bool TokenIterator::operator==(const TokenIterator& other) const {
    if (position_ == npos && other.position_ == npos) {
        return true;
    }
    return position_ == other.position_ && text_ == other.text_ && delimiters_ == other.delimiters_;
}

} // namespace zel

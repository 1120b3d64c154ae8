#include "debug/comms/dcl/assembler_source.h"

#include "foundation/text/regex.h"
#include "foundation/text/strings.h"

#include <algorithm>

#include <limits>
#include <type_traits>

#include <boost/algorithm/string/case_conv.hpp>

namespace dcl {
namespace assembler {

namespace {

// The patterns of the language, built once and only read afterwards.
struct pattern_set {
    static constexpr auto perl = zel::regex::perl;
    static constexpr auto perl_icase = zel::regex::perl | zel::regex::icase;

    zel::regex line{
        R"re(\s*(?:([^\:\s]+)\s*:)?\s*(?:for\s+([a-z_][a-z0-9_\.]*)\s+in\s+range\(\s*(?:0\s*,)?\s*(0x[0-9a-f]+U?L{0,2}|\d+)\s*\)?\s*:)?\s*(?:([a-z][a-z0-9_]+)(?:([^,]+))?(?:\s*,\s*([^,]+))?(?:\s*,\s*([^,]+))?)?\s*(.*))re",
        perl_icase};
    zel::regex operand{
        R"re((?# indirection or reg prefix                 )(\*?\$?))re"
        R"re((?# memory_type                               )(?:(0x[0-9a-f]+U?L{0,2}|\d+)\:)?)re"
        R"re((?#  hex/reg/varname/local/command list name  )([^\(\[@]*))re"
        R"re((?# command list arg/channel no               )(\([^)]*\))?)re"
        R"re((?# size access                               )(@\d+)?)re"
        R"re((?# count/stride expression                   )(\[[a-z_][a-z0-9_\.]*(?:%\s*(0x[0-9a-f]+U?L{0,2}|\d+))?(?:\*\s*(-?0x[0-9a-f]+U?L{0,2}|-?\d+))?\])?)re"
        R"re((?# whatever didn't match                     )(.*))re",
        perl_icase};
    zel::regex identifier{R"re([a-z_][a-z0-9_\.]*)re", perl_icase};
    zel::regex number{R"re(-?0x[0-9a-f]+U?L{0,2}|-?\d+)re", perl};
    zel::regex decimal{R"re(-?\d+)re", perl};
    zel::regex hexadecimal{R"re(-?0x[0-9a-f]+U?L{0,2})re", perl};
    zel::regex block_comment{R"re(/\*.*?\*/)re", perl};
    zel::regex line_comment{R"re(//.*$)re", perl};
};

const pattern_set& patterns() {
    static const pattern_set built;
    return built;
}

// The texts of this part of the assembler.
const char* const syntax_error_head = "DCL Syntax Error : ";
const char* const no_match_text = "Source line does not match valid format";
const char* const internal_error_text = "Internal Compiler Error";
const char* const empty_operand_text = "Operand contains no valid characters";
const char* const operand_no_match_text = "Operand does not match valid format";
const char* const variable_name_text = "Variable name invalid";
const char* const variable_argument_text = "Unexpected argument on local variable definition";
const char* const too_long_text = "Command List exceeds maximum size of ";
const char* const signed_hex_text = " signed hexadecimal numbers not allowed";
const char* const not_literal_text = "Could not convert ";

std::string unexpected(const std::string& rest) {
    return "Unexpected '" + rest + "'";
}

template <typename T>
const char* range_suffix();
template <>
const char* range_suffix<signed char>() {
    return " out of range for signed 8-bit operand";
}
template <>
const char* range_suffix<unsigned char>() {
    return " out of range for 8-bit operand";
}
template <>
const char* range_suffix<short>() {
    return " out of range for signed 16-bit operand";
}
template <>
const char* range_suffix<unsigned short>() {
    return " out of range for 16-bit operand";
}
template <>
const char* range_suffix<int>() {
    return " out of range for signed 32-bit operand";
}
template <>
const char* range_suffix<unsigned int>() {
    return " out of range for 32-bit operand";
}
template <>
const char* range_suffix<long long>() {
    return " out of range for signed 64-bit operand";
}
template <>
const char* range_suffix<unsigned long long>() {
    return " out of range for 64-bit operand";
}

bool whole_match(const std::string& text, const zel::regex& pattern) {
    return zel::regex_match(text, pattern);
}

std::string without_suffix(const std::string& text) {
    const auto end = text.find_last_not_of("ULul");
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Digits in the base, accumulated without overflow: nothing when the value exceeds limit.
boost::optional<std::uint64_t> read_magnitude(const std::string& digits, unsigned base,
                                              std::uint64_t limit) {
    std::uint64_t value = 0;
    for (const char c : digits) {
        const unsigned digit =
            c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10);
        if (value > (limit - digit) / base) {
            return boost::none;
        }
        value = value * base + digit;
    }
    return value;
}

// The two base readings: nothing when the literal does not fit 64 bits.
boost::optional<std::int64_t> read_signed(const std::string& written) {
    const std::string text = without_suffix(written);
    if (whole_match(text, patterns().hexadecimal)) {
        if (text[0] == '-') {
            throw cast_error(text + signed_hex_text);
        }
        const auto value = read_magnitude(text.substr(2), 16,
                                          std::uint64_t(std::numeric_limits<std::int64_t>::max()));
        if (!value) {
            return boost::none;
        }
        return static_cast<std::int64_t>(*value);
    }
    if (whole_match(text, patterns().decimal)) {
        const bool negative = text[0] == '-';
        const std::uint64_t max = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        const auto value =
            read_magnitude(text.substr(negative ? 1 : 0), 10, negative ? max + 1 : max);
        if (!value) {
            return boost::none;
        }
        return negative ? static_cast<std::int64_t>(0 - *value) : static_cast<std::int64_t>(*value);
    }
    throw cast_error(not_literal_text + text + " to literal");
}

boost::optional<std::uint64_t> read_unsigned(const std::string& written) {
    const std::string text = without_suffix(written);
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    if (whole_match(text, patterns().hexadecimal)) {
        if (text[0] == '-') {
            throw cast_error(text + signed_hex_text);
        }
        return read_magnitude(text.substr(2), 16, max);
    }
    if (whole_match(text, patterns().decimal)) {
        const bool negative = text[0] == '-';
        const auto value = read_magnitude(text.substr(negative ? 1 : 0), 10, max);
        if (!value) {
            return boost::none;
        }
        return negative ? 0 - *value : *value;
    }
    throw cast_error(not_literal_text + text + " to literal");
}

template <typename T>
T checked(const std::string& text) {
    if (std::is_signed<T>::value) {
        const auto value = read_signed(text);
        if (!value || *value < std::int64_t(std::numeric_limits<T>::min()) ||
            *value > std::int64_t(std::numeric_limits<T>::max())) {
            throw result_does_not_fit<T>(text);
        }
        return static_cast<T>(*value);
    }
    const auto value = read_unsigned(text);
    if (!value || *value > std::uint64_t(std::numeric_limits<T>::max())) {
        throw result_does_not_fit<T>(text);
    }
    return static_cast<T>(*value);
}

std::string without_white_space(const std::string& text) {
    std::string kept;
    for (const char c : text) {
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t' && c != '\v') {
            kept += c;
        }
    }
    return kept;
}

operand_text parse_operand(const std::string& written) {
    operand_text operand;
    operand.text = without_white_space(written);
    if (operand.text.empty()) {
        throw syntax_error(written, empty_operand_text);
    }
    zel::smatch m;
    if (!zel::regex_match(operand.text, m, patterns().operand)) {
        throw syntax_error(operand.text, operand_no_match_text);
    }
    if (m.size() != 10) {
        throw syntax_error(operand.text, internal_error_text);
    }
    if (m[9].length() != 0) {
        throw syntax_error(operand.text, unexpected(m[9]));
    }
    operand.prefix = m[1];
    operand.memoryType = m[2];
    operand.name = m[3];
    operand.argument = m[4];
    operand.size = m[5];
    operand.index = m[6];
    operand.modulo = m[7];
    operand.stride = m[8];
    return operand;
}

// The declaration of channels or triggers on one line.
void declare_numbered(const source_line& line, int kind, const std::string& kind_word,
                      symbol_table& symbols) {
    for (const operand_text& operand : line.operands) {
        if (operand.name.empty()) {
            return;
        }
        const std::string number = strip_parentheses(operand.argument);
        if (number.empty()) {
            std::string lower = boost::algorithm::to_lower_copy(kind_word);
            lower.pop_back();
            throw syntax_error(line.text, kind_word + " require a " + lower + " number",
                               line.lineNumber);
        }
        try {
            symbols[operand.name] = symbol{kind, to_uint8(number)};
        } catch (const cast_error& e) {
            throw syntax_error(line.text, e.what(), line.lineNumber);
        }
    }
}

} // namespace

syntax_error::syntax_error(std::string command, std::string message, int line)
    : command_(std::move(command)), message_(std::move(message)), line_(line) {
    what_ = syntax_error_head + message_ + " in command \"" + command_ + "\"";
    if (line_ != -1) {
        what_ += " line " + std::to_string(line_);
    }
}

template <typename T>
result_does_not_fit<T>::result_does_not_fit(const std::string& literal)
    : cast_error(literal + range_suffix<T>()) {}

template class result_does_not_fit<signed char>;
template class result_does_not_fit<unsigned char>;
template class result_does_not_fit<short>;
template class result_does_not_fit<unsigned short>;
template class result_does_not_fit<int>;
template class result_does_not_fit<unsigned int>;
template class result_does_not_fit<long long>;
template class result_does_not_fit<unsigned long long>;

std::uint8_t to_uint8(const std::string& text) {
    return checked<unsigned char>(text);
}
std::uint16_t to_uint16(const std::string& text) {
    return checked<unsigned short>(text);
}
std::uint32_t to_uint32(const std::string& text) {
    return checked<unsigned int>(text);
}
std::uint64_t to_uint64(const std::string& text) {
    return checked<unsigned long long>(text);
}
std::int8_t to_int8(const std::string& text) {
    return checked<signed char>(text);
}
std::int16_t to_int16(const std::string& text) {
    return checked<short>(text);
}
std::int32_t to_int32(const std::string& text) {
    return checked<int>(text);
}
std::int64_t to_int64(const std::string& text) {
    return checked<long long>(text);
}

bool is_number(const std::string& text) {
    return whole_match(text, patterns().number);
}

bool is_declaration(const std::string& mnemonic) {
    return mnemonic == "var" || mnemonic == "host_channel" || mnemonic == "target_channel" ||
           mnemonic == "trigger";
}

std::string strip_parentheses(const std::string& argument) {
    const auto first = argument.find_first_not_of("()");
    if (first == std::string::npos) {
        return std::string();
    }
    return argument.substr(first, argument.find_last_not_of("()") - first + 1);
}

std::vector<std::string> source_lines(const std::string& source) {
    std::string text = source;
    zel::replace_all(text, "\r\n", "\n");
    zel::replace_all(text, "\r", "\n");
    zel::smatch m;
    while (zel::regex_search(text, m, patterns().block_comment)) {
        const std::string matched = m[0];
        const auto line_feeds = std::count(matched.begin(), matched.end(), '\n');
        text.replace(m.position(0), matched.size(), static_cast<std::size_t>(line_feeds), '\n');
    }
    text = zel::regex_replace(text, patterns().line_comment, "",
                              zel::match_default | zel::match_not_dot_newline | zel::format_all);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        lines.push_back(
            text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

source_line parse_line(const std::string& text, int lineNumber) {
    source_line line;
    line.text = text;
    line.lineNumber = lineNumber;
    zel::smatch m;
    if (!zel::regex_match(text, m, patterns().line)) {
        throw syntax_error(text, no_match_text, lineNumber);
    }
    if (m.size() != 9) {
        throw syntax_error(text, internal_error_text, lineNumber);
    }
    if (m[8].length() != 0) {
        throw syntax_error(text, unexpected(m[8]), lineNumber);
    }
    line.label = m[1];
    line.loopVariable = m[2];
    line.rangeCount = m[3];
    line.mnemonic = m[4];
    for (int k = 0; k < 3; ++k) {
        const std::string operand = m[5 + k];
        if (operand.empty()) {
            continue;
        }
        try {
            line.operands[k] = parse_operand(operand);
        } catch (const syntax_error& e) {
            throw syntax_error(text, e.message(), lineNumber);
        }
    }
    return line;
}

symbol_table build_symbols(const std::vector<source_line>& lines) {
    symbol_table symbols;
    std::uint32_t instructions = 0;
    std::uint32_t variables = 0;
    for (const source_line& line : lines) {
        if (!line.label.empty()) {
            symbols[line.label] = symbol{symbol_kinds::label, instructions};
        }
        if (line.mnemonic == "host_channel") {
            declare_numbered(line, symbol_kinds::host_channel, "Channels", symbols);
        } else if (line.mnemonic == "target_channel") {
            declare_numbered(line, symbol_kinds::target_channel, "Channels", symbols);
        } else if (line.mnemonic == "trigger") {
            declare_numbered(line, symbol_kinds::trigger, "Triggers", symbols);
        } else if (line.mnemonic == "var") {
            for (const operand_text& operand : line.operands) {
                if (operand.name.empty()) {
                    break;
                }
                if (!whole_match(operand.name, patterns().identifier)) {
                    throw syntax_error(line.text, variable_name_text, line.lineNumber);
                }
                if (!operand.argument.empty()) {
                    throw syntax_error(line.text, variable_argument_text, line.lineNumber);
                }
                symbols[operand.name] = symbol{symbol_kinds::local_variable, variables++};
            }
        } else if (!line.mnemonic.empty()) {
            if (++instructions == end_of_list) {
                throw syntax_error(
                    line.text, too_long_text + std::to_string(end_of_list - 1) + " instructions",
                    line.lineNumber);
            }
        }
    }
    symbols["end"] = symbol{symbol_kinds::label, end_of_list};
    return symbols;
}

} // namespace assembler
} // namespace dcl

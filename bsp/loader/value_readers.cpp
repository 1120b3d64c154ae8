/*
 * Turns the text of XML nodes into numbers, register addresses and memory timings. The readers
 * take a node's text through ParameterText, and the unsigned paths end in Reduce, which cuts the
 * value to the requested byte width. Bad numbers and timings are reported as warnings and replaced
 * by a fallback, so loading can go on, whereas a bad register address throws ExpressionError.
 */
#include "bsp/loader/value_readers.h"

#include "bsp/loader/loader_messages.h"
#include "bsp/model/errors.h"
#include "bsp/model/text_helpers.h"
#include "foundation/numbers/large_int.h"
#include "foundation/text/strings.h"
#include "xml/node_lists.h"

#include <boost/lexical_cast.hpp>

#include <cctype>
#include <limits>

namespace bsp {

namespace {

using unsigned_value = zel::large_int<128u, false>;

// Text shorter than the prefix compares as unequal, so empty text is fine here.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Prefixes that say the text carries its own base; "0o" counts in lower case only.
bool HasBaseSpecifier(const std::string& text) {
    // The binary prefixes matter to ReadNumber: b is also a hex digit, so without this check 0b1
    // would be retried as 0x0b1 and read as 177 instead of 1.
    return StartsWith(text, "0x") || StartsWith(text, "0X") || StartsWith(text, "0b") ||
           StartsWith(text, "0B") || StartsWith(text, "0o");
}

std::string Trimmed(std::string text) {
    zel::trim_left_whitespace(text);
    zel::trim_right_whitespace(text);
    return text;
}

// Keeps the low bytes of value, warning when that drops set bits.
integer_variant Reduce(const unsigned_value& value, const std::string& text, std::uint32_t bytes,
                       const std::string& prefix, zel::logger& report) {
    const integer_variant reduced = integer_variant::from_bytes(value.low_uint64(), bytes, false);
    // The shift is done on the 128-bit value, so it also works for 8 bytes, where a 64-bit shift
    // by 64 would be undefined. For 0x1ff and 1 byte, the shift by 8 leaves 1, so a warning is
    // given and the result is 0xff.
    if (!(value >> static_cast<int>(8 * bytes)).is_zero()) {
        const std::string range = FormatMessage(messages::unsigned_range, 8 * bytes);
        report.warning(FormatMessage(messages::value_truncated, prefix, text, range, reduced));
    }
    return reduced;
}

} // namespace

// Only the first child is read. An element without children gives empty text, which the number
// readers treat as an invalid literal.
std::string ParameterText(const xml::Node& node) {
    if (!node.hasChildNodes()) {
        return std::string();
    }
    return node.firstChild().nodeValue();
}

std::string PositionPrefix(const xml::Location& position) {
    if (position.line == 0 && position.column == 0) {
        return std::string();
    }
    return LocationText(position) + "\n  ";
}

integer_variant ParseUnsigned(const std::string& text, std::uint32_t bytes,
                              const xml::Location& position, zel::logger& report) {
    const std::string prefix = PositionPrefix(position);
    unsigned_value value;
    try {
        value = unsigned_value::from_string(text);
    } catch (const zel::large_int_bad_string_conversion_error&) {
        report.warning(FormatMessage(messages::invalid_literal, prefix, text));
        return integer_variant::from_bytes(std::uint64_t(0), bytes, false);
    }
    return Reduce(value, text, bytes, prefix, report);
}

// Text without a base prefix is tried as hex first, with a warning: 10 reads as 16, and 017 as 23,
// though ParseUnsigned alone would give 15. Text that is not hex either goes on to ParseUnsigned.
// A lone 0 skips the hex attempt, since it is the same in any base and needs no warning.
integer_variant ReadNumber(const xml::Node& node, zel::logger& report, std::uint32_t bytes) {
    const std::string text = ParameterText(node);
    if (!HasBaseSpecifier(text) && !text.empty() && text != "0") {
        unsigned_value value;
        bool hexadecimal = true;
        try {
            value = unsigned_value::from_string("0x" + text);
        } catch (const zel::large_int_bad_string_conversion_error&) {
            hexadecimal = false;
        }
        if (hexadecimal) {
            const std::string prefix = PositionPrefix(node.location());
            report.warning(FormatMessage(messages::no_base_specifier, prefix, text));
            return Reduce(value, text, bytes, prefix, report);
        }
    }
    return ParseUnsigned(text, bytes, node.location(), report);
}

// This looks at the first character alone, so true does not mean that the text will parse.
bool HasNumericPrefix(const std::string& text) {
    return !text.empty() && text[0] == '0';
}

// Text with a leading 0 is read as a 32-bit pattern, so 0xffffffff becomes -1. Other text is read
// as signed decimal and clamped to the range.
std::int32_t ReadSigned32(const xml::Node& node, zel::logger& report) {
    const std::string text = Trimmed(ParameterText(node));
    if (HasNumericPrefix(text)) {
        return static_cast<std::int32_t>(
            ParseUnsigned(text, 4, node.location(), report).to_uint32());
    }
    // The 64-bit type lets values beyond 32 bits be seen and clamped: 3000000000 becomes
    // 2147483647. Text beyond 64 bits makes the cast throw and ends up as 0.
    std::int64_t value = 0;
    try {
        value = boost::lexical_cast<std::int64_t>(text);
    } catch (const boost::bad_lexical_cast&) {
        report.warning(FormatMessage(messages::signed32_assuming_zero, node.location(), text));
        return 0;
    }
    const std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    const std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    if (value > highest || value < lowest) {
        const std::int64_t clamped = value > highest ? highest : lowest;
        report.warning(
            FormatMessage(messages::signed32_truncating, node.location(), text, clamped));
        return static_cast<std::int32_t>(clamped);
    }
    return static_cast<std::int32_t>(value);
}

// Returns the trimmed text itself, not a number. Text must start with 0 or $, so a plain decimal
// such as 12 is refused; what follows the $ is not checked here.
std::string ReadRegisterAddress(const xml::Node& node) {
    const std::string text = Trimmed(ParameterText(node));
    if (HasNumericPrefix(text)) {
        try {
            // Called just for its exception; the parsed value is dropped.
            integer_variant::from_string(text, 8);
        } catch (const zel::large_int_bad_string_conversion_error&) {
            throw ExpressionError(
                FormatMessage(messages::address_not_number, node.location(), text));
        }
        return text;
    }
    if (text.empty() || text[0] != '$') {
        throw ExpressionError(
            FormatMessage(messages::address_not_recognised, node.location(), text));
    }
    return text;
}

// A std::runtime_error from parsing becomes a warning and default timings; exceptions of other
// types pass through.
Memory::Timings ReadTimings(const xml::Node& node, zel::logger& report) {
    try {
        return ParseTimings(ParameterText(node));
    } catch (const std::runtime_error& error) {
        report.warning(FormatMessage(messages::timings_unparsed, node.location(), error.what()));
        return Memory::Timings();
    }
}

// Digits are lower case and not padded, so 0xABC gives 0xabc.
std::string HexText32(std::uint32_t value) {
    return FormatMessage("0x%x", value);
}

} // namespace bsp

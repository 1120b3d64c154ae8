/*
 * Turns texts such as 20ms or 64kb into counts and formats times back into text. Both parsers
 * split the text into leading digits and a unit, convert the digits, then multiply by the factor
 * found in a unit table that ignores case. The digits are converted before the unit is looked up,
 * so a number that is too wide is reported ahead of an unknown unit.
 */
#include "foundation/settings/time_spec.h"

#include <boost/lexical_cast.hpp>

#include <cctype>
#include <ctime>
#include <ostream>

namespace {

const char* const infinite_text = "infinite";

std::string missing_scalar_message(const std::string& text) {
    return "Cannot convert '" + text + "' scalar not recognised";
}

std::string unknown_unit_message(const std::string& text, const std::string& unit) {
    return "Cannot convert '" + text + "' units '" + unit + "' not recognised";
}

// The scalar has at least one digit; the unit is the untouched rest and may be empty. 20ms gives
// 20 and ms.
struct split_spec {
    std::string scalar;
    std::string unit;
};

// No sign, blank or fraction is skipped: the number is the leading run of decimal digits.
split_spec split(const std::string& text) {
    std::string::size_type end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        ++end;
    }
    if (end == 0) {
        throw units::conversion_error(missing_scalar_message(text));
    }
    return {text.substr(0, end), text.substr(end)};
}

// Takes the whole text as well as the unit, only to quote both in the message.
std::uint64_t factor_of(const units::unit_table& table, const std::string& text,
                        const std::string& unit) {
    const auto found = table.find(unit);
    if (found == table.end()) {
        throw units::conversion_error(unknown_unit_message(text, unit));
    }
    return found->second;
}

} // namespace

namespace units {

// The first differing letter decides, and otherwise the shorter text comes first: "" before m
// before ms. Texts equal but for case are neither less nor greater, which makes them one key in
// the map.
bool unit_less::operator()(const std::string& a, const std::string& b) const {
    const std::string::size_type n = a.size() < b.size() ? a.size() : b.size();
    for (std::string::size_type i = 0; i < n; ++i) {
        // Without the cast a negative char would be outside the range tolower accepts.
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb) {
            return ca < cb;
        }
    }
    return a.size() < b.size();
}

const unit_table& time_units() {
    static const unit_table table{
        {"us", 1ull},       {"ms", 1000ull},      {"", 1000000ull},      {"s", 1000000ull},
        {"m", 60000000ull}, {"h", 3600000000ull}, {"d", 86400000000ull},
    };
    return table;
}

const unit_table& size_units() {
    static const unit_table table{
        {"b", 1ull},        {"", 1ull},        {"kb", 1024ull},       {"k", 1024ull},
        {"mb", 1048576ull}, {"m", 1048576ull}, {"gb", 1073741824ull}, {"g", 1073741824ull},
    };
    return table;
}

} // namespace units

namespace zel {

time parse_time(const std::string& text) {
    // Has to come before the split, which would refuse the word for having no digits.
    if (text == infinite_text) {
        return time::infinite();
    }
    const split_spec spec = split(text);
    const auto scalar = boost::lexical_cast<std::uint64_t>(spec.scalar);
    return time(scalar * factor_of(units::time_units(), text, spec.unit));
}

std::uint32_t parse_size(const std::string& text) {
    const split_spec spec = split(text);
    const auto scalar = boost::lexical_cast<std::uint32_t>(spec.scalar);
    // The largest factor is 1073741824, so narrowing it to 32 bits loses nothing; only the product
    // can wrap.
    const auto factor = static_cast<std::uint32_t>(factor_of(units::size_units(), text, spec.unit));
    return static_cast<std::uint32_t>(scalar * factor);
}

// Each division truncates: 59999999 microseconds are 59999 ms, below 60000, and print as 59s.
// Since nothing above minutes is used, three hours print as 180m.
std::string format_time(time value) {
    if (value.is_infinite()) {
        return infinite_text;
    }
    const std::uint64_t us = value.count();
    if (us < 1000) {
        return std::to_string(us) + "us";
    }
    const std::uint64_t ms = us / 1000;
    if (ms < 1000) {
        return std::to_string(ms) + "ms";
    }
    if (ms < 60000) {
        return std::to_string(us / 1000000) + "s";
    }
    return std::to_string(us / 1000000 / 60) + "m";
}

std::ostream& operator<<(std::ostream& out, time value) {
    return out << format_time(value);
}

// Whole seconds and the nanosecond remainder are scaled separately: 2 s and 5500 ns give 2000005.
std::uint64_t monotonic_microseconds() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

} // namespace zel

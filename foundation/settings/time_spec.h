#pragma once

// Time spans and byte sizes written as short texts in settings: a decimal number and an
// optional unit ("20ms", "5m", "64kb"), or "infinite" for a time span.

#include <cstdint>
#include <iosfwd>
#include <map>
#include <stdexcept>
#include <string>

namespace units {

// A text that is not a number followed by a known unit.
class conversion_error : public std::runtime_error {
public:
    explicit conversion_error(const std::string& message) : std::runtime_error(message) {}
};

// Orders unit texts without regard to ASCII letter case, so "MS", "Kb" and "G" are found.
struct unit_less {
    bool operator()(const std::string& a, const std::string& b) const;
};

using unit_table = std::map<std::string, std::uint64_t, unit_less>;

// Microseconds per time unit; the empty unit is seconds.
const unit_table& time_units();
// Bytes per size unit; the empty unit is bytes.
const unit_table& size_units();

} // namespace units

namespace zel {

// A time span in microseconds; all bits set stands for no limit.
class time {
public:
    using rep = std::uint64_t;
    static constexpr rep infinite_count = ~rep{0};

    constexpr time() noexcept : count_(0) {}
    constexpr explicit time(rep microseconds) noexcept : count_(microseconds) {}
    static constexpr time infinite() noexcept { return time(infinite_count); }

    constexpr rep count() const noexcept { return count_; }
    constexpr bool is_infinite() const noexcept { return count_ == infinite_count; }

    friend constexpr bool operator==(time a, time b) noexcept { return a.count_ == b.count_; }
    friend constexpr bool operator!=(time a, time b) noexcept { return a.count_ != b.count_; }
    friend constexpr bool operator<(time a, time b) noexcept { return a.count_ < b.count_; }
    friend constexpr bool operator>(time a, time b) noexcept { return a.count_ > b.count_; }
    friend constexpr bool operator<=(time a, time b) noexcept { return a.count_ <= b.count_; }
    friend constexpr bool operator>=(time a, time b) noexcept { return a.count_ >= b.count_; }

private:
    rep count_;
};

// Throw units::conversion_error for a missing number or an unknown unit, and
// boost::bad_lexical_cast for a number too wide for its type. A product beyond the width wraps.
time parse_time(const std::string& text);
std::uint32_t parse_size(const std::string& text);

// The largest of us, ms, s and m that keeps the value at 1 or more, truncated.
std::string format_time(time value);

std::ostream& operator<<(std::ostream& out, time value);

// Microseconds on the monotonic clock (CLOCK_MONOTONIC), which time-outs are measured on.
std::uint64_t monotonic_microseconds() noexcept;

} // namespace zel

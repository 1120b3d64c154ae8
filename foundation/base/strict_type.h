#pragma once

// A number that is a type of its own: a port cannot be passed where a descriptor or a plain
// count is expected, yet it keeps the arithmetic and comparisons of the number it wraps.

#include <ostream>

namespace zel {

template <typename T, typename Tag>
class strict_type {
public:
    using value_type = T;

    constexpr strict_type() noexcept : value_() {}
    constexpr explicit strict_type(T value) noexcept : value_(value) {}

    constexpr T get() const noexcept { return value_; }

    friend constexpr bool operator==(strict_type a, strict_type b) noexcept {
        return a.value_ == b.value_;
    }
    friend constexpr bool operator!=(strict_type a, strict_type b) noexcept {
        return a.value_ != b.value_;
    }
    friend constexpr bool operator<(strict_type a, strict_type b) noexcept {
        return a.value_ < b.value_;
    }
    friend constexpr bool operator>(strict_type a, strict_type b) noexcept {
        return a.value_ > b.value_;
    }
    friend constexpr bool operator<=(strict_type a, strict_type b) noexcept {
        return a.value_ <= b.value_;
    }
    friend constexpr bool operator>=(strict_type a, strict_type b) noexcept {
        return a.value_ >= b.value_;
    }
    friend constexpr bool operator==(strict_type a, T b) noexcept { return a.value_ == b; }
    friend constexpr bool operator!=(strict_type a, T b) noexcept { return a.value_ != b; }
    friend constexpr bool operator<(strict_type a, T b) noexcept { return a.value_ < b; }
    friend constexpr bool operator>(strict_type a, T b) noexcept { return a.value_ > b; }
    friend constexpr bool operator<=(strict_type a, T b) noexcept { return a.value_ <= b; }
    friend constexpr bool operator>=(strict_type a, T b) noexcept { return a.value_ >= b; }
    friend constexpr bool operator==(T a, strict_type b) noexcept { return a == b.value_; }
    friend constexpr bool operator!=(T a, strict_type b) noexcept { return a != b.value_; }
    friend constexpr bool operator<(T a, strict_type b) noexcept { return a < b.value_; }
    friend constexpr bool operator>(T a, strict_type b) noexcept { return a > b.value_; }
    friend constexpr bool operator<=(T a, strict_type b) noexcept { return a <= b.value_; }
    friend constexpr bool operator>=(T a, strict_type b) noexcept { return a >= b.value_; }

#define ZEL_STRICT_TYPE_OPERATOR(op)                                                               \
    friend constexpr strict_type operator op(strict_type a, strict_type b) noexcept {              \
        return strict_type(static_cast<T>(a.value_ op b.value_));                                  \
    }                                                                                              \
    friend constexpr strict_type operator op(strict_type a, T b) noexcept {                        \
        return strict_type(static_cast<T>(a.value_ op b));                                         \
    }                                                                                              \
    friend constexpr strict_type operator op(T a, strict_type b) noexcept {                        \
        return strict_type(static_cast<T>(a op b.value_));                                         \
    }                                                                                              \
    constexpr strict_type& operator op##=(strict_type b) noexcept {                                \
        value_ = static_cast<T>(value_ op b.value_);                                               \
        return *this;                                                                              \
    }                                                                                              \
    constexpr strict_type& operator op##=(T b) noexcept {                                          \
        value_ = static_cast<T>(value_ op b);                                                      \
        return *this;                                                                              \
    }

    ZEL_STRICT_TYPE_OPERATOR(+)
    ZEL_STRICT_TYPE_OPERATOR(-)
    ZEL_STRICT_TYPE_OPERATOR(*)
    ZEL_STRICT_TYPE_OPERATOR(/)
    ZEL_STRICT_TYPE_OPERATOR(%)
    ZEL_STRICT_TYPE_OPERATOR(&)
    ZEL_STRICT_TYPE_OPERATOR(|)
    ZEL_STRICT_TYPE_OPERATOR(^)
#undef ZEL_STRICT_TYPE_OPERATOR

    constexpr strict_type& operator++() noexcept {
        ++value_;
        return *this;
    }
    constexpr strict_type& operator--() noexcept {
        --value_;
        return *this;
    }
    constexpr strict_type operator++(int) noexcept {
        strict_type old = *this;
        ++value_;
        return old;
    }
    constexpr strict_type operator--(int) noexcept {
        strict_type old = *this;
        --value_;
        return old;
    }

    // Numbers are written as numbers, also when T is a character type.
    friend std::ostream& operator<<(std::ostream& out, strict_type v) {
        return out << +v.value_;
    }

private:
    T value_;
};

} // namespace zel

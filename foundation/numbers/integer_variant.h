#pragma once

// A register or memory value of 1, 2, 4, 8 or 16 bytes, unsigned or signed, or empty. The value
// is always held as its full 128-bit extension (zero-extended when unsigned, sign-extended when
// signed), so values of different widths compare as numbers.

#include "foundation/numbers/large_int.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>

class integer_variant {
public:
    static constexpr std::uint32_t kind_invalid = 0;
    static constexpr std::uint32_t kind_unsigned = 1;
    static constexpr std::uint32_t kind_signed = 2;

    // Empty: no kind, no width, value zero.
    integer_variant() noexcept : value_(), kind_(kind_invalid), width_(0) {}

    // From a host integer of 1, 2, 4 or 8 bytes: its width, unsigned or signed by its type.
    template <typename T,
              typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value,
                                      int>::type = 0>
    integer_variant(T value) noexcept
        : value_(value), kind_(std::is_signed<T>::value ? kind_signed : kind_unsigned),
          width_(sizeof(T)) {}

    integer_variant(const zel::large_int<128u, false>& value) noexcept
        : value_(value), kind_(kind_unsigned), width_(16) {}
    integer_variant(const zel::large_int<128u, true>& value) noexcept
        : value_(value), kind_(kind_signed), width_(16) {}

    // Reads width bytes in host order. Widths 1 to 8 are signed when is_signed is set; 16 bytes
    // are always unsigned. Other widths throw std::runtime_error.
    static integer_variant from_bytes(const void* address, std::uint32_t width, bool is_signed);
    // The same over the low bytes of value; width 16 gives value zero-extended.
    static integer_variant from_bytes(std::uint64_t value, std::uint32_t width, bool is_signed);

    // Reads a number in the syntax of zel::large_int::from_string into an unsigned value of 1, 2,
    // 4 or 8 bytes. Throws zel::large_int_bad_string_conversion_error for another width, a text
    // that is not a number, or a value that does not fit the width (so a negative one never
    // does).
    static integer_variant from_string(const std::string& text, std::uint32_t width);

    bool valid() const noexcept { return kind_ != kind_invalid && width_ != 0; }
    std::uint32_t kind() const noexcept { return kind_; }
    std::uint32_t width() const noexcept { return width_; }

    bool is_uint8() const noexcept { return is(kind_unsigned, 1); }
    bool is_byte() const noexcept { return is(kind_unsigned, 1); }
    bool is_uint16() const noexcept { return is(kind_unsigned, 2); }
    bool is_uint32() const noexcept { return is(kind_unsigned, 4); }
    bool is_uint64() const noexcept { return is(kind_unsigned, 8); }
    bool is_uint128() const noexcept { return is(kind_unsigned, 16); }
    bool is_int8() const noexcept { return is(kind_signed, 1); }
    bool is_int16() const noexcept { return is(kind_signed, 2); }
    bool is_int32() const noexcept { return is(kind_signed, 4); }
    bool is_int64() const noexcept { return is(kind_signed, 8); }
    bool is_int128() const noexcept { return is(kind_signed, 16); }

    // Writes the low width bytes in host order (16 bytes: least significant first). Other widths
    // throw std::runtime_error.
    void to_bytes(void* address, std::uint32_t width) const;
    // The low 1, 2, 4 or 8 bytes as an unsigned number; other widths throw std::runtime_error.
    std::uint64_t low_bytes(std::uint32_t width) const;

    // The stored value, or zero when empty.
    zel::large_int<128u, false> to_large_unsigned() const noexcept;
    zel::large_int<128u, true> to_large_signed() const noexcept;
    // The low bits of the stored value; zero when empty.
    std::uint8_t to_uint8() const noexcept { return static_cast<std::uint8_t>(low64()); }
    std::uint16_t to_uint16() const noexcept { return static_cast<std::uint16_t>(low64()); }
    std::uint32_t to_uint32() const noexcept { return static_cast<std::uint32_t>(low64()); }
    std::uint64_t to_uint64() const noexcept { return low64(); }
    std::int8_t to_int8() const noexcept { return static_cast<std::int8_t>(low64()); }
    std::int16_t to_int16() const noexcept { return static_cast<std::int16_t>(low64()); }
    std::int32_t to_int32() const noexcept { return static_cast<std::int32_t>(low64()); }
    std::int64_t to_int64() const noexcept { return static_cast<std::int64_t>(low64()); }
    bool to_bool() const noexcept { return valid() && !value_.is_zero(); }
    explicit operator bool() const noexcept { return to_bool(); }

    // Reverses the bytes within the width; the result is unsigned of the same width. An empty
    // value stays empty.
    void byte_swap() noexcept;

    // Unsigned: "0x" and two lower-case hexadecimal digits per byte; signed: decimal.
    std::string to_string() const;

    // Both valid and the same number; kind and width are not compared.
    friend bool operator==(const integer_variant& a, const integer_variant& b) noexcept {
        return a.valid() && b.valid() && a.value_ == b.value_;
    }
    friend bool operator!=(const integer_variant& a, const integer_variant& b) noexcept {
        return !(a == b);
    }
    friend std::ostream& operator<<(std::ostream& os, const integer_variant& v) {
        return os << v.to_string();
    }

private:
    zel::large_int<128u, false> value_;
    std::uint32_t kind_;
    std::uint32_t width_;

    bool is(std::uint32_t kind, std::uint32_t width) const noexcept {
        return kind_ == kind && width_ == width;
    }
    std::uint64_t low64() const noexcept { return valid() ? value_.low_uint64() : 0; }
};

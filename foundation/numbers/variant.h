#pragma once

// A numeric register or memory value: an integer of 1 to 16 bytes, a floating-point number, or
// the raw bits of an IEEE single or double. Plain 16-byte payload, no heap storage.

#include "foundation/numbers/integer_variant.h"
#include "foundation/numbers/large_int.h"

#include <cstdint>
#include <ostream>
#include <type_traits>

class variant {
public:
    static constexpr std::uint32_t kind_invalid = 0;
    static constexpr std::uint32_t kind_unsigned = 1;
    static constexpr std::uint32_t kind_signed = 2;
    static constexpr std::uint32_t kind_floating = 3;
    static constexpr std::uint32_t kind_raw_single = 4;
    static constexpr std::uint32_t kind_raw_double = 5;
    static constexpr std::uint32_t kind_unsigned_128 = 6;
    static constexpr std::uint32_t kind_signed_128 = 7;

    variant() noexcept : payload_{}, kind_(kind_invalid), width_(0) {}

    // From a host integer of 1, 2, 4 or 8 bytes: unsigned or signed (sign-extended) by its type.
    template <typename T,
              typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value,
                                      int>::type = 0>
    variant(T value) noexcept : payload_{}, width_(sizeof(T)) {
        if (std::is_signed<T>::value) {
            set_integer(kind_signed, static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
        } else {
            set_integer(kind_unsigned, static_cast<std::uint64_t>(value));
        }
    }
    // A float is held widened to a double, width 4.
    variant(float value) noexcept;
    variant(double value) noexcept;
    variant(const zel::large_int<128u, false>& value) noexcept;
    variant(const zel::large_int<128u, true>& value) noexcept;

    static variant from_large_unsigned(const zel::large_int<128u, false>& value) noexcept {
        return variant(value);
    }
    static variant from_large_signed(const zel::large_int<128u, true>& value) noexcept {
        return variant(value);
    }
    static variant from_raw_single(std::uint32_t bits) noexcept;
    static variant from_raw_double(std::uint64_t bits) noexcept;

    // Width 0 stands for the source's own width. An empty source gives an empty result.
    static variant from_integer_variant(const integer_variant& value, bool as_floating,
                                        std::uint32_t width);
    static integer_variant to_integer_variant(const variant& value, bool as_floating,
                                              std::uint32_t width);

    bool valid() const noexcept { return kind_ != kind_invalid && width_ != 0; }
    std::uint32_t kind() const noexcept { return kind_; }
    std::uint32_t width() const noexcept { return width_; }

    bool is_uint8() const noexcept { return is(kind_unsigned, 1); }
    bool is_byte() const noexcept { return is(kind_unsigned, 1); }
    bool is_uint16() const noexcept { return is(kind_unsigned, 2); }
    bool is_uint32() const noexcept { return is(kind_unsigned, 4); }
    bool is_uint64() const noexcept { return is(kind_unsigned, 8); }
    bool is_uint128() const noexcept { return is(kind_unsigned_128, 16); }
    bool is_int8() const noexcept { return is(kind_signed, 1); }
    bool is_int16() const noexcept { return is(kind_signed, 2); }
    bool is_int32() const noexcept { return is(kind_signed, 4); }
    bool is_int64() const noexcept { return is(kind_signed, 8); }
    bool is_int128() const noexcept { return is(kind_signed_128, 16); }
    bool is_float() const noexcept { return is(kind_floating, 4); }
    bool is_double() const noexcept { return is(kind_floating, 8); }
    bool is_raw_single() const noexcept { return is(kind_raw_single, 4); }
    bool is_raw_double() const noexcept { return is(kind_raw_double, 8); }

    // The stored bits for the raw kinds, else the bits of the value converted.
    std::uint64_t raw_double_bits() const noexcept;
    std::uint32_t raw_single_bits() const noexcept;

    long double to_long_double() const noexcept;
    double to_double() const noexcept;
    float to_float() const noexcept;

    // Integers keep their low bits; floating values are truncated toward zero, and a NaN or a
    // value out of the 64-bit range reads as 0x8000000000000000 before its low bits are taken.
    std::uint8_t to_uint8() const noexcept { return static_cast<std::uint8_t>(unsigned64()); }
    std::uint16_t to_uint16() const noexcept { return static_cast<std::uint16_t>(unsigned64()); }
    std::uint32_t to_uint32() const noexcept { return static_cast<std::uint32_t>(unsigned64()); }
    std::uint64_t to_uint64() const noexcept { return unsigned64(); }
    std::int8_t to_int8() const noexcept { return static_cast<std::int8_t>(signed64()); }
    std::int16_t to_int16() const noexcept { return static_cast<std::int16_t>(signed64()); }
    std::int32_t to_int32() const noexcept { return static_cast<std::int32_t>(signed64()); }
    std::int64_t to_int64() const noexcept { return signed64(); }
    zel::large_int<128u, false> to_large_unsigned() const noexcept;
    zel::large_int<128u, true> to_large_signed() const noexcept;
    bool to_bool() const noexcept;
    explicit operator bool() const noexcept { return to_bool(); }

    friend bool operator==(const variant& a, const variant& b) noexcept;
    friend bool operator!=(const variant& a, const variant& b) noexcept { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& os, const variant& v);

private:
    alignas(8) std::uint8_t payload_[16];
    std::uint32_t kind_;
    std::uint32_t width_;

    bool is(std::uint32_t kind, std::uint32_t width) const noexcept {
        return kind_ == kind && width_ == width;
    }
    bool is_floating_kind() const noexcept {
        return kind_ == kind_floating || kind_ == kind_raw_single || kind_ == kind_raw_double;
    }
    void set_integer(std::uint32_t kind, std::uint64_t pattern) noexcept;
    std::uint64_t integer_pattern() const noexcept;
    zel::large_int<128u, false> large_value() const noexcept;
    std::uint64_t unsigned64() const noexcept;
    std::int64_t signed64() const noexcept;
};

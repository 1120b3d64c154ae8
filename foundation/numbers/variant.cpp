#include "foundation/numbers/variant.h"

#include <cmath>
#include <cstring>

namespace {

const char* const invalid_variant_text = "<invalid variant>";
constexpr std::uint64_t integer_indefinite = 0x8000000000000000ull;

template <typename To, typename From>
To bits_of(From v) noexcept {
    static_assert(sizeof(To) == sizeof(From), "same size");
    To r;
    std::memcpy(&r, &v, sizeof r);
    return r;
}

// Truncates toward zero to a 64-bit two's-complement pattern; a NaN or a value whose magnitude
// reaches 2 to the power 64 has no pattern and gives the indefinite value.
std::uint64_t truncate_unsigned(long double x) noexcept {
    const long double limit = 18446744073709551616.0L;
    if (std::isnan(x) || x >= limit || x <= -limit) {
        return integer_indefinite;
    }
    const long double t = std::trunc(x);
    if (t >= 0) {
        return static_cast<std::uint64_t>(t);
    }
    return 0 - static_cast<std::uint64_t>(-t);
}

// Truncates toward zero to a signed 64-bit integer; a NaN or a value out of its range gives the
// indefinite value.
std::int64_t truncate_signed(long double x) noexcept {
    const long double limit = 9223372036854775808.0L;
    if (std::isnan(x)) {
        return static_cast<std::int64_t>(integer_indefinite);
    }
    const long double t = std::trunc(x);
    if (t >= limit || t < -limit) {
        return static_cast<std::int64_t>(integer_indefinite);
    }
    return static_cast<std::int64_t>(t);
}

} // namespace

variant::variant(float value) noexcept : payload_{}, kind_(kind_floating), width_(4) {
    const double widened = value;
    std::memcpy(payload_, &widened, sizeof widened);
}

variant::variant(double value) noexcept : payload_{}, kind_(kind_floating), width_(8) {
    std::memcpy(payload_, &value, sizeof value);
}

variant::variant(const zel::large_int<128u, false>& value) noexcept
    : payload_{}, kind_(kind_unsigned_128), width_(16) {
    const auto& words = value.words();
    std::memcpy(payload_, words.data(), sizeof payload_);
}

variant::variant(const zel::large_int<128u, true>& value) noexcept
    : variant(zel::large_int<128u, false>(value)) {
    kind_ = kind_signed_128;
}

variant variant::from_raw_single(std::uint32_t bits) noexcept {
    variant v;
    std::memcpy(v.payload_, &bits, sizeof bits);
    v.kind_ = kind_raw_single;
    v.width_ = 4;
    return v;
}

variant variant::from_raw_double(std::uint64_t bits) noexcept {
    variant v;
    std::memcpy(v.payload_, &bits, sizeof bits);
    v.kind_ = kind_raw_double;
    v.width_ = 8;
    return v;
}

void variant::set_integer(std::uint32_t kind, std::uint64_t pattern) noexcept {
    kind_ = kind;
    std::memcpy(payload_, &pattern, sizeof pattern);
}

std::uint64_t variant::integer_pattern() const noexcept {
    std::uint64_t v;
    std::memcpy(&v, payload_, sizeof v);
    return v;
}

zel::large_int<128u, false> variant::large_value() const noexcept {
    zel::large_int<128u, false>::word_array words;
    std::memcpy(words.data(), payload_, sizeof payload_);
    return zel::large_int<128u, false>::from_words(words);
}

variant variant::from_integer_variant(const integer_variant& value, bool as_floating,
                                      std::uint32_t width) {
    if (!value.valid()) {
        return variant();
    }
    if (width == 0) {
        width = value.width();
    }
    if (as_floating) {
        return width == 4 ? from_raw_single(value.to_uint32()) : from_raw_double(value.to_uint64());
    }
    const bool is_signed = value.kind() == integer_variant::kind_signed;
    switch (width) {
    case 1:
        return is_signed ? variant(value.to_int8()) : variant(value.to_uint8());
    case 2:
        return is_signed ? variant(value.to_int16()) : variant(value.to_uint16());
    case 4:
        return is_signed ? variant(value.to_int32()) : variant(value.to_uint32());
    case 8:
        return is_signed ? variant(value.to_int64()) : variant(value.to_uint64());
    case 16:
        return is_signed ? variant(value.to_large_signed()) : variant(value.to_large_unsigned());
    default:
        return variant();
    }
}

integer_variant variant::to_integer_variant(const variant& value, bool as_floating,
                                            std::uint32_t width) {
    if (!value.valid()) {
        return integer_variant();
    }
    if (width == 0) {
        width = value.width();
    }
    if (as_floating) {
        return width == 4 ? integer_variant(value.raw_single_bits())
                          : integer_variant(value.raw_double_bits());
    }
    const bool is_signed = value.kind() == kind_signed;
    switch (width) {
    case 1:
        return is_signed ? integer_variant(value.to_int8()) : integer_variant(value.to_uint8());
    case 2:
        return is_signed ? integer_variant(value.to_int16()) : integer_variant(value.to_uint16());
    case 4:
        return is_signed ? integer_variant(value.to_int32()) : integer_variant(value.to_uint32());
    case 8:
        return is_signed ? integer_variant(value.to_int64()) : integer_variant(value.to_uint64());
    case 16:
        return is_signed ? integer_variant(value.to_large_signed())
                         : integer_variant(value.to_large_unsigned());
    default:
        return integer_variant();
    }
}

std::uint64_t variant::raw_double_bits() const noexcept {
    if (kind_ == kind_raw_double) {
        return integer_pattern();
    }
    return bits_of<std::uint64_t>(to_double());
}

std::uint32_t variant::raw_single_bits() const noexcept {
    if (kind_ == kind_raw_single) {
        return static_cast<std::uint32_t>(integer_pattern());
    }
    return bits_of<std::uint32_t>(to_float());
}

long double variant::to_long_double() const noexcept {
    switch (kind_) {
    case kind_unsigned:
        return static_cast<long double>(integer_pattern());
    case kind_signed:
        return static_cast<long double>(static_cast<std::int64_t>(integer_pattern()));
    case kind_floating:
        return bits_of<double>(integer_pattern());
    case kind_raw_single:
        return bits_of<float>(static_cast<std::uint32_t>(integer_pattern()));
    case kind_raw_double:
        return bits_of<double>(integer_pattern());
    case kind_unsigned_128:
        return large_value().to_long_double();
    case kind_signed_128:
        return zel::large_int<128u, true>(large_value()).to_long_double();
    default:
        return 0.0L;
    }
}

// Floating kinds convert straight from what they hold, so that NaN payloads survive.
double variant::to_double() const noexcept {
    switch (kind_) {
    case kind_floating:
    case kind_raw_double:
        return bits_of<double>(integer_pattern());
    case kind_raw_single:
        return bits_of<float>(static_cast<std::uint32_t>(integer_pattern()));
    default:
        return static_cast<double>(to_long_double());
    }
}

float variant::to_float() const noexcept {
    switch (kind_) {
    case kind_floating:
    case kind_raw_double:
        return static_cast<float>(bits_of<double>(integer_pattern()));
    case kind_raw_single:
        return bits_of<float>(static_cast<std::uint32_t>(integer_pattern()));
    default:
        return static_cast<float>(to_long_double());
    }
}

std::uint64_t variant::unsigned64() const noexcept {
    switch (kind_) {
    case kind_unsigned:
    case kind_signed:
        return integer_pattern();
    case kind_floating:
    case kind_raw_single:
    case kind_raw_double:
        return truncate_unsigned(to_long_double());
    case kind_unsigned_128:
    case kind_signed_128:
        return large_value().low_uint64();
    default:
        return 0;
    }
}

std::int64_t variant::signed64() const noexcept {
    switch (kind_) {
    case kind_floating:
    case kind_raw_single:
    case kind_raw_double:
        return truncate_signed(to_long_double());
    default:
        return static_cast<std::int64_t>(unsigned64());
    }
}

zel::large_int<128u, false> variant::to_large_unsigned() const noexcept {
    switch (kind_) {
    case kind_unsigned_128:
    case kind_signed_128:
        return large_value();
    default:
        return zel::large_int<128u, false>(unsigned64());
    }
}

zel::large_int<128u, true> variant::to_large_signed() const noexcept {
    switch (kind_) {
    case kind_unsigned_128:
    case kind_signed_128:
        return zel::large_int<128u, true>(large_value());
    default:
        return zel::large_int<128u, true>(signed64());
    }
}

bool variant::to_bool() const noexcept {
    switch (kind_) {
    case kind_unsigned:
    case kind_signed:
        return integer_pattern() != 0;
    case kind_floating:
        return unsigned64() != 0;
    case kind_raw_single:
    case kind_raw_double:
        // A NaN compares unequal to zero and so counts as true.
        return to_long_double() != 0.0L;
    case kind_unsigned_128:
    case kind_signed_128:
        return !large_value().is_zero();
    default:
        return false;
    }
}

bool operator==(const variant& a, const variant& b) noexcept {
    if (!a.valid() || !b.valid()) {
        return !a.valid() && !b.valid();
    }
    if (a.is_floating_kind() || b.is_floating_kind()) {
        return a.to_long_double() == b.to_long_double();
    }
    if (a.kind_ == b.kind_ &&
        (a.kind_ == variant::kind_unsigned_128 || a.kind_ == variant::kind_signed_128)) {
        return a.large_value() == b.large_value();
    }
    if (a.kind_ != variant::kind_signed && b.kind_ != variant::kind_signed) {
        return a.unsigned64() == b.unsigned64();
    }
    return a.signed64() == b.signed64();
}

std::ostream& operator<<(std::ostream& os, const variant& v) {
    if (!v.valid()) {
        return os << invalid_variant_text;
    }
    switch (v.kind_) {
    case variant::kind_floating:
    case variant::kind_raw_single:
    case variant::kind_raw_double:
        return os << v.to_double();
    case variant::kind_signed:
        return os << v.signed64();
    case variant::kind_unsigned_128:
    case variant::kind_signed_128:
        return os << "0x" << v.large_value().to_hex_string();
    default:
        return os << v.unsigned64();
    }
}

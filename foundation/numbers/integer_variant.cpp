#include "foundation/numbers/integer_variant.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

const char* const from_bytes_width_message = "Only 8, 16, 32, 64 and 128 bit types supported";
const char* const to_bytes_width_message = "Only 8, 16, 32, 64  and 128 bit types supported";
const char* const low_bytes_width_message = "Only 8, 16, 32, and 64 bit types supported";
const char* const invalid_text = "<invalid integer_variant>";

template <typename T>
T load(const void* address) {
    T v;
    std::memcpy(&v, address, sizeof v);
    return v;
}

template <typename T>
void store(void* address, T v) {
    std::memcpy(address, &v, sizeof v);
}

bool is_narrow_width(std::uint32_t width) {
    return width == 1 || width == 2 || width == 4 || width == 8;
}

// The low width bytes of value, zero- or sign-extended to 64 bits.
std::uint64_t extend(std::uint64_t value, std::uint32_t width, bool is_signed) {
    if (width >= 8) {
        return value;
    }
    const unsigned bits = width * 8;
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    value &= mask;
    if (is_signed && (value >> (bits - 1)) != 0) {
        value |= ~mask;
    }
    return value;
}

} // namespace

integer_variant integer_variant::from_bytes(const void* address, std::uint32_t width,
                                            bool is_signed) {
    std::uint64_t raw = 0;
    switch (width) {
    case 1:
        raw = load<std::uint8_t>(address);
        break;
    case 2:
        raw = load<std::uint16_t>(address);
        break;
    case 4:
        raw = load<std::uint32_t>(address);
        break;
    case 8:
        raw = load<std::uint64_t>(address);
        break;
    case 16: {
        const auto* bytes = static_cast<const std::uint8_t*>(address);
        zel::large_int<128u, false> v;
        for (std::size_t i = 0; i < 4; ++i) {
            // Word 3 is the least significant and comes first in memory.
            std::uint32_t w = 0;
            for (std::size_t b = 4; b-- > 0;) {
                w = (w << 8) | bytes[(3 - i) * 4 + b];
            }
            v.set_word(i, w);
        }
        return integer_variant(v);
    }
    default:
        throw std::runtime_error(from_bytes_width_message);
    }
    return from_bytes(raw, width, is_signed);
}

integer_variant integer_variant::from_bytes(std::uint64_t value, std::uint32_t width,
                                            bool is_signed) {
    if (width == 16) {
        return integer_variant(zel::large_int<128u, false>(value));
    }
    if (!is_narrow_width(width)) {
        throw std::runtime_error(from_bytes_width_message);
    }
    integer_variant r;
    const std::uint64_t extended = extend(value, width, is_signed);
    if (is_signed) {
        r.value_ = zel::large_int<128u, false>(static_cast<std::int64_t>(extended));
    } else {
        r.value_ = zel::large_int<128u, false>(extended);
    }
    r.kind_ = is_signed ? kind_signed : kind_unsigned;
    r.width_ = width;
    return r;
}

integer_variant integer_variant::from_string(const std::string& text, std::uint32_t width) {
    if (!is_narrow_width(width)) {
        throw zel::large_int_bad_string_conversion_error();
    }
    const auto value = zel::large_int<128u, false>::from_string(text);
    if (!(value >> static_cast<int>(width * 8)).is_zero()) {
        throw zel::large_int_bad_string_conversion_error();
    }
    return from_bytes(value.low_uint64(), width, false);
}

void integer_variant::to_bytes(void* address, std::uint32_t width) const {
    const std::uint64_t low = low64();
    switch (width) {
    case 1:
        store(address, static_cast<std::uint8_t>(low));
        break;
    case 2:
        store(address, static_cast<std::uint16_t>(low));
        break;
    case 4:
        store(address, static_cast<std::uint32_t>(low));
        break;
    case 8:
        store(address, low);
        break;
    case 16: {
        const zel::large_int<128u, false> v = to_large_unsigned();
        auto* bytes = static_cast<std::uint8_t*>(address);
        for (std::size_t i = 0; i < 16; ++i) {
            bytes[i] = static_cast<std::uint8_t>(v.word(3 - i / 4) >> (8 * (i % 4)));
        }
        break;
    }
    default:
        throw std::runtime_error(to_bytes_width_message);
    }
}

std::uint64_t integer_variant::low_bytes(std::uint32_t width) const {
    if (!is_narrow_width(width)) {
        throw std::runtime_error(low_bytes_width_message);
    }
    return extend(low64(), width, false);
}

zel::large_int<128u, false> integer_variant::to_large_unsigned() const noexcept {
    return valid() ? value_ : zel::large_int<128u, false>();
}

zel::large_int<128u, true> integer_variant::to_large_signed() const noexcept {
    return zel::large_int<128u, true>(to_large_unsigned());
}

void integer_variant::byte_swap() noexcept {
    if (!valid()) {
        return;
    }
    if (width_ == 16) {
        value_.byte_swap();
    } else {
        std::uint64_t swapped = 0;
        std::uint64_t low = low64();
        for (std::uint32_t i = 0; i < width_; ++i) {
            swapped = (swapped << 8) | (low & 0xFF);
            low >>= 8;
        }
        value_ = zel::large_int<128u, false>(swapped);
    }
    kind_ = kind_unsigned;
}

std::string integer_variant::to_string() const {
    if (!valid()) {
        return invalid_text;
    }
    if (kind_ == kind_unsigned) {
        if (width_ == 16) {
            return "0x" + value_.to_hex_string();
        }
        if (is_narrow_width(width_)) {
            char text[24];
            std::snprintf(text, sizeof text, "0x%0*llx", static_cast<int>(width_ * 2),
                          static_cast<unsigned long long>(low64()));
            return text;
        }
    } else if (kind_ == kind_signed) {
        if (width_ == 16) {
            return to_large_signed().to_string();
        }
        if (is_narrow_width(width_)) {
            return std::to_string(to_int64());
        }
    }
    return invalid_text;
}

#pragma once

// The compiler's own 128-bit unsigned integer beside the literal reader's: the reference that
// the literal tests and the literal fuzz program compare the reader's arithmetic with.

#include "expr/literals/literal_reading.h"

#include <cstddef>
#include <cstdint>

namespace literal_testing {

using u128 = unsigned __int128;

inline u128 Native(const zel::uint128& value) {
    u128 native = 0;
    for (std::size_t i = 0; i < zel::uint128::word_count; ++i)
        native = (native << 32) | value.word(i);
    return native;
}

inline zel::uint128 Large(u128 native) {
    zel::uint128 value;
    for (std::size_t i = zel::uint128::word_count; i-- > 0; native >>= 32)
        value.set_word(i, static_cast<std::uint32_t>(native));
    return value;
}

} // namespace literal_testing

#include "debug/threads/generic_thread.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace {

template <typename Unit>
void StoreUnit(Unit unit, bool swap, std::uint8_t* destination) {
    if (swap) {
        unit = sizeof(Unit) == 2
                   ? static_cast<Unit>(__builtin_bswap16(static_cast<std::uint16_t>(unit)))
                   : static_cast<Unit>(__builtin_bswap32(static_cast<std::uint32_t>(unit)));
    }
    std::memcpy(destination, &unit, sizeof unit);
}

} // namespace

void CGenericThread::StoreValueInTargetOrder(const integer_variant& value, std::uint32_t size,
                                             bool swap, std::uint32_t wordOrder,
                                             void* destination) {
    auto* out = static_cast<std::uint8_t*>(destination);
    switch (size) {
    case 1:
        *out = value.to_uint8();
        return;
    case 2:
        StoreUnit(value.to_uint16(), swap, out);
        return;
    case 4:
        StoreUnit(value.to_uint32(), swap, out);
        return;
    case 8:
    case 16: {
        // Least significant byte first, whatever the host.
        std::array<std::uint8_t, 16> bytes{};
        value.to_bytes(bytes.data(), 16);
        const std::uint32_t words = size / 4;
        for (std::uint32_t i = 0; i < words; ++i) {
            const std::uint32_t source = wordOrder == 1 ? words - 1 - i : i;
            const std::uint32_t word = static_cast<std::uint32_t>(bytes[source * 4]) |
                                       static_cast<std::uint32_t>(bytes[source * 4 + 1]) << 8 |
                                       static_cast<std::uint32_t>(bytes[source * 4 + 2]) << 16 |
                                       static_cast<std::uint32_t>(bytes[source * 4 + 3]) << 24;
            StoreUnit(word, swap, out + i * 4);
        }
        return;
    }
    default:
        // Refuses the width with the value's own message; nothing is written.
        value.to_bytes(destination, size);
    }
}

ThreadRegisterEntry CGenericThread::GetRegisterRequest(std::uint32_t number) {
    ThreadRegisterEntry entry;
    if (!registerList().FindByNumber(number, entry)) {
        throw std::runtime_error("Register not found");
    }
    return entry;
}

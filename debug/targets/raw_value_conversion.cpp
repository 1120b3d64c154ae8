/*
 * Turns raw target bytes into integer_variant values and back, swapping byte order on request.
 * Both conversions first check whether a value of that size can exist, then pass the bytes through
 * CopyRawValue, so the swap rule is kept in one place. Work is done in a 16-byte scratch buffer,
 * and the caller's destination is written last, once nothing can be refused any more.
 */
#include "debug/targets/raw_value_conversion.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Reverses each group of `group` bytes of the size bytes in place.
void ReverseGroups(std::uint8_t* bytes, std::uint32_t size, std::uint32_t group) {
    // The group must be non-zero and divide size, or the loop would not end or would reverse bytes
    // past size.
    for (std::uint32_t at = 0; at < size; at += group) {
        std::reverse(bytes + at, bytes + at + group);
    }
}

} // namespace

bool CopyRawValue(std::uint32_t size, void* destination, const void* source, bool swap) {
    std::uint32_t group = 0;
    switch (size) {
    case 1:
        group = 1;
        break;
    case 2:
    case 4:
    case 8:
    case 16:
        group = size;
        break;
    case 12:
        // Twelve bytes swap as three words that keep their order: 00 01 02 03 04 05 06 07 ...
        // becomes 03 02 01 00 07 06 05 04 ...
        group = 4;
        break;
    case 3:
    case 6:
        if (swap) {
            return false;
        }
        group = 1;
        break;
    default:
        return false;
    }
    // Going through scratch lets source and destination be the same buffer.
    std::array<std::uint8_t, 16> scratch{};
    std::memcpy(scratch.data(), source, size);
    if (swap) {
        ReverseGroups(scratch.data(), size, group);
    }
    std::memcpy(destination, scratch.data(), size);
    return true;
}

bool ValueToRawBytes(std::uint32_t size, bool floating, void* destination,
                     const integer_variant& value, bool swap) {
    std::array<std::uint8_t, 16> scratch{};
    switch (size) {
    case 1:
    case 2:
        if (floating) {
            return false;
        }
        value.to_bytes(scratch.data(), size);
        break;
    case 4:
    case 8:
        value.to_bytes(scratch.data(), size);
        break;
    case 16:
        value.to_bytes(scratch.data(), 16);
        break;
    default:
        return false;
    }
    return CopyRawValue(size, destination, scratch.data(), swap);
}

bool RawBytesToValue(std::uint32_t size, bool floating, integer_variant& destination,
                     const void* source, bool swap) {
    switch (size) {
    case 1:
    case 2:
        if (floating) {
            return false;
        }
        break;
    case 4:
    case 8:
    case 16:
        break;
    default:
        return false;
    }
    std::array<std::uint8_t, 16> scratch{};
    if (!CopyRawValue(size, scratch.data(), source, swap)) {
        return false;
    }
    destination = integer_variant::from_bytes(scratch.data(), size, false);
    return true;
}

const AddressSpaceDescriptor* GetDefaultAddressSpace() {
    // One shared object that lives until the program ends; callers must not delete it.
    static const AddressSpaceDescriptor descriptor;
    return &descriptor;
}

std::string MakeStringFromCString(const char* const& stored) {
    return stored ? std::string(stored) : std::string();
}

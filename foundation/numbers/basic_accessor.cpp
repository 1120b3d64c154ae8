#include "foundation/numbers/basic_accessor.h"

#include <algorithm>
#include <cstring>

namespace memory {

namespace {

constexpr std::uint32_t string_chunk = 32;

} // namespace

std::string basic_accessor::read_string(std::uint32_t thread, const TargetAddress& address,
                                        std::uint32_t max_length, std::uint8_t type) {
    std::string text;
    std::uint8_t chunk[string_chunk];
    while (text.size() < max_length) {
        const auto done = static_cast<std::uint32_t>(text.size());
        const std::uint32_t size = std::min(string_chunk, max_length - done);
        // Checked as one stretch from the start of the text, so that a text never continues
        // at the bottom of the address space.
        zel::address_range part(address, std::uint64_t{done} + size);
        part.start += done;
        request r(thread, part, chunk, type);
        read(r);
        const auto* end = static_cast<const std::uint8_t*>(std::memchr(chunk, 0, size));
        text.append(reinterpret_cast<const char*>(chunk), end != nullptr ? end - chunk : size);
        if (end != nullptr) {
            break;
        }
    }
    return text;
}

void basic_accessor::read_list(std::vector<request>& list) {
    for (auto& r : list) {
        read(r);
    }
}

void basic_accessor::write_list(const std::vector<request>& list) {
    for (const auto& r : list) {
        write(r);
    }
}

} // namespace memory

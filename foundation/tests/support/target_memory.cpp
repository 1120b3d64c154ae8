/*
 * Serves reads and writes from a map of single bytes, so widely spaced addresses cost nothing in
 * between. Each request is logged before it is carried out, so a read that then fails is in the
 * log too.
 */
#include "foundation/tests/support/target_memory.h"

namespace test_support {

// An end of 0 can mean the top of the space: a 32-bit range from 0xFFFFFFF0 to 0 covers 0x10
// bytes. For other kinds the unsigned subtraction wraps to the same effect.
std::uint64_t range_size(const zel::address_range& range) {
    const std::uint64_t top = range.kind == TargetAddress::kind_32 ? 0x100000000u : 0;
    const std::uint64_t end =
        range.end == 0 && (range.start != 0 || range.flag != 0) ? top : range.end;
    return end - range.start;
}

void target_memory::place(std::uint64_t address, const std::string& bytes) {
    for (const char c : bytes) {
        bytes_[address++] = static_cast<std::uint8_t>(c);
    }
}

void target_memory::read(memory::request& r) {
    reads.push_back(r);
    const std::uint64_t size = range_size(r.range);
    // A read ending exactly at the limit still succeeds.
    if (r.range.start + size > fail_from_) {
        throw std::runtime_error("target memory unreadable");
    }
    for (std::uint64_t k = 0; k < size; ++k) {
        const auto found = bytes_.find(r.range.start + k);
        r.buffer[k] = found != bytes_.end() ? found->second : fill;
    }
}

void target_memory::write(const memory::request& r) {
    writes.push_back(r);
    const std::uint64_t size = range_size(r.range);
    written.emplace_back(reinterpret_cast<const char*>(r.buffer), size);
    for (std::uint64_t k = 0; k < size; ++k) {
        bytes_[r.range.start + k] = r.buffer[k];
    }
}

} // namespace test_support

/*
 * Appends trace words to a ring buffer in the core's RAM. The constructor checks the buffer's
 * place and size, and reset() writes them to RAM. record() rereads them for each word, so a change
 * made in RAM counts from the next word on.
 */
#include "testing/mips_board/mapped_trace_block.h"

#include <stdexcept>
#include <utility>

namespace xq_testing {

namespace {

// The buffer's bytes, 0 for a code whose buffer passes the 32-bit space.
std::uint64_t buffer_bytes(std::uint32_t size_code) {
    // Code 12 gives 2^13 = 8192 bytes and code 30 gives 2^31; code 31 already gives 0.
    return size_code + 1 > 31 ? 0 : std::uint64_t{1} << (size_code + 1);
}

} // namespace

mapped_trace_block::mapped_trace_block(memory_access memory, std::uint64_t block,
                                       std::uint32_t start, std::uint32_t size_code)
    : memory_(std::move(memory)), block_(block), start_(start), size_code_(size_code) {
    if (start % 8 != 0) {
        throw std::invalid_argument("a trace buffer starts at a multiple of 8");
    }
    const std::uint64_t bytes = buffer_bytes(size_code);
    // Codes 0 and 1 (2 and 4 bytes) fail the first test, as does a size of 0. A buffer that ends
    // exactly at 4 GiB passes.
    if (bytes < 8 || std::uint64_t{start} + bytes > (std::uint64_t{1} << 32)) {
        throw std::invalid_argument("a trace buffer lies within the 32-bit space");
    }
}

void mapped_trace_block::reset() {
    memory_.store(block_ + mapped_trace_offset::start, 4, start_);
    memory_.store(block_ + mapped_trace_offset::write_pointer, 4, start_);
    memory_.store(block_ + mapped_trace_offset::size_code, 4, size_code_);
}

std::uint32_t mapped_trace_block::word_at(std::uint32_t offset) const {
    std::uint64_t value = 0;
    memory_.load(block_ + offset, 4, value);
    return static_cast<std::uint32_t>(value);
}

void mapped_trace_block::record(std::uint64_t word) {
    const std::uint64_t start = word_at(mapped_trace_offset::start) & ~std::uint64_t{7};
    const std::uint64_t end = start + buffer_bytes(word_at(mapped_trace_offset::size_code));
    const std::uint32_t pointer = word_at(mapped_trace_offset::write_pointer);
    std::uint32_t wrapped = pointer & mapped_trace_wrapped;
    std::uint64_t at = pointer & ~std::uint64_t{7};
    if (end <= start || end > (std::uint64_t{1} << 32)) {
        return;
    }
    if (at < start || at >= end) {
        at = start;
    }
    memory_.store(at, 8, word);
    at += 8;
    // With the default buffer, the word stored at 0x801FF8 moves at to 0x802000, the end, so the
    // pointer is written as 0x800001.
    if (at == end) {
        at = start;
        wrapped = mapped_trace_wrapped;
    }
    memory_.store(block_ + mapped_trace_offset::write_pointer, 4,
                  static_cast<std::uint32_t>(at) | wrapped);
}

} // namespace xq_testing

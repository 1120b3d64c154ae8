#pragma once

// The memory-mapped trace block of a core ("mmtrace" in a mips64 description: a release-6
// variant; in a mips32 one: the nanoMIPS core a debugger reads it of): three words laid over RAM
// at the block's physical address, and the trace buffer in RAM that they describe, all within the
// 32-bit physical space whatever the core's width:
//
//   +0  start          the buffer's physical address (a multiple of 8)
//   +4  write pointer  the physical address the next word goes to; bit 0 set once the buffer has
//                      wrapped
//   +8  size code      the buffer holds 2^(code + 1) bytes
//
// reset() writes the three words; after that they are RAM, as the debugger and the program see
// them, and record() takes each word from what RAM holds at the time (a debugger that writes the
// start into the write pointer starts the buffer afresh). record() stores the word at the write
// pointer as a doubleword in the core's byte order and moves the pointer on by 8, back to the
// start with bit 0 set at the buffer's end. A write pointer outside the buffer starts again at
// the start.
//
// The block's address is 0: the probe answers the register that publishes it with 0, which the
// debugger reads through kseg1 (0xA0000000), so the words lie where it looks.

#include <cstdint>
#include <functional>

namespace xq_testing {

namespace mapped_trace_offset {
constexpr std::uint32_t start = 0;
constexpr std::uint32_t write_pointer = 4;
constexpr std::uint32_t size_code = 8;
} // namespace mapped_trace_offset

// The write pointer's wrapped bit.
constexpr std::uint32_t mapped_trace_wrapped = 1u;

class mapped_trace_block {
public:
    // The core's physical memory (a 64-bit core's, or a 32-bit core's, whose addresses stay below
    // 4 GiB): a load or store of 4 or 8 bytes in its byte order; false for an address outside
    // RAM.
    struct memory_access {
        std::function<bool(std::uint64_t physical, unsigned size, std::uint64_t& value)> load;
        std::function<bool(std::uint64_t physical, unsigned size, std::uint64_t value)> store;
    };

    static constexpr std::uint64_t default_block = 0;
    // 8 KiB from 8 MiB on: 1024 words.
    static constexpr std::uint32_t default_start = 0x00800000;
    static constexpr std::uint32_t default_size_code = 12;

    // Throws std::invalid_argument for a start that is not a multiple of 8 or a size code whose
    // buffer passes the 32-bit space.
    mapped_trace_block(memory_access memory, std::uint64_t block = default_block,
                       std::uint32_t start = default_start,
                       std::uint32_t size_code = default_size_code);

    std::uint64_t block() const noexcept { return block_; }
    // Writes the three words: the start, the start as the write pointer, the size code.
    void reset();
    // A trace word at the write pointer, which moves on.
    void record(std::uint64_t word);

private:
    std::uint32_t word_at(std::uint32_t offset) const;

    memory_access memory_;
    std::uint64_t block_;
    std::uint32_t start_;
    std::uint32_t size_code_;
};

} // namespace xq_testing

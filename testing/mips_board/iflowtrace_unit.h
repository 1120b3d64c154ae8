#pragma once

// The iFlowtrace unit of a simulated MIPS32 core ("iflowtrace" in its description): its
// registers in the debug register segment, as debug code and the probe reach them (offsets from
// drseg, 0xFF300000):
//
//   0x3F80  ITCBTW, low word   the trace word at ITCBRDP; reading it moves ITCBRDP to the next
//                              word (read the high word first)
//   0x3F84  ITCBTW, high word  the high half of the same word, without moving ITCBRDP
//   0x3F88  ITCBRDP            the read pointer: the byte address of a word of the memory (a
//                              written value is taken modulo the memory's size, to whole words)
//   0x3F90  ITCBWRP            the write pointer likewise, bit 31 set once it has wrapped; a
//                              write sets both
//   0x3FC0  IFCTL              On (bit 0) and En (bit 1): the unit records while both are set;
//                              OfClk (bit 3, off-chip) always reads 0, there being no trace
//                              port; bits 17:16 read the revision, 1; every other bit keeps what
//                              is written
//   0x3FD0  instruction trigger enables, 0x3FD8 data trigger enables, 0x3FE0 IFCTL2: keep what
//                              is written
//
// The memory (memory_bytes) is a trace control block's (trace_control_block.h), which records
// each step of the program as (sequence << 32) | PC and keeps the executed-PC log; the board
// core records into it (board_core::attach_trace_block).

#include "testing/mips_board/debug_unit.h"
#include "testing/mips_board/trace_control_block.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace xq_testing {

namespace iflowtrace_offset {
constexpr std::uint32_t trace_word = 0x3F80;
constexpr std::uint32_t trace_word_high = 0x3F84;
constexpr std::uint32_t read_pointer = 0x3F88;
constexpr std::uint32_t write_pointer = 0x3F90;
constexpr std::uint32_t control = 0x3FC0;
constexpr std::uint32_t instruction_triggers = 0x3FD0;
constexpr std::uint32_t data_triggers = 0x3FD8;
constexpr std::uint32_t control2 = 0x3FE0;
} // namespace iflowtrace_offset

namespace ifctl {
constexpr std::uint32_t on = 1u << 0;
constexpr std::uint32_t enabled = 1u << 1;
constexpr std::uint32_t off_chip = 1u << 3;
constexpr unsigned revision_shift = 16;
constexpr std::uint32_t revision_mask = 3u << revision_shift;
constexpr std::uint32_t revision = 1u << revision_shift;
} // namespace ifctl

// The write pointer's wrapped bit.
constexpr std::uint32_t iflowtrace_wrapped = 1u << 31;

class iflowtrace_unit {
public:
    // 1 KiB.
    static constexpr std::uint32_t default_memory_bytes = 1024;
    // memory_bytes: a power of two from 256 bytes to 8 MiB.
    explicit iflowtrace_unit(std::uint32_t memory_bytes = default_memory_bytes);

    const std::shared_ptr<trace_control_block>& block() const noexcept { return block_; }

    // A word of the unit at a drseg offset: nullopt for an offset it does not hold. read() has
    // the trace word's side effect, peek() none.
    std::optional<std::uint32_t> peek(std::uint32_t offset) const;
    std::optional<std::uint32_t> read(std::uint32_t offset);
    // False for an offset it does not hold.
    bool write(std::uint32_t offset, std::uint32_t value);
    // The unit's words as a debug unit's drseg words: loads read (with the trace word's side
    // effect), stores write. The unit outlives the debug unit's use of them.
    debug_unit::drseg_words drseg_words();

private:
    std::uint32_t write_pointer() const;
    // Control B of the block: EN while IFCTL has On and En, BF as the write pointer says.
    void update_block(bool wrapped);

    std::shared_ptr<trace_control_block> block_;
    std::uint32_t control_ = ifctl::revision;
    std::uint32_t instruction_triggers_ = 0;
    std::uint32_t data_triggers_ = 0;
    std::uint32_t control2_ = 0;
};

} // namespace xq_testing

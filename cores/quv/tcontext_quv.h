#pragma once

// Registers and context images of a Jov core through its debug register block: single
// registers by number (through the Jov register descriptions), the general-register image, the
// hardware breakpoints, the configuration words and the hardware call stack. The output
// registers of bank B come back in the packed forms the bank presents them in and are decoded
// here. Main thread only; false on the first failed transfer.

#include "cores/quv/texecution_quv.h"
#include "cores/quv/treg_base.h"

#include <cstddef>
#include <cstdint>

namespace quv {

namespace context_type {
constexpr std::uint32_t general = 0;
constexpr std::uint32_t breakpoints = 2;
constexpr std::uint32_t configuration = 10;
constexpr std::uint32_t call_stack = 11;
} // namespace context_type

constexpr std::size_t general_context_words = 140;
constexpr std::size_t configuration_words = 22;

class tcontext_quv {
public:
    // Clears the hardware breakpoints the generation has. The transfers go through the
    // execution model's bus (which knows the TAP for batches).
    tcontext_quv(int log_soc, int log_core, treg_base& block, target_comms_korva& comms,
                 texecution_quv& execution);

    // size: bytes of the buffer; a configuration read sets it to 88.
    bool read_context(std::uint32_t type, std::uint8_t* buffer, std::uint16_t& size);
    bool write_context(std::uint32_t type, const std::uint8_t* buffer, std::uint16_t size);
    bool read_register(std::uint32_t number, std::uint32_t& value);
    bool write_register(std::uint32_t number, std::uint32_t value);
    // Whether the number names a register the block has a path to (a write may still fail on
    // the bus): a list can be checked whole before any of it is written.
    static bool reaches_register(std::uint32_t number);
    bool is_breakpoint_address(std::uint32_t pc) const;

    std::uint8_t generation() const noexcept { return generation_; }
    const std::uint32_t* breakpoints() const noexcept { return breakpoints_; }

private:
    bool read_general(std::uint32_t* words);
    bool write_general(const std::uint32_t* words);
    bool read_breakpoints(std::uint32_t* words, std::uint16_t size);
    bool write_breakpoints(const std::uint32_t* words, std::uint16_t size);
    bool read_configuration(std::uint32_t* words);
    bool read_call_stack(std::uint32_t* words, std::uint16_t size);
    bool indexed(std::uint32_t index_offset, std::uint32_t data_offset, std::uint32_t index,
                 std::uint32_t& raw);
    std::uint32_t breakpoint_count(std::uint16_t size) const;
    std::uint32_t at(std::uint32_t offset) const { return block_.block_base + offset; }

    int log_soc_;
    int log_core_;
    treg_base& block_;
    jov_bus bus_;
    texecution_quv& execution_;
    std::uint8_t generation_;
    std::uint32_t breakpoints_[4] = {};
    // The configuration words once read: they describe the core, not its state.
    bool configuration_read_ = false;
    std::uint32_t configuration_[configuration_words] = {};
};

} // namespace quv

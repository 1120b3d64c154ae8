/*
 * Holds the CPU interfaces' out-of-line destructors and default CP0 hooks that decline every
 * register.
 */
#include "testing/mips_board/board_cpu.h"

namespace xq_testing {

board_debug_handler::~board_debug_handler() = default;

std::optional<std::uint64_t> board_debug_handler::read_cp0(unsigned /*reg*/, unsigned /*sel*/) {
    return std::nullopt;
}

// A handler that overrides only read_cp0 still leaves every write to the core.
bool board_debug_handler::write_cp0(unsigned /*reg*/, unsigned /*sel*/, std::uint64_t /*value*/) {
    return false;
}

board_cpu::~board_cpu() = default;

board_break_watch::~board_break_watch() = default;

} // namespace xq_testing

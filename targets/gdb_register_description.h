#pragma once

// How a gdbserver describes one register of a thread: its type, its own register number, its
// width and where its bytes sit in the gdbserver's all-registers reply.

#include <cstdint>
#include <string>

namespace targets {

struct gdb_register_description {
    // The type the target description gives ("int", "code_ptr", "ieee_single", "vec128" ...).
    std::string type;
    std::uint32_t gdb_number = 0;
    std::uint32_t bit_size = 0;
    std::uint32_t byte_offset = 0;
};

} // namespace targets

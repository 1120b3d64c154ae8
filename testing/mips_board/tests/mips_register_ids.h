#pragma once

// Register ids of the MIPS naming by their names in the register table, as the board's tests
// name the registers they reach through a debugger: comparator n of a kind is the register named
// with n ("ejtag_iba2").

#include "targets/register_name_tables.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace mips_board_test {

inline std::uint32_t register_id(const std::string& name) {
    const targets::register_name_entry* entry = targets::mips_register_names().find(name.c_str());
    if (entry == nullptr) {
        throw std::invalid_argument(name + " is not a MIPS register name");
    }
    return entry->index;
}

inline std::uint32_t register_id(const std::string& name, unsigned comparator) {
    return register_id(name + std::to_string(comparator));
}

} // namespace mips_board_test

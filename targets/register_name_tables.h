#pragma once

// The static register name tables that the naming schemes search. The data lives in the
// register tables library (targets/tables); every table is sorted by name in strcmp order.

#include "foundation/text/regex.h"
#include "targets/register_name_entry.h"

#include <cstddef>
#include <cstdint>

namespace targets {

// MIPS ---------------------------------------------------------------------------------------

// Every named register of the MIPS index space (general registers by number only). Built on
// first use, which the tables library forces before main, and constant afterwards.
const register_name_table& mips_register_names();

// The conventional general-register names of the o32/o64, n32/n64 and p32/p64 schemes.
const register_name_table& o32_gpr_names();
const register_name_table& n32_gpr_names();
const register_name_table& p32_gpr_names();

// A qualified general-register name: a register name, a dot and a decimal register-set number.
const zel::regex& thread_register_pattern();

// The CP0 registers that have a symbolic name, as displayed (mixed case). The MIPS name table
// holds them lower-cased, also with "guest_" before them for the guest CP0 registers.
struct cp0_register_name {
    std::uint8_t reg;
    std::uint8_t select;
    const char* name;
};
extern const cp0_register_name mips_cp0_register_names[130];

// The MSA control registers 0 to 7 (index 399 on), as displayed.
extern const char* const msa_control_register_names[8];

} // namespace targets

#pragma once

// The MIPS register naming scheme: names, display names and sizes of the registers of the MIPS
// index space under the MIPS ABI kinds ("numeric" to "p64"), lookup of a register by name, the
// register contexts, and the debug-segment and CP0 arithmetic that the MIPS core models use.

#include "targets/abi.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

namespace targets {

// The size in bytes (4, 8 or 16) of a register of the MIPS index space under an ABI kind.
// Register-wide values are 8 bytes under the 64-bit kinds; never fails.
std::uint32_t register_size_by_number(abi::type kind, std::uint32_t index);

namespace mips {

// A context's registers in transfer order: (register index, size in bytes).
using context_register_list = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Every name of an index under the kind, the preferred one first. Throws std::runtime_error
// "index out of range <index> in abi <kind name>" for an index without names.
std::vector<std::string> register_names(abi::type kind, std::uint32_t index);

// The preferred name of an index, or a "<reg:0x...>" placeholder; never fails.
std::string register_display_name(abi::type kind, std::uint32_t index);

// The index of a lower-case register name under the kind. Throws std::runtime_error
// "No register found with name '<name>' in abi <kind name>" when no register has that name.
std::uint32_t register_index(abi::type kind, const std::string& name);

// Every register of the scheme, ascending; the same list under every MIPS kind.
std::vector<std::uint32_t> register_indexes();

// Context names: "general", "floating_point_single", "floating_point_double", "dsp", "msa".
// Throw std::runtime_error for any other name.
std::uint32_t context_number(const std::string& name);
context_register_list context_registers(abi::type kind, const std::string& name);
// The context of a number and the byte size of its registers (which tells the two
// floating-point contexts apart). Throws std::runtime_error for an unknown pair.
std::string context_name(std::uint32_t number, std::uint32_t size);

// The first "numeric" name of an index, or "IDXMIPS(<index>)" when it has none; never fails.
std::string register_text(std::uint32_t index);

// Writes register_text of its index to a stream: `out << mips::register_ref{index}`.
struct register_ref {
    std::uint32_t index;
};
std::ostream& operator<<(std::ostream& out, register_ref reg);

// The byte offset in the debug register segment of a debug register or segment word.
// Throws std::runtime_error for any other index.
std::uint32_t breakpoint_register_offset(std::uint32_t index);
// True for the hardware-breakpoint registers of the debug register segment.
bool is_breakpoint_register(std::uint32_t index);

// A CP0 register number and select.
struct cp0_location {
    std::uint32_t reg;
    std::uint32_t select;
};
// The index of CP0 register reg, select select.
constexpr std::uint32_t cp0_index(std::uint32_t reg, std::uint32_t select) {
    return 72 + reg + 32 * select;
}
// The CP0 (or guest CP0) register and select of an index; throws std::runtime_error for an
// index outside the CP0 (or guest CP0) range.
cp0_location cp0_register(std::uint32_t index);
cp0_location guest_cp0_register(std::uint32_t index);

} // namespace mips
} // namespace targets

#pragma once

// The MIPS registers that XQtiny's trigger and configuration code reads and writes by id, in the
// register numbering of the MIPS ABIs. Trigger n of a bank uses the bank's first id plus n.

#include <cstdint>

namespace Scripting {
namespace tiny_register {

constexpr std::uint32_t pc = 66;
constexpr std::uint32_t debug = 95;
constexpr std::uint32_t traceibpc = 223;
constexpr std::uint32_t tracedbpc = 255;
constexpr std::uint32_t ejtag_ibs = 722;
constexpr std::uint32_t ejtag_ibasid0 = 753;
constexpr std::uint32_t ejtag_ibc0 = 768;
constexpr std::uint32_t ejtag_dbs = 813;
constexpr std::uint32_t ejtag_dbasid0 = 844;
constexpr std::uint32_t ejtag_dbc0 = 859;
constexpr std::uint32_t ejtag_cbtc = 927;
constexpr std::uint32_t drseg_ibp0_1_action = 7702;
constexpr std::uint32_t drseg_dbp0_1_action = 7703;

} // namespace tiny_register
} // namespace Scripting

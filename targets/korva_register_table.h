#pragma once

// The register table of one hardware thread of a Korva core, and the register specifiers of
// its register-transfer port. Control registers sit at fixed addresses of the per-thread
// control area; the others are named by a specifier word (unit, register number, thread, read
// flag) laid out by the TXUXXRXRQ constants of the core's constant set.

#include "targets/korva_constants.h"
#include "targets/register_table.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace targets {
namespace korva {

// Units of the register-transfer port; the DSP-extension flag marks units 0 to 2 as 0x20000
// to 0x20002 (T0 to TF, and the read/write ports and accumulators of the two data units).
namespace unit {
constexpr std::uint32_t control = 0;
constexpr std::uint32_t d0 = 1;
constexpr std::uint32_t d1 = 2;
constexpr std::uint32_t a0 = 3;
constexpr std::uint32_t a1 = 4;
constexpr std::uint32_t pc = 5;
constexpr std::uint32_t trigger = 7;
constexpr std::uint32_t trace = 8;
constexpr std::uint32_t fx = 9;
constexpr std::uint32_t dsp_extension = 0x20000;
} // namespace unit

constexpr std::uint32_t register_table_size = 259;

// The 259 registers of one thread under the Korva ABI, addresses taken from the set.
boost::shared_ptr<registers::table> register_table(const korva_constants& constants,
                                                   std::uint32_t thread);

// The fields of a specifier; the unit carries 0x20000 when the DSP-extension bit is set.
struct specifier_fields {
    std::uint32_t unit;
    std::uint32_t number;
    std::uint32_t thread;
    bool read;
};

std::uint32_t encode_specifier(const korva_constants& constants, std::uint32_t thread,
                               std::uint32_t unit, std::uint32_t number, bool read);
specifier_fields decode_specifier(const korva_constants& constants, std::uint32_t specifier);

// The Korva register index of a unit and register number, or -1.
std::int32_t index_of(std::uint32_t unit, std::uint32_t number);
// The Korva register index of a specifier decoded with the current set, or -1.
std::int32_t index_of_specifier(std::uint32_t specifier);
// The specifier of a register for a thread under the current set, or 0 when the register has
// none (not in the table, or reached only through memory).
std::uint32_t specifier_of(std::uint32_t index, std::uint32_t thread, bool read);

// The set that index_of_specifier and specifier_of use: "korvaip" until replaced. Replace it
// only while no other thread uses those two.
const korva_constants& current_constants();
void set_current_constants(const korva_constants& constants);

} // namespace korva
} // namespace targets

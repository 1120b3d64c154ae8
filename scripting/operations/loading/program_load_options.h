#pragma once

// How the option word of LoadProgramFileEx turns into the flags of a program load.

#include <cstdint>

namespace Scripting {

// Script options.
constexpr std::uint32_t load_option_stop_first = 0x1;
constexpr std::uint32_t load_option_run_after = 0x100;
// Bits 24 to 27: a start-up option the thread offers, handed to the loader unchanged.
constexpr std::uint32_t load_option_startup_mask = 0x0F000000;

// Load flags: bit 0 downloads the image, bit 1 reads the symbols; every load also carries
// load_flags_always (bit 30 of it turns the load's warnings into a script exception).
constexpr std::uint32_t load_flag_image = 0x1;
constexpr std::uint32_t load_flag_symbols = 0x2;
constexpr std::uint32_t load_flags_always = 0x40000800;

// The load flags the options ask for, the start-up option and load_flags_always not included.
std::uint32_t ProgramLoadFlags(std::uint32_t options);

} // namespace Scripting

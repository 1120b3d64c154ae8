#pragma once

// The symbol table of a core's memory-mapped registers, which the target makes and rebuilds
// from its board description, and the register naming of the core's family that it uses.

#include <cstdint>

#include "objfile/obj_file_manager.h"
#include "symbols/io_symbols/io_symbol_table.h"

// The register-set code of a processor type: Korva cores 3, Jov cores 12, MIPS cores 4, any
// other 0.
std::uint32_t RegisterSetOf(std::uint32_t processorType);

#pragma once

// Constant register descriptor arrays that the register description tables provide. They are
// constant data, complete before any code runs, and never change.

#include "targets/register_table.h"

#include <array>
#include <cstddef>

// Every register of the Jov DSP core, one per index of the Jov register naming: the descriptor
// at position k has index k, so a static table over the array is dense.
constexpr std::size_t jov_register_descriptor_count = 2434;
extern const std::array<registers::descriptor, jov_register_descriptor_count>
    jov_register_descriptors;

// The registers every MIPS processor that a simulator presents starts from (general, pc,
// accumulators, DSP control, floating-point and MSA registers; no CP0 register), in MIPS
// register indexes. Processor models copy it into a run-time table and adapt the copy.
constexpr std::size_t mips_processor_register_count = 151;
extern const std::array<registers::descriptor, mips_processor_register_count>
    mips_processor_registers;

#pragma once

// Answers the small thread models share: register specifications by number, and the one byte-wide
// "Ram" memory type of the models that have no memory map of their own.

#include "debug/memory/memory_map_impl.h"
#include "debug/memory/memory_type_info.h"
#include "debug/threads/call_stack_frames.h"

#include <cstdint>

namespace thread_models {

// The register with the number, of no particular instance.
RegisterSpecification Register(std::uint32_t number);
// The models' "no register": the register list's empty number, of no instance.
RegisterSpecification NoRegister();

// One memory type, number 0 named "Ram", with the model's own value word.
MemoryTypeMap RamMemoryTypes(std::uint32_t valueWord);
// For type 0: single bytes of 8 bits with no extent of their own and no alias; for any other type
// the default description.
MemoryTypeDescription RamRegionInfo(std::uint32_t memoryType);

} // namespace thread_models

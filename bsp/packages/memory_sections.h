#pragma once

// What a board description tells a target's memory map: sections from memory blocks and from
// registers at literal addresses, cacheable ranges, and aliases of shared memories. The three
// operations that the memory access layer calls are members of ZizContext; these are their
// helpers.

#include "bsp/model/elements.h"
#include "debug/interfaces/memory_access.h"
#include "foundation/log/logger.h"

#include <cstdint>

namespace bsp {

extern const char* const section_refused_message;

// The first MemoryType child of the object with that value, or null.
const MemoryType* FindMemoryType(const Object& object, std::uint32_t value);

// Bytes per access of a section of that width code; 4 for a code that is not one (where a
// register's value width would take 8).
std::uint32_t SectionWidthBytes(std::int32_t width_code);

// Sets one validity range [start, end] with the direction and mode of the access code. Nothing
// when end is below start; a range the map refuses is logged and left out.
void AddMemorySection(MemoryMap& map, std::int32_t access_code, std::uint32_t width,
                      std::uint64_t start, std::uint64_t end, std::uint32_t address_kind,
                      zel::logger& logger);

} // namespace bsp

#pragma once

// What a board description tells a target's memory map: sections from memory blocks and from
// registers at literal addresses, cacheable ranges, and aliases of shared memories: the three
// operations that the memory access layer calls, and their helpers.

#include "bsp/model/elements.h"
#include "debug/interfaces/memory_access.h"
#include "foundation/log/logger.h"

#include <cstdint>
#include <string>

namespace bsp {

class ZizContext;

extern const char* const section_refused_message;

// Sets a validity range for every memory block of the description's memory type, with the
// block's direction, mode and access size, a cacheable range for a cacheable block and alias
// blocks for its shared memories. False when the description has nothing for the type.
bool CollectValidRanges(const ZizContext& context, MemoryMap& map, std::uint32_t memory_type_value,
                        std::uint32_t address_kind, zel::logger& logger);
// Adds the rest of the description's layout for the type: the registers at literal addresses of
// its memory, each a validity range of its own width (in units of unit bytes). Nothing without a
// loaded description.
void AddMemoryLayout(const ZizContext& context, MemoryMap& map, std::uint32_t memory_type_value,
                     std::uint32_t unit, std::uint32_t address_kind, zel::logger& logger);
// One "block:" entry per memory block of the type; empty without a description.
std::string DescribeMemoryType(const ZizContext& context, std::uint32_t memory_type_value);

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

#pragma once

// The memory types of a thread, their descriptions, and the regions a user asks for while loading
// sections.

#include "debug/interfaces/memory_map.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// The details of a memory type that its thread model supplies.
struct MemoryTypeDescription {
    // sharedMapType of a type with a map of its own.
    static constexpr std::int32_t kOwnMap = -1;

    // Bytes per address unit; 0 is taken as 1.
    std::uint32_t unit = 1;
    // The memory type whose map this one uses; kOwnMap: its own.
    std::int32_t sharedMapType = kOwnMap;
    // The word width in bits.
    std::uint32_t width = 8;
    // The type's own extent in address units; empty when both are 0.
    std::uint32_t firstUnit = 0;
    std::uint32_t unitCount = 0;
    std::uint8_t flags = 0;
    // The default address-valid answer of a new map of this type.
    bool addressValidDefault = false;
    // Every access to the memory uses the unit as its access size, whatever the map's ranges
    // ask for.
    bool fixedSize = false;
};

// One memory type of a thread.
struct MemoryTypeInfo {
    std::uint32_t number = 0;
    std::string name = "Ram";
    // The model's own word for the type.
    std::uint32_t value = 0;
    // The record that answers numbers a thread does not list.
    static const MemoryTypeInfo& Default();
};

using MemoryTypeMap = std::map<std::uint32_t, MemoryTypeInfo>;

// A memory-map region a user asked for while loading a section; the second range, when it
// differs from the first, shows the same section at another address.
struct MemoryRegionRequest {
    std::uint32_t memoryType = 0;
    TargetAddress start;
    TargetAddress end; // exclusive
    TargetAddress secondStart;
    TargetAddress secondEnd;
};

using MemoryMapPtr = std::shared_ptr<MemoryMap>;

#pragma once

// The memory types of a thread, the regions a user asks for while loading sections, and the
// stretches a thread's memory map splits an access into.

#include "debug/interfaces/memory_map.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// The details of a memory type a thread reports on first use.
struct MemoryTypeDetails {
    static constexpr std::int32_t kNoAlias = -1;

    // Bytes per access; 0 is taken as 1.
    std::uint32_t accessUnit = 1;
    // The memory type whose map this one shares; kNoAlias: its own.
    std::int32_t aliasType = kNoAlias;
    std::uint32_t widthBits = 8;
    // The type's own extent in access units; empty when both are 0.
    std::uint32_t firstUnit = 0;
    std::uint32_t unitCount = 0;
    std::uint8_t flags = 0;
    // The default address-valid answer of a new map of this type.
    bool addressValidDefault = false;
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

// One stretch of a request as the map splits it.
struct MemoryAccessRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
    // Whether the map lets the access kind through here.
    bool accessible = false;
    // Bytes per access the region asks for; 0 when the request's own width applies.
    std::uint32_t width = 0;
};

using MemoryMapPtr = std::shared_ptr<MemoryMap>;

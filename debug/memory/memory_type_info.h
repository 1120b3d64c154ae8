#pragma once

// The memory types of a thread, their descriptions, and the regions a user asks for while loading
// sections.

#include "debug/interfaces/memory_map.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CGenericThread;

// The details of a memory type that its thread model supplies. The thread models of the
// processor families fill the numbered values, the register name and the option lists; the
// script's GetMemoryDetails reports them.
struct MemoryTypeDescription {
    // sharedMapType of a type with a map of its own.
    static constexpr std::int32_t kOwnMap = -1;

    MemoryTypeDescription() = default;
    // A filled description; a unit of 0 becomes 1 and a width below 8 becomes 8, and each option
    // text is split at every ':', ',' and '|' into its non-empty pieces.
    MemoryTypeDescription(std::string name, std::string description, std::int32_t value1,
                          std::int32_t value2, std::int32_t value3, std::int32_t value4,
                          std::uint32_t unit, std::uint32_t width, bool fixedSize,
                          std::string registerName, const std::string& optionsA,
                          const std::string& optionsB, std::int32_t value5);

    // The first 64-bit value (the type's base) and the second (its size), from their words.
    std::uint64_t FirstValue() const;
    std::uint64_t SecondValue() const;

    // Set when the record holds a thread model's answer.
    bool filled = false;
    std::string name;
    std::string description;
    // The low and high words of the first 64-bit value, and of the second (0x100000000 unless
    // the model says otherwise). The low words are the type's own extent in address units:
    // from value1 up to value3, empty when value3 is not above value1.
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    std::int32_t value3 = 0;
    std::int32_t value4 = 1;
    // Bytes per address unit; 0 is taken as 1.
    std::uint32_t unit = 1;
    // The word width in bits.
    std::uint32_t width = 8;
    std::int32_t value5 = 16;
    std::int32_t value6 = 8;
    std::string registerName = "pc";
    std::vector<std::string> optionsA;
    std::vector<std::string> optionsB;
    // The memory type whose map this one uses; kOwnMap: its own.
    std::int32_t sharedMapType = kOwnMap;
    std::int32_t value7 = 0;
    // Every access to the memory uses the unit as its access size, whatever the map's ranges
    // ask for.
    bool fixedSize = false;
    // The thread model's flag byte for the type.
    std::uint8_t flags = 0;
    // The default address-valid answer of a new map of this type.
    bool addressValidDefault = false;
};

// One memory type of a thread: its description is fetched from the thread that describes the
// type when it is first asked for.
struct MemoryTypeInfo {
    MemoryTypeInfo() = default;
    MemoryTypeInfo(std::int32_t id, std::string name, std::int32_t defaultAccess = 0,
                   CGenericThread* owner = nullptr)
        : id(id), name(std::move(name)), defaultAccess(defaultAccess), owner(owner) {}

    std::int32_t id = 0;
    std::string name = "Ram";
    // The default access the type's map is created with: 0 only the valid ranges, 1 every
    // address, 2 every address while the map has no valid range.
    std::int32_t defaultAccess = 0;
    MemoryTypeDescription description;
    // The thread that describes the type; none for a record that describes itself.
    CGenericThread* owner = nullptr;

    // The description, asked of the owner first while it is not filled.
    const MemoryTypeDescription& Fetch();
    // The record that answers ids a thread does not list: "Ram", default access 0, the default
    // description marked filled, no owner.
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

#pragma once

// The display names of the processor types a thread can be.

#include <cstdint>
#include <string>

struct ProcessorTypeName {
    const char* name;
    // The thread model may make the name more precise (a core name instead of a family name).
    bool refined;
};

// The name of the type; "UNKNOWN" for a type without one.
ProcessorTypeName LookUpProcessorTypeName(std::uint32_t processorType);

#pragma once

// The program's version, fixed when it is built.

#include <cstdint>

struct version_record {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t patch;
    std::uint32_t build;
    const char* description;
    const char* tag;
};

// The one process-wide record.
const version_record& program_version();

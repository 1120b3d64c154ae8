#pragma once

// The version record of the scripting library: the numbers scripts are told by GetVersion and the
// marker text that identifies the version of the library file.

#include <cstdint>
#include <string>

struct ModuleVersion {
    std::int32_t major;
    std::int32_t minor;
    std::int32_t revision;
    std::int32_t buildNumber;
    std::string buildDescription;
    std::string banner;
};

// The one record of this library, built when the library is loaded.
const ModuleVersion& LoadedModuleVersion();

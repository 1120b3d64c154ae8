#pragma once

// The debugger settings every target of the facade shares by address, so that a change made by a
// script is seen by every thread at once.

#include <cstdint>
#include <map>
#include <string>

struct DebuggerSettings {
    // Setting name to value; scripts change existing entries only.
    std::map<std::string, std::int32_t> values;

    // Null when there is no setting of that name.
    std::int32_t* Find(const std::string& name) {
        auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
};

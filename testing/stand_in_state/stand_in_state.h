// The state file of a simulator stand-in: the stand-in rewrites it whole after each request it
// serves, so that a test reads the model's state beside the debugger once the reply is in. The
// text goes to a file beside it first and is renamed over it, so a reader never sees half of it.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

namespace stand_in_state {

inline void write(const std::string& file, const std::string& text) {
    if (file.empty()) {
        return;
    }
    const std::string fresh = file + ".new";
    {
        std::ofstream out(fresh, std::ios::trunc);
        out << text;
    }
    std::rename(fresh.c_str(), file.c_str());
}

} // namespace stand_in_state

#pragma once

// What a connection description says about one thread of a core: where it sits, what kind of
// processor it is and how it was reached. Threads keep a copy of theirs.

#include "protocol/client/connection_options.h"

#include <cstdint>
#include <string>

#include <boost/shared_ptr.hpp>

namespace targets {
class cpu_info;
}

struct ProcessorEntry {
    // The connection options of the probe the thread was found on.
    Nail::OptionMap options;
    std::int32_t socIndex = -1;
    std::int32_t coreIndex = -1;
    // Never null once a thread holds the entry.
    boost::shared_ptr<targets::cpu_info> cpuInfo;
    // The thread's number within its core.
    std::uint32_t index = 0;
    // The code the thread factory chooses the model by.
    std::uint32_t processorType = 0;
    std::string name;
    // Non-zero for a big-endian thread; 1 also orders register pairs high word first.
    std::uint32_t threadWord = 0;
    // The flags a child thread was created with; bit 0: it uses its parent's memory maps.
    std::uint32_t flags = 0;
};

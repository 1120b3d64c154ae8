#pragma once

// What the threads of one target share: the breakpoint manager their shared breakpoints are
// kept in and the target's trace configuration words.

#include <cstdint>
#include <memory>
#include <vector>

class BreakpointManager;

class TargetThreadContext {
public:
    std::shared_ptr<BreakpointManager> breakpointManager;
    std::vector<std::uint32_t> traceConfiguration;
};

#pragma once

// What the threads of one target share: the breakpoint manager their shared breakpoints are
// kept in, the host files their file servers hold and the target's trace configuration words.

#include <cstdint>
#include <memory>
#include <vector>

class BreakpointManager;
class FileServerFileSystem;

class TargetThreadContext {
public:
    std::shared_ptr<BreakpointManager> breakpointManager;
    // Empty until a file server that serves files is installed.
    std::shared_ptr<FileServerFileSystem> fileServerFileSystem;
    std::vector<std::uint32_t> traceConfiguration;
};

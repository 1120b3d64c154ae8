#pragma once

// The background work that a script starts and stops: what XQ's TraceMemorySource hands out.

#include <cstdint>

namespace Scripting {

class TraceThread {
public:
    TraceThread() = default;
    TraceThread(const TraceThread&) = delete;
    TraceThread& operator=(const TraceThread&) = delete;

    // Starts the work on a thread of its own.
    virtual void Start() = 0;
    // Ends the work, waits for its thread and returns its result.
    virtual std::int32_t Stop() = 0;
    virtual ~TraceThread();
    // Deletes the object.
    virtual void destroy();
};

} // namespace Scripting

#pragma once

// The breakpoint objects the small thread models build. They keep the request and the thread;
// planting and removing them is the breakpoint list's work.

#include "debug/threads/breakpoint_manager.h"

class CGenericThread;

class CBreakpoint {
public:
    CBreakpoint(CGenericThread& thread, const CBreakpointRequest& request)
        : thread_(&thread), request_(request) {}
    virtual ~CBreakpoint() = default;

    CGenericThread& thread() const { return *thread_; }
    const CBreakpointRequest& request() const { return request_; }

private:
    CGenericThread* thread_;
    CBreakpointRequest request_;
};

// A breakpoint the gdbserver sets and clears itself.
class CBreakpointGdbServer : public CBreakpoint {
public:
    using CBreakpoint::CBreakpoint;
};

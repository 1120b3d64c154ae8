#pragma once

// The interface through which profilers reach the thread they profile. The profilers give the
// collection operations; what every interface offers here is the thread itself under the lock
// of the registry that owns it.

#include "debug/facade/vorn.h"

#include <cstdint>
#include <vector>

class CVornProfilerInterface {
public:
    virtual ~CVornProfilerInterface() = default;
    // The profiled thread, to be used under the lock Acquire takes; no lock is taken here.
    virtual LockedRef<CGenericThread> GetTarget() = 0;
    // The kinds of profile the thread's profiler can collect (1 statistical sampling, 9 real-time
    // trace); a thread without a profiler collects none.
    virtual std::vector<std::uint32_t> GetSupportedProfileTypes() { return {}; }
    // The answer to a numbered feature query (2: whether the trace data goes to the probe's own
    // trace memory); 0 when the feature does not hold, as for a thread without a profiler.
    virtual std::uint32_t QueryFeature(std::uint32_t /*feature*/) { return 0; }
};

// An interface bound to one thread.
class CProfilerInterfaceEx : public CVornProfilerInterface {
public:
    explicit CProfilerInterfaceEx(CGenericThread& thread) : thread_(&thread) {}

    // Acquire locks the registry of the thread's target and finds the thread there again by its
    // identifier; "Invalid Target Identifier: %s" once no thread has it, or when the thread
    // belongs to no registry.
    LockedRef<CGenericThread> GetTarget() override;

protected:
    CGenericThread* thread_;
};

// What a thread without a profiler of its own offers.
class CProfilerTargetNoProfiler : public CProfilerInterfaceEx {
public:
    using CProfilerInterfaceEx::CProfilerInterfaceEx;
};

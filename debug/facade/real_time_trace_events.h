#pragma once

// The real-time trace events of one core, kept for the processor family's trace data. The trace
// subsystem records into it; here it only knows its registry and core.

#include "debug/targets/stpid.h"

class CGlobalTarget;

class CRealTimeTraceEvents {
public:
    CRealTimeTraceEvents(CGlobalTarget& registry, const STPIDCore& core)
        : registry_(&registry), core_(core) {}
    virtual ~CRealTimeTraceEvents() = default;

    CGlobalTarget& registry() const { return *registry_; }
    const STPIDCore& core() const { return core_; }

private:
    CGlobalTarget* registry_;
    STPIDCore core_;
};

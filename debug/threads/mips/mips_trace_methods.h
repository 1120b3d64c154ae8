#pragma once

// The trace methods a MIPS thread chooses among: a PDtrace method for cores with a trace control
// block and an iFlowtrace method; with them the object that describes the thread's trace support.
// The trace layer's maker is installed from the start; another can replace it. While none is
// installed no method can be made, and a thread keeps the method it has and has no support object.

#include "debug/threads/iflowtrace_access.h"

#include <memory>

class CGenericThread;
class CThreadMIPS;
class ITcbRevSupport;

namespace mips_trace {

class TraceMethodMaker {
public:
    virtual ~TraceMethodMaker() = default;
    // Each may throw std::runtime_error when the method cannot be made for the thread.
    virtual std::unique_ptr<IMIPSTrace> MakePDTrace(CThreadMIPS& thread) = 0;
    virtual std::unique_ptr<IMIPSTrace> MakeIFlowTrace(CThreadMIPS& thread) = 0;
    // The PDtrace method of a coherence manager's thread, which drives the cluster's system
    // trace; null when the layer has none.
    virtual std::unique_ptr<IMIPSTrace> MakeCoherenceManagerTrace(CGenericThread&) {
        return nullptr;
    }
    // A new support object for the thread, which the caller owns; null when the layer has none.
    virtual ITcbRevSupport* MakeTraceSupport(CThreadMIPS&) { return nullptr; }
};

// The trace layer's own maker, installed until another replaces it.
std::shared_ptr<TraceMethodMaker> DefaultTraceMethodMaker();
// Installs the maker (null removes it); returns the one it replaces.
std::shared_ptr<TraceMethodMaker> SetTraceMethodMaker(std::shared_ptr<TraceMethodMaker> maker);
// The installed maker's methods; std::runtime_error while none is installed.
std::unique_ptr<IMIPSTrace> MakePDTrace(CThreadMIPS& thread);
std::unique_ptr<IMIPSTrace> MakeIFlowTrace(CThreadMIPS& thread);
std::unique_ptr<IMIPSTrace> MakeCoherenceManagerTrace(CGenericThread& thread);
// The installed maker's support object; null while none is installed.
ITcbRevSupport* MakeTraceSupport(CThreadMIPS& thread);

} // namespace mips_trace

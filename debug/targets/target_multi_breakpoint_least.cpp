// The least multiple-breakpoint creation: one CMultiBreakpoint for the breakpoint thread of the
// identifier, added to the breakpoint list with the text.

#include "debug/breakpoints/multi_breakpoint.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"

#include <memory>

bool CGenericTarget::CreateMultiBreakpoint(const STPID& id, BreakpointListEntry& out,
                                           const CBreakpointRequest& request, bool allThreads,
                                           const std::string& text) {
    CGenericThread* thread = FindThread(id);
    if (thread == nullptr) {
        return false;
    }
    CGenericThread& owner = thread->GetBreakpointThread();
    // The least form makes one breakpoint for the breakpoint thread, whoever else shares it.
    static_cast<void>(allThreads);
    auto breakpoint = std::make_shared<CMultiBreakpoint>(owner, request, true);
    const BreakpointIdentifier location = breakpointList_.AddBreakpoint(owner, breakpoint, text);
    if (location.IsEmpty()) {
        return false;
    }
    out = BreakpointListEntry(location.id, static_cast<std::uint32_t>(location.number),
                              breakpoint->GetRequest(false));
    return true;
}

/*
 * Builds a few shared operations on the virtual interface, so they work alike for every kind of
 * breakpoint.
 */
#include "debug/breakpoints/generic_breakpoint.h"

#include "debug/breakpoints/breakpoint_errors.h"

CGenericBreakpoint::~CGenericBreakpoint() = default;

void CGenericBreakpoint::Refresh(CGenericThread& thread) {
    try {
        // Hardware hits are included in the request, because reconfiguring may clear the counter
        // that holds them.
        Configure(thread, GetRequest(true), IsActive());
    } catch (const BreakpointMemoryNotWriteable&) {
        // The breakpoint stays defined and inactive.
    }
}

bool CGenericBreakpoint::Succeeded() {
    return GetLastError().empty() && !GetRequest(false).invalid;
}

bool CGenericBreakpoint::IsMarkedForEnabling() {
    const CBreakpointRequest request = GetRequest(false);
    return request.enabled && request.invalid;
}

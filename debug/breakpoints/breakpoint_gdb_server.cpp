/*
 * Leaves the breakpoint to the debug agent, and switches to a software breakpoint held inside this
 * one once the agent refuses to set it. InstallOnTarget makes the switch, and from then on
 * Activate, Suppress and the memory hooks go to the fallback instead of the base class. Setting
 * and clearing both derive the agent's values from the stored request, so the request has to stay
 * the same while the agent holds the breakpoint.
 */
#include "debug/breakpoints/breakpoint_gdb_server.h"

#include "debug/threads/generic_thread.h"

namespace {

// The stop cause of a stop the agent reports for one of its breakpoints.
constexpr int kAgentBreakStop = 8;

} // namespace

CBreakpointGdbServer::CBreakpointGdbServer(CGenericThread& thread,
                                           const CBreakpointRequest& request)
    : CBreakpoint(&thread) {
    Configure(thread, request, true);
}

CBreakpointGdbServer::~CBreakpointGdbServer() {
    try {
        // Done here and not left to the base destructor: fallback_ still exists at this point, and
        // virtual calls still reach this class's overrides.
        SuppressIfActive();
    } catch (const std::exception&) {
        // A destructor cannot report; the agent may keep the breakpoint.
    }
}

void CBreakpointGdbServer::SetOwner(CGenericThread* owner) {
    CBreakpoint::SetOwner(owner);
    if (fallback_) {
        fallback_->SetOwner(owner);
    }
}

bool CBreakpointGdbServer::Configure(CGenericThread& thread, const CBreakpointRequest& request,
                                     bool activate) {
    return ReplaceRequest(thread, request, activate);
}

bool CBreakpointGdbServer::Activate(CGenericThread& thread) {
    if (!fallback_) {
        return CBreakpoint::Activate(thread);
    }
    const bool result = fallback_->Activate(thread);
    if (!result) {
        // A fallback that did not go in is suppressed again and the breakpoint is disabled, so
        // IsEnabled answers false until it is enabled anew.
        Suppress(thread);
        SetEnabled(false);
    }
    SetActive(result);
    return result;
}

bool CBreakpointGdbServer::Suppress(CGenericThread& thread) {
    if (!fallback_) {
        return CBreakpoint::Suppress(thread);
    }
    const bool result = fallback_->Suppress(thread);
    SetActive(false);
    return result;
}

bool CBreakpointGdbServer::WasHit(CGenericThread& thread, int stopCause) {
    if (!IsActive() || stopCause != kAgentBreakStop) {
        return false;
    }
    TargetAddress pc;
    if (!thread.GetProgramCounterAddress(pc)) {
        return false;
    }
    const TargetAddress& address = GetRequestRef().address;
    // The match is exact, with no adjustment of the program counter. Both the configured and the
    // translated address are accepted, since the two forms can differ.
    return pc == address || pc == thread.TranslateAddress(address);
}

void CBreakpointGdbServer::PatchReadData(CGenericThread& thread, TargetAddress start,
                                         std::uint8_t* data, std::uint64_t length,
                                         const MemoryAccessDescriptor& access) {
    // Without a fallback this object has planted no opcode of its own, so the data passes through
    // untouched.
    if (fallback_) {
        fallback_->PatchReadData(thread, start, data, length, access);
    }
}

void CBreakpointGdbServer::PatchWriteData(CGenericThread& thread, TargetAddress start,
                                          std::uint8_t* data, std::uint64_t length,
                                          const MemoryAccessDescriptor& access) {
    if (fallback_) {
        fallback_->PatchWriteData(thread, start, data, length, access);
    }
}

void CBreakpointGdbServer::CaptureWrittenData(CGenericThread& thread, TargetAddress start,
                                              const std::uint8_t* data, std::uint64_t length,
                                              const MemoryAccessDescriptor& access) {
    if (fallback_) {
        fallback_->CaptureWrittenData(thread, start, data, length, access);
    }
}

void CBreakpointGdbServer::RemoteValues(CGenericThread& thread, std::uint32_t& kind,
                                        std::uint64_t& address, std::uint32_t& length) {
    const CBreakpointRequest& request = GetRequestRef();
    if (request.type == breakpoint_types::kCode) {
        kind = static_cast<std::uint32_t>(thread.GetRemoteBreakpointKind());
        const std::int32_t size = thread.BreakpointInstructionSize(request.address);
        // A size of zero or below becomes 0; cast directly, -1 would turn into a length of
        // 4294967295.
        length = size > 0 ? static_cast<std::uint32_t>(size) : 0;
    } else {
        switch (request.access_type) {
        case 2:
            kind = 2;
            break;
        case 1:
            kind = 3;
            break;
        case 3:
            kind = 4;
            break;
        default:
            kind = 0;
            break;
        }
        length = 4;
    }
    address = thread.TranslateAddress(request.address).value;
}

bool CBreakpointGdbServer::InstallOnTarget(CGenericThread& thread) {
    ThreadConnection connection(thread, false);
    if (!connection.IsConnected()) {
        return false;
    }
    try {
        std::uint32_t kind = 0;
        std::uint64_t address = 0;
        std::uint32_t length = 0;
        RemoteValues(thread, kind, address, length);
        if (thread.SetRemoteBreakpoint(kind, address, length, {})) {
            return true;
        }
        std::unique_ptr<CBreakpointSoft> fallback;
        // The fallback is built in a local, so a throwing constructor leaves fallback_ empty and
        // the agent path in use. Unwritable memory is caught here because it is also a
        // runtime_error: the outer handler would otherwise record it as the last error.
        try {
            fallback = std::make_unique<CBreakpointSoft>(
                thread, GetRequestRef(), thread.SoftwareBreakOpcode(GetRequestRef().address, 0),
                true, false);
        } catch (const BreakpointMemoryNotWriteable&) {
            return false;
        }
        fallback_ = std::move(fallback);
        return fallback_->IsEnabled();
    } catch (const std::runtime_error& failure) {
        SetLastError(failure.what());
        return false;
    }
}

bool CBreakpointGdbServer::RemoveFromTarget(CGenericThread& thread, bool) {
    ThreadConnection connection(thread, false);
    if (!connection.IsConnected()) {
        // With no connection nothing can be sent, and the removal counts as done; InstallOnTarget
        // answers false in the same situation.
        return true;
    }
    std::uint32_t kind = 0;
    std::uint64_t address = 0;
    std::uint32_t length = 0;
    RemoteValues(thread, kind, address, length);
    return thread.ClearRemoteBreakpoint(kind, address, length, {});
}

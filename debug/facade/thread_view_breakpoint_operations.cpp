// The thread view's breakpoint entry points: each resolves the thread that owns the identifier's
// breakpoints under the registry lock and forwards to that thread or its target.

#include "debug/breakpoints/breakpoint.h"
#include "debug/breakpoints/mips/mips_trigger_impl.h"
#include "debug/breakpoints/mips_trigger.h"
#include "debug/facade/gdbserver_thread.h"
#include "debug/facade/vorn.h"
#include "debug/threads/run_requests.h"

#include <utility>

namespace {

// The origin of the user's breakpoints, which the bulk entry points work on.
constexpr std::int32_t kUserBreakpoints = breakpoint_origins::kUser;

} // namespace

// ---- Owners. ----

bool CVORN::ThreadView::OwnsBreakpoints(const STPID& id) const {
    return OnThread(id, false, [](CGenericThread& thread) { return thread.OwnsBreakpoints(); });
}

STPID CVORN::ThreadView::GetBreakpointContext(const STPID& id) const {
    if (OwnsBreakpoints(id)) {
        return id;
    }
    // Callers hold the registry lock.
    CGenericThread* thread = facade_->FindThread(id);
    if (thread == nullptr) {
        return STPID();
    }
    return thread->GetParentThread().id();
}

// ---- Creating and listing. ----

BreakpointIdentifier CVORN::ThreadView::CreateBreakpoint(const STPID& id,
                                                         const CBreakpointRequest& request,
                                                         std::string& message,
                                                         std::uint32_t preferred) const {
    return OnBreakpointOwner(id, BreakpointIdentifier(), [&](CGenericThread& owner) {
        CGenericTarget* target = owner.target();
        if (target == nullptr) {
            return BreakpointIdentifier();
        }
        const std::string preferredName =
            preferred == 0 ? std::string()
                           : FormatBreakpointName(BreakpointIdentifier(
                                 owner.id(), static_cast<std::int32_t>(preferred)));
        return target->CreateFiledBreakpoint(owner, request, message, preferredName);
    });
}

std::vector<BreakpointListEntry>
CVORN::ThreadView::GetBreakpointsRaw(const STPID& id, std::int32_t typeFilter, std::int32_t origin,
                                     std::int32_t mechanism) const {
    STPID owner;
    {
        VornLockHolder lock = facade_->LockRegistry();
        owner = GetBreakpointContext(id);
    }
    if (owner.IsEmpty()) {
        // The error names the identifier asked for.
        owner = id;
    }
    return OnLockedThread(owner, [&](CGenericThread& thread) {
        return thread.BreakpointsRaw(typeFilter, origin, mechanism);
    });
}

// ---- One breakpoint by name. ----

bool CVORN::ThreadView::ClearBreakpoint(const STPID& id, const std::string& name) const {
    return OnBreakpointOwner(id, false,
                             [&](CGenericThread& owner) { return owner.ClearBreakpoint(name); });
}

bool CVORN::ThreadView::EnableBreakpoint(const STPID& id, const std::string& name) const {
    return OnBreakpointOwner(id, false,
                             [&](CGenericThread& owner) { return owner.EnableBreakpoint(name); });
}

bool CVORN::ThreadView::DisableBreakpoint(const STPID& id, const std::string& name) const {
    return OnBreakpointOwner(id, false,
                             [&](CGenericThread& owner) { return owner.DisableBreakpoint(name); });
}

bool CVORN::ThreadView::ResetBreakpoint(const STPID& id, const std::string& name) const {
    return OnBreakpointOwner(id, false,
                             [&](CGenericThread& owner) { return owner.ResetBreakpoint(name); });
}

bool CVORN::ThreadView::IsBreakpointActive(const STPID& id, const std::string& name,
                                           bool& active) const {
    return OnBreakpointOwner(id, false, [&](CGenericThread& owner) {
        active = owner.IsBreakpointActive(name);
        return true;
    });
}

bool CVORN::ThreadView::IsBreakpointSuppressed(const STPID& id, const std::string& name,
                                               bool& suppressed) const {
    return OnBreakpointOwner(id, false, [&](CGenericThread& owner) {
        suppressed = owner.IsBreakpointSuppressed(name);
        return true;
    });
}

bool CVORN::ThreadView::GetBreakpointDetails(const STPID& id, const std::string& name,
                                             CBreakpointRequest& details) const {
    return OnBreakpointOwner(id, false, [&](CGenericThread& owner) {
        return owner.GetBreakpointDetails(name, details);
    });
}

bool CVORN::ThreadView::GetLastBreakpointError(const STPID& id, const std::string& name,
                                               std::string& text) const {
    return OnBreakpointOwner(
        id, false, [&](CGenericThread& owner) { return owner.GetLastBreakpointError(name, text); });
}

bool CVORN::ThreadView::UpdateBreakpoint(const STPID& id, const std::string& name,
                                         const CBreakpointRequest& settings, bool activate) const {
    return OnBreakpointOwner(id, false, [&](CGenericThread& owner) {
        try {
            return owner.UpdateBreakpoint(name, settings, activate);
        } catch (const BreakpointMemoryNotWriteable&) {
            return false;
        }
    });
}

// ---- All of the owner's breakpoints. ----

bool CVORN::ThreadView::ClearAllBreakpointsOnTarget(const STPID& id) const {
    return OnBreakpointOwner(id, false,
                             [](CGenericThread& owner) { return owner.ClearUserBreakpoints(); });
}

bool CVORN::ThreadView::EnableAllBreakpointsOnTarget(const STPID& id) const {
    return OnBreakpointOwner(id, false, [](CGenericThread& owner) {
        return owner.EnableAllBreakpoints(kUserBreakpoints, 0);
    });
}

bool CVORN::ThreadView::DisableAllBreakpointsOnTarget(const STPID& id) const {
    return OnBreakpointOwner(id, false, [](CGenericThread& owner) {
        return owner.DisableAllBreakpoints(kUserBreakpoints, 0);
    });
}

bool CVORN::ThreadView::ReinstallAllBreakpoints(const STPID& id) const {
    return OnBreakpointOwner(id, false, [](CGenericThread& owner) {
        return owner.ReinstallAllBreakpoints(kUserBreakpoints, 0);
    });
}

bool CVORN::ThreadView::ResetAllBreakpoints(const STPID& id, std::int32_t origin) const {
    return OnBreakpointOwner(
        id, false, [origin](CGenericThread& owner) { return owner.ResetAllBreakpoints(origin); });
}

bool CVORN::ThreadView::ActivateAllBreakpointsOnTarget(const STPID& id, std::int32_t origin,
                                                       std::int32_t mechanism) const {
    return OnBreakpointOwner(id, false, [=](CGenericThread& owner) {
        return owner.ActivateAllBreakpoints(origin, mechanism);
    });
}

bool CVORN::ThreadView::SuppressAllBreakpointsOnTarget(const STPID& id, std::int32_t origin,
                                                       std::int32_t mechanism) const {
    return OnBreakpointOwner(id, false, [=](CGenericThread& owner) {
        return owner.SuppressAllBreakpoints(origin, mechanism);
    });
}

void CVORN::ThreadView::EnableMarkedBreakpoints(const STPID& id) const {
    OnBreakpointOwner(id, false, [](CGenericThread& owner) {
        if (owner.target() != nullptr && owner.target()->IsGdbServerTarget()) {
            owner.EnableMarkedBreakpoints();
        }
        return true;
    });
}

// ---- Support and lookups by address. ----

bool CVORN::ThreadView::CanSetBreakpoint(const STPID& id, std::uint32_t type,
                                         std::uint32_t implementation, std::uint32_t kind) const {
    return OnBreakpointOwner(id, false, [=](CGenericThread& owner) {
        constexpr std::uint32_t kGdbServerKind = 4;
        if (kind > kGdbServerKind) {
            return false;
        }
        const bool gdbServerThread = IsGdbServerSoftwareThread(owner);
        if (kind == kGdbServerKind) {
            return gdbServerThread;
        }
        if (kind <= 1 && type == 1 && implementation == 1 && !gdbServerThread) {
            const bool plain = owner.SupportsPlainCodeBreakpoints();
            if (kind == 1 || plain) {
                return plain;
            }
        }
        if ((kind == 2 || kind == 3) && gdbServerThread) {
            return false;
        }
        return owner.CanSetBreakpoint(type, implementation, kind);
    });
}

bool CVORN::ThreadView::GetBreakpointsAtAddress(const STPID& id, const TargetAddress& address,
                                                BreakpointIdentifier& location, bool& found,
                                                std::int32_t origin) const {
    return OnBreakpointOwner(id, false, [&](CGenericThread& owner) {
        return owner.FindBreakpointAt(address, location, found, origin, 1);
    });
}

bool CVORN::ThreadView::GetBreakpointAffectedData(const STPID& id, const TargetAddress& start,
                                                  const TargetAddress& end, bool onlyEnabled,
                                                  std::uint8_t* markers,
                                                  std::int32_t origin) const {
    return OnBreakpointOwner(id, false, [&](CGenericThread& owner) {
        owner.BreakpointAffectedData(start, end, onlyEnabled, markers, origin, 1);
        return true;
    });
}

std::vector<std::uint32_t> CVORN::ThreadView::GetBreakpointAffectedDataForAddresses(
    const STPID& id, const std::vector<TargetAddress>& addresses, std::int32_t typeFilter) const {
    using Records = std::vector<CGenericThread::GatheredBreakpointEntry>;
    return OnBreakpointOwner(id, std::vector<std::uint32_t>(), [&](CGenericThread& owner) {
        Records records;
        for (const TargetAddress& address : addresses) {
            const Records at = owner.BreakpointsAt(address, typeFilter, kUserBreakpoints, 0);
            records.insert(records.end(), at.begin(), at.end());
        }
        // The enabled ones to the front: the first disabled record from the front changes
        // places with the last enabled one from the back.
        auto front = records.begin();
        auto back = records.end();
        while (true) {
            while (front != back && front->breakpoint->IsEnabled()) {
                ++front;
            }
            while (front != back && !(back - 1)->breakpoint->IsEnabled()) {
                --back;
            }
            if (front == back) {
                break;
            }
            --back;
            std::iter_swap(front, back);
            ++front;
        }
        std::vector<std::uint32_t> numbers;
        for (const auto& record : records) {
            numbers.push_back(static_cast<std::uint32_t>(record.location.number));
        }
        return numbers;
    });
}

// ---- Stops. ----

std::pair<std::uint32_t, std::int32_t>
CVORN::ThreadView::GetTriggeredTrigger(const STPID& id) const {
    return OnLockedThread(id, [](CGenericThread& thread) { return thread.GetTriggerHit(); });
}

std::uint32_t CVORN::ThreadView::GetTriggeredBreakpointID(const STPID& id,
                                                          std::uint32_t& stopCount) const {
    stopCount = 0;
    return OnLockedThread(id, [&](CGenericThread& thread) -> std::uint32_t {
        CGenericTarget* target = thread.target();
        BreakpointIdentifier location;
        std::uint32_t count = 0;
        if (target == nullptr || !target->GetTriggeredBreakpoint(thread.id(), location, count)) {
            return 0;
        }
        stopCount = count;
        return static_cast<std::uint32_t>(location.number);
    });
}

bool CVORN::ThreadView::SetTargetStopState(const STPID& id, std::int32_t kind,
                                           const TargetAddress& address, const std::string& text,
                                           bool deferred) const {
    VornLockHolder lock = facade_->LockRegistry();
    const STPID owner = id.kind == 0 ? id : GetBreakpointContext(id);
    CGenericTarget* target = facade_->FindTarget(owner.corePart);
    return target != nullptr &&
           run_requests::SetStopState(*target, owner, kind, address, text, deferred);
}

void CVORN::ThreadView::ApplyMipsTrigger(const STPID& id, MipsTrigger& trigger) const {
    OnThread(id, [&](CGenericThread&) { mips_triggers::apply_mips_trigger(trigger); });
}

void CVORN::ThreadView::EnableMipsTrigger(const STPID& id, MipsTrigger& trigger,
                                          bool enable) const {
    OnThread(id, [&](CGenericThread&) {
        trigger.setEnable(enable);
        mips_triggers::apply_mips_trigger(trigger);
    });
}

STPID CVORN::ThreadView::GetTriggeredBreakpoint(const STPID& id) const {
    if (OwnsBreakpoints(id)) {
        return id;
    }
    VornLockHolder lock = facade_->LockRegistry();
    STPID hardware = id;
    hardware.softwareThread = 0;
    if (facade_->FindThread(hardware) == nullptr) {
        // Nothing to ask: the identifier names no thread of a registered core.
        return GetBreakpointContext(id);
    }
    const STPID runsOn = MapOSThread(hardware, id);
    if (runsOn == id) {
        return GetBreakpointContext(id);
    }
    STPID answer = runsOn;
    answer.softwareThread = 0;
    return answer;
}

bool CVORN::ThreadView::GetStopReason(const STPID& id, std::uint32_t& reason) const {
    reason = 0;
    VornLockHolder lock = facade_->LockRegistry();
    return OnThread(GetTriggeredBreakpoint(id), false, [&reason](CGenericThread& thread) {
        reason = thread.stopReason();
        return true;
    });
}

bool CVORN::ThreadView::GetStopDetails(const STPID& id, std::uint32_t& reason,
                                       std::uint32_t& detail) const {
    reason = 0;
    detail = 0;
    VornLockHolder lock = facade_->LockRegistry();
    const STPID source = IsCurrentThread(id) ? GetTriggeredBreakpoint(id) : id;
    return OnThread(source, false, [&](CGenericThread& thread) {
        reason = thread.stopReason();
        detail = thread.stopDetail();
        return true;
    });
}

// ---- Hardware triggers and breakpoint choices. ----

bool CVORN::ThreadView::GetBreakpointValueLimits(const STPID& id, std::uint32_t kind,
                                                 std::uint32_t& width, std::uint64_t& maximum,
                                                 std::uint64_t& mask, bool& supported) const {
    width = 0;
    maximum = 0;
    mask = 0;
    supported = false;
    return OnBreakpointOwner(id, false, [&](CGenericThread& owner) {
        return owner.GetBreakpointValueLimits(kind, width, maximum, mask, supported);
    });
}

std::vector<std::string> CVORN::ThreadView::GetBreakpointChoices(const STPID& id,
                                                                 std::uint32_t kind,
                                                                 std::uint32_t type,
                                                                 std::uint32_t index) const {
    return OnLockedThread(
        id, [=](CGenericThread& thread) { return thread.GetBreakpointChoices(kind, type, index); });
}

std::vector<std::string> CVORN::ThreadView::GetBreakpointChoicesForType(const STPID& id,
                                                                        std::uint32_t kind) const {
    return OnLockedThread(
        id, [kind](CGenericThread& thread) { return thread.GetBreakpointChoicesForType(kind); });
}

std::shared_ptr<MipsTrigger> CVORN::ThreadView::GetMipsTrigger(const STPID& id, std::uint32_t kind,
                                                               std::uint32_t index) const {
    return OnLockedThread(
        id, [=](CGenericThread& thread) { return thread.GetMipsTrigger(kind, index); });
}

CGenericThread::BreakpointChoices
CVORN::ThreadView::GetTupleChoices(const STPID& id, const std::string& name) const {
    return OnLockedThread(id, [&](CGenericThread& thread) { return thread.GetTupleChoices(name); });
}

CGenericThread::BreakpointChoices
CVORN::ThreadView::GetPrimedChoices(const STPID& id, const std::string& name) const {
    return OnLockedThread(id,
                          [&](CGenericThread& thread) { return thread.GetPrimedChoices(name); });
}

CGenericThread::BreakpointChoices
CVORN::ThreadView::GetQualifiedChoices(const STPID& id, const std::string& name) const {
    return OnLockedThread(id,
                          [&](CGenericThread& thread) { return thread.GetQualifiedChoices(name); });
}

std::int32_t CVORN::ThreadView::GetComplexChoices(const STPID& id, std::uint32_t kind) const {
    return OnLockedThread(
        id, [kind](CGenericThread& thread) { return thread.GetComplexChoices(kind); });
}

std::uint32_t CVORN::ThreadView::GetComplexChoiceLimit(const STPID& id, std::uint32_t kind) const {
    return OnLockedThread(id,
                          [kind](CGenericThread& thread) { return thread.GetTriggeredMask(kind); });
}

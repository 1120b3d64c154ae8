// The operations of a thread over the breakpoints that concern it: the break instruction to
// plant, the bulk operations, clearing, lookups by address, choices and notification.

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/breakpoints/breakpoint_soft.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "foundation/log/logger.h"

#include <algorithm>

namespace {

// Whether the OS gives the break instruction instead of the model: a Linux hardware thread
// never does.
bool OSGivesBreakInstruction(const COSInfo& info, const STPID& id) {
    if (info.breakInstructionSize == 0) {
        return false;
    }
    return info.osKind != COSInfo::kLinux || id.NamesThread();
}

std::vector<std::uint8_t> OSBreakInstruction(const COSInfo& info) {
    const std::size_t size =
        std::min<std::size_t>(info.breakInstructionSize, info.breakInstruction.size());
    return std::vector<std::uint8_t>(info.breakInstruction.begin(),
                                     info.breakInstruction.begin() +
                                         static_cast<std::ptrdiff_t>(size));
}

// The mask of address bits a watch of the access size ignores.
std::uint64_t AccessMask(std::uint32_t size) {
    switch (size) {
    case 1:
    case 2:
    case 4:
    case 8:
        return ~std::uint64_t(size - 1);
    default:
        return ~std::uint64_t(0);
    }
}

// The origin and creation kind of the dynamic loader's breakpoint.
constexpr std::int32_t kLoaderOrigin = 3;
constexpr std::int32_t kLoaderKind = 4;

} // namespace

// ---- Break instruction. ----

std::int32_t CGenericThread::BreakpointInstructionSize(const TargetAddress& address) {
    if (OSGivesBreakInstruction(osInfo(), id_)) {
        return osInfo().breakInstructionSize;
    }
    return GetBreakpointInstructionSize(address);
}

std::vector<std::uint8_t> CGenericThread::BreakpointInstruction(const TargetAddress& address,
                                                                std::uint32_t instructionSet) {
    if (OSGivesBreakInstruction(osInfo(), id_)) {
        return OSBreakInstruction(osInfo());
    }
    return GetBreakpointInstruction(address, instructionSet);
}

bool CGenericThread::IsBreakpointInstruction(const TargetAddress& address,
                                             const std::vector<std::uint8_t>& bytes) {
    if (OSGivesBreakInstruction(osInfo(), id_)) {
        return static_cast<std::int32_t>(bytes.size()) == BreakpointInstructionSize(address) &&
               bytes == OSBreakInstruction(osInfo());
    }
    return IsBreakpointInstructionAt(address, bytes);
}

bool CGenericThread::IsBreakpointAt(const TargetAddress& address,
                                    const std::vector<std::uint8_t>& bytes) {
    return IsBreakpointInstruction(address, bytes) || IsBreakpointHitAt(address);
}

BreakOpcode CGenericThread::SoftwareBreakOpcode(const TargetAddress& address,
                                                std::uint32_t instructionSet) {
    pendingBreakToken_.reset();
    BreakOpcode opcode;
    opcode.bytes = BreakpointInstruction(address, instructionSet);
    // The planted breakpoint holds the code until it goes.
    opcode.token = std::move(pendingBreakToken_);
    pendingBreakToken_.reset();
    return opcode;
}

// ---- Bulk operations. ----

bool CGenericThread::RunBulkOperation(const BreakpointOperationCallback& callback,
                                      std::int32_t origin, std::int32_t mechanism) {
    std::string error;
    const bool ok = ApplyToBreakpoints(callback, origin, mechanism, error);
    if (!error.empty() && target_ != nullptr) {
        target_->GetLogger().log(zel::log_level::warning, std::string(), error);
    }
    return ok && error.empty();
}

bool CGenericThread::ReinstallAllBreakpoints(std::int32_t origin, std::int32_t mechanism) {
    const bool ok = RunBulkOperation(
        [](CGenericBreakpoint* b, std::int32_t, std::int32_t) {
            b->Reinstall();
            return true;
        },
        origin, mechanism);
    return EnableMarkedBreakpoints() && ok;
}

bool CGenericThread::SuppressAllBreakpoints(std::int32_t origin, std::int32_t mechanism) {
    const bool ok = RunBulkOperation(
        [this](CGenericBreakpoint* b, std::int32_t, std::int32_t) { return b->Suppress(*this); },
        origin, mechanism);
    SuspendHardwareBreakpoints();
    return ok;
}

bool CGenericThread::ActivateAllBreakpoints(std::int32_t origin, std::int32_t mechanism) {
    const bool ok = RunBulkOperation(
        [this](CGenericBreakpoint* b, std::int32_t, std::int32_t) {
            try {
                return b->Activate(*this);
            } catch (const BreakpointMemoryNotWriteable&) {
                return false;
            }
        },
        origin, mechanism);
    ResumeHardwareBreakpoints();
    return ok;
}

bool CGenericThread::EnableAllBreakpoints(std::int32_t origin, std::int32_t mechanism) {
    return RunBulkOperation(
        [this](CGenericBreakpoint* b, std::int32_t, std::int32_t) { return b->Enable(*this); },
        origin, mechanism);
}

bool CGenericThread::DisableAllBreakpoints(std::int32_t origin, std::int32_t mechanism) {
    return RunBulkOperation(
        [this](CGenericBreakpoint* b, std::int32_t, std::int32_t) { return b->Disable(*this); },
        origin, mechanism);
}

bool CGenericThread::RefreshAllBreakpoints(std::int32_t origin, std::int32_t mechanism) {
    return RunBulkOperation(
        [this](CGenericBreakpoint* b, std::int32_t, std::int32_t) {
            b->Refresh(*this);
            return true;
        },
        origin, mechanism);
}

bool CGenericThread::ResetAllBreakpoints(std::int32_t origin, std::int32_t mechanism) {
    return RunBulkOperation(
        [this](CGenericBreakpoint* b, std::int32_t, std::int32_t) {
            if (b->IsThreadSpecific() && b->GetBoundThreadId() != id_) {
                return true;
            }
            return b->Reset(*this);
        },
        origin, mechanism);
}

bool CGenericThread::EnableMarkedBreakpoints(std::int32_t origin, std::int32_t mechanism) {
    return RunBulkOperation(
        [this](CGenericBreakpoint* b, std::int32_t, std::int32_t) {
            return !b->IsMarkedForEnabling() || b->Enable(*this);
        },
        origin, mechanism);
}

bool CGenericThread::ClearAllBreakpoints(std::int32_t origin) {
    return ClearMatchingBreakpoints(origin, nullptr);
}

bool CGenericThread::ClearUserBreakpoints() {
    return ClearMatchingBreakpoints(breakpoint_origins::kUser, [](CGenericBreakpoint* breakpoint,
                                                                  std::uint32_t, CGenericThread*) {
        return breakpoint->GetDetails(true).IsSharedLibraryNotifier();
    });
}

bool CGenericThread::ClearMatchingBreakpoints(std::int32_t origin,
                                              const BreakpointPredicate& keep) {
    const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager();
    if (!manager) {
        return true;
    }
    CGenericThread& owner = GetBreakpointThread();
    if (manager->RemoveMatching(&owner, origin, 0, keep) && (origin == 0 || origin == 1)) {
        NotifyThreads(manager->ThreadsSharing(&owner, false, true), true);
    }
    return true;
}

bool CGenericThread::ClearBreakpoint(const std::string& name) {
    const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager();
    if (!manager) {
        return false;
    }
    CGenericThread& owner = GetBreakpointThread();
    const GatheredBreakpoint found = manager->FindByName(&owner, name, false);
    if (found.breakpoint == nullptr) {
        return false;
    }
    const CBreakpointRequest request = found.breakpoint->GetDetails(false);
    const std::vector<CGenericThread*> threads =
        manager->ThreadsSharing(&owner, false, request.all_threads);
    if (!manager->Remove(&owner, found.id)) {
        return false;
    }
    if (request.origin == breakpoint_origins::kUser) {
        NotifyThreads(threads, request.thread_group || request.all_threads);
    }
    return true;
}

void CGenericThread::NotifyThreads(const std::vector<CGenericThread*>& threads, bool multi) {
    if (target_ == nullptr) {
        return;
    }
    if (threads.size() > 1 && multi) {
        std::vector<STPID> ids{id_};
        for (CGenericThread* thread : threads) {
            ids.push_back(thread->id());
        }
        target_->NotifyBreakpointManager(ids, 0, BreakpointNotice());
        return;
    }
    target_->NotifyBreakpointManager({GetBreakpointThread().id()}, 0, BreakpointNotice());
}

// ---- Lookups by address. ----

std::vector<CGenericThread::GatheredBreakpointEntry>
CGenericThread::BreakpointsAt(const TargetAddress& address, std::int32_t typeFilter,
                              std::int32_t origin, std::int32_t mechanism) {
    std::vector<GatheredBreakpointEntry> found;
    // A breakpoint covers its address as the thread translates it (a Jov's code units become
    // bytes, a MIPS64 thread's 32-bit address is sign-extended): the address asked about, a PC
    // or a request's address, is translated alike.
    const TargetAddress at = TranslateAddress(ToTargetAddress(address, 0));
    for (const GatheredBreakpointEntry& entry :
         GatherThreadBreakpoints(false, origin, mechanism, typeFilter)) {
        if (entry.breakpoint->CoversRange(*this, at, at, false, nullptr)) {
            found.push_back(entry);
        }
    }
    return found;
}

bool CGenericThread::FindBreakpointAt(const TargetAddress& address, BreakpointIdentifier& location,
                                      bool& found, std::int32_t origin, std::int32_t mechanism) {
    found = false;
    const std::vector<GatheredBreakpointEntry> at = BreakpointsAt(address, 0, origin, mechanism);
    for (const GatheredBreakpointEntry& entry : at) {
        if (entry.breakpoint->IsEnabled()) {
            location = entry.location;
            found = true;
            return true;
        }
    }
    if (at.empty()) {
        return false;
    }
    location = at.front().location;
    return true;
}

bool CGenericThread::BreakpointAffectedData(const TargetAddress& start, const TargetAddress& end,
                                            bool onlyEnabled, std::uint8_t* markers,
                                            std::int32_t origin, std::int32_t mechanism) {
    if (markers != nullptr && end.value >= start.value) {
        std::fill_n(markers, (end.value - start.value + 1) / 8 + 1, std::uint8_t(0));
    }
    bool any = false;
    for (const GatheredBreakpointEntry& entry : GatherThreadBreakpoints(false, origin, mechanism)) {
        any = entry.breakpoint->CoversRange(*this, start, end, onlyEnabled, markers) || any;
    }
    return any;
}

bool CGenericThread::BreakpointsMatching(const TargetAddress& address,
                                         BreakpointIdentifier& location, std::uint32_t& id,
                                         const CBreakpointRequest& options,
                                         std::int32_t matchKind) {
    for (const GatheredBreakpointEntry& entry : BreakpointsAt(address, 0, 0, 0)) {
        const CBreakpointRequest details = entry.breakpoint->GetDetails(false);
        const bool sameOwner = entry.breakpoint->GetBoundThreadId() == options.qualifier_owner ||
                               options.qualifier_owner.IsEmpty();
        bool matches = false;
        switch (matchKind) {
        case 1:
            matches = details.type == options.type;
            break;
        case 2:
            matches = sameOwner && details.type == options.type;
            break;
        case 3: {
            const std::uint64_t mask = AccessMask(options.access_size);
            matches = sameOwner &&
                      (details.type == options.type || options.type == 3 || details.type == 3) &&
                      (details.address.value & mask) == (options.address.value & mask);
            break;
        }
        default:
            break;
        }
        if (matches) {
            location = entry.location;
            id = static_cast<std::uint32_t>(entry.location.number);
            return true;
        }
    }
    return false;
}

std::vector<BreakpointListEntry> CGenericThread::BreakpointsRaw(std::int32_t typeFilter,
                                                                std::int32_t origin,
                                                                std::int32_t mechanism) {
    std::vector<BreakpointListEntry> raw;
    for (const GatheredBreakpointEntry& entry :
         GetBreakpointThread().GatherThreadBreakpoints(false, origin, mechanism, typeFilter)) {
        raw.emplace_back(entry.location.id, static_cast<std::uint32_t>(entry.location.number),
                         entry.breakpoint->GetDetails(true));
    }
    return raw;
}

bool CGenericThread::CreateDynamicLoaderBreakpoint(const TargetAddress& address) {
    if (!BreakpointsAt(address, 0, breakpoint_origins::kUser, 0).empty() ||
        !BreakpointsAt(address, 0, breakpoint_origins::kNeverHalts, 0).empty()) {
        return false;
    }
    const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager();
    if (!manager) {
        return false;
    }
    CBreakpointRequest request(breakpoint_types::kCode, false);
    request.address = address;
    request.location_expression = address.ToString();
    request.origin = kLoaderOrigin;
    request.creation_kind = kLoaderKind;
    request.mechanism = osInfo().osKind == COSInfo::kLinux && HasStub(osInfo()) ? 1 : 0;
    std::shared_ptr<CBreakpoint> made;
    if (!CreateBreakpoint(made, request) || !made) {
        try {
            made = std::make_shared<CBreakpointSoft>(*this, request,
                                                     SoftwareBreakOpcode(address, 0), true, true);
        } catch (const BreakpointMemoryNotWriteable&) {
            return false;
        }
    }
    manager->Add(&GetBreakpointThread(), made, 0);
    NotifyThreads({}, false);
    return made->IsActive();
}

// ---- Choices. ----

CGenericThread::BreakpointChoices
CGenericThread::ChoicesOf(const std::string& name,
                          std::vector<int> (CGenericBreakpoint::*choices)()) {
    BreakpointChoices result;
    const std::shared_ptr<BreakpointManager> manager = ActiveBreakpointManager();
    if (!manager) {
        return result;
    }
    const GatheredBreakpoint found = manager->FindByName(this, name, false);
    if (found.breakpoint == nullptr) {
        return result;
    }
    result.first = (found.breakpoint->*choices)();
    for (const auto& entry : manager->BreakpointsOf(this)) {
        const std::pair<int, int> complex = entry.second->GetComplexInfo();
        if (std::find(result.first.begin(), result.first.end(), complex.second) !=
            result.first.end()) {
            result.second.push_back(entry.first);
        }
    }
    return result;
}

CGenericThread::BreakpointChoices CGenericThread::GetTupleChoices(const std::string& name) {
    return ChoicesOf(name, &CGenericBreakpoint::GetAvailableTupleIds);
}

CGenericThread::BreakpointChoices CGenericThread::GetPrimedChoices(const std::string& name) {
    return ChoicesOf(name, &CGenericBreakpoint::GetAvailablePrimedIds);
}

CGenericThread::BreakpointChoices CGenericThread::GetQualifiedChoices(const std::string& name) {
    return ChoicesOf(name, &CGenericBreakpoint::GetAvailableQualifiedIds);
}

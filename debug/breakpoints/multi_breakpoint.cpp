#include "debug/breakpoints/multi_breakpoint.h"

#include "debug/breakpoints/breakpoint_manager.h"
#include "debug/threads/generic_thread.h"
#include "library/message_catalogue.h"

namespace {

const char* const kEnableDisableFailed = "Failed to enable/disable breakpoint.";

} // namespace

CMultiBreakpoint::CMultiBreakpoint(CGenericThread& thread, const CBreakpointRequest& request,
                                   bool activate)
    : CBreakpoint(&thread) {
    ApplyRequest(thread, request);
    if (!CreateParts(thread, activate)) {
        throw CMultiBreakError(GetLastError());
    }
    TakeEnabledStateFromParts();
    if (activate) {
        Activate(thread);
    }
}

CMultiBreakpoint::CMultiBreakpoint(CGenericThread& thread, const CBreakpointRequest&, CloneTag)
    : CBreakpoint(&thread) {}

CMultiBreakpoint::~CMultiBreakpoint() {
    ReleaseParts(nullptr);
}

std::unique_ptr<CGenericBreakpoint> CMultiBreakpoint::CreatePart(CGenericThread& thread,
                                                                 const CBreakpointRequest& request,
                                                                 bool severalParts, bool activate) {
    std::string error;
    std::unique_ptr<CGenericBreakpoint> part;
    std::shared_ptr<BreakpointManager> manager = thread.ActiveBreakpointManager();
    if (manager) {
        part = manager->CreatePart(thread, request, severalParts, activate, *this, error);
    } else {
        BreakpointManager local;
        part = local.CreatePart(thread, request, severalParts, activate, *this, error);
    }
    if (!part && !error.empty()) {
        SetLastError(error);
    }
    return part;
}

bool CMultiBreakpoint::CreateParts(CGenericThread& thread, bool activate) {
    const CBreakpointRequest& request = GetRequestRef();
    if (request.invalid || !request.is_source) {
        std::unique_ptr<CGenericBreakpoint> part = CreatePart(thread, request, false, activate);
        if (!part) {
            return false;
        }
        parts_.push_back(std::move(part));
        return true;
    }
    // A source line's addresses come from the program files; without a lookup of lines there is
    // no address to place a part at.
    return false;
}

void CMultiBreakpoint::ReleaseParts(CGenericThread* thread) {
    while (!parts_.empty()) {
        std::unique_ptr<CGenericBreakpoint> part = std::move(parts_.back());
        parts_.pop_back();
        if (thread != nullptr) {
            part->Suppress(*thread);
        }
    }
}

void CMultiBreakpoint::TakeEnabledStateFromParts() {
    bool enabled = true;
    bool invalid = false;
    for (const auto& part : parts_) {
        const CBreakpointRequest request = part->GetRequest(false);
        enabled = enabled && request.enabled;
        invalid = invalid || request.invalid;
    }
    SetEnabled(enabled);
    SetInvalid(invalid);
}

CBreakpointRequest CMultiBreakpoint::GetRequest(bool withHardwareHits) {
    CBreakpointRequest copy = CBreakpoint::GetRequest(withHardwareHits);
    if (parts_.size() == 1) {
        const std::pair<int, int> complex = GetComplexInfo();
        copy.complex_kind = complex.first;
        copy.create_idx = complex.second;
        if (copy.mechanism == 0 && copy.creation_kind == 0) {
            const CBreakpointRequest part = parts_.front()->GetRequest(false);
            copy.mechanism = part.mechanism;
            copy.creation_kind = part.creation_kind;
        }
    }
    return copy;
}

bool CMultiBreakpoint::OnEncountered(CGenericThread& thread) {
    return parts_.size() == 1 ? parts_.front()->OnEncountered(thread)
                              : CBreakpoint::OnEncountered(thread);
}

bool CMultiBreakpoint::WasHit(CGenericThread& thread, int stopCause) {
    for (const auto& part : parts_) {
        if (part->WasHit(thread, stopCause)) {
            return true;
        }
    }
    return false;
}

bool CMultiBreakpoint::Configure(CGenericThread& thread, const CBreakpointRequest& request,
                                 bool activate) {
    ReleaseParts(&thread);
    ApplyRequest(thread, request);
    const bool made = CreateParts(thread, activate && IsEnabled());
    TakeEnabledStateFromParts();
    bool result = made;
    if (!made || !activate || !IsEnabled()) {
        Suppress(thread);
    } else if (!IsActive()) {
        result = Activate(thread);
    }
    const bool wanted = request.enabled && !request.invalid;
    if (result && wanted == IsEnabled()) {
        return true;
    }
    SetLastError(kEnableDisableFailed);
    SetInvalid(true);
    return false;
}

bool CMultiBreakpoint::Activate(CGenericThread& thread) {
    if (!IsEnabled()) {
        SetActive(true);
        return true;
    }
    bool result = true;
    for (const auto& part : parts_) {
        result = part->Activate(thread) && result;
    }
    if (!result) {
        Suppress(thread);
        SetInvalid(true);
    }
    SetActive(result);
    return result;
}

bool CMultiBreakpoint::Suppress(CGenericThread& thread) {
    bool result = true;
    for (const auto& part : parts_) {
        result = part->Suppress(thread) && result;
    }
    if (!result) {
        SetInvalid(true);
        if (CBreakpoint::GetLastError().empty()) {
            SetLastError((MessageFormat(Messages[msg::kSuppressBreakpointFailed]) %
                          GetRequestRef().location_expression)
                             .str());
        }
    }
    SetActive(false);
    return result;
}

bool CMultiBreakpoint::Release(CGenericThread& thread) {
    bool result = true;
    for (const auto& part : parts_) {
        result = part->Release(thread) && result;
    }
    SetActive(false);
    return result;
}

std::string CMultiBreakpoint::GetLastError() {
    for (const auto& part : parts_) {
        std::string text = part->GetLastError();
        if (!text.empty()) {
            return text;
        }
    }
    return CBreakpoint::GetLastError();
}

CGenericBreakpoint* CMultiBreakpoint::Clone(CGenericThread& thread, bool activate,
                                            bool independent) {
    auto* clone = new CMultiBreakpoint(thread, GetRequestRef(), CloneTag());
    CopyStateTo(*clone);
    for (const auto& part : parts_) {
        CGenericBreakpoint* copy = part->Clone(thread, activate, independent);
        if (copy != nullptr) {
            clone->parts_.emplace_back(copy);
        }
    }
    if (activate) {
        try {
            clone->SetActive(false);
            clone->Activate(thread);
        } catch (const BreakpointMemoryNotWriteable&) {
            // The clone stays inactive.
        }
    }
    return clone;
}

bool CMultiBreakpoint::GetAffectedData(CGenericThread& thread, TargetAddress from, TargetAddress to,
                                       bool onlyEnabled, std::uint8_t* bitmap) {
    if (parts_.empty()) {
        return CBreakpoint::GetAffectedData(thread, from, to, onlyEnabled, bitmap);
    }
    bool any = false;
    for (const auto& part : parts_) {
        if (part->GetAffectedData(thread, from, to, onlyEnabled, bitmap)) {
            any = true;
            if (bitmap == nullptr) {
                return true;
            }
        }
    }
    return any;
}

bool CMultiBreakpoint::Rebalance(CGenericThread&) {
    // Re-choosing the mechanism of a part is the creation strategy's; no part is replaced.
    return false;
}

int CMultiBreakpoint::GetHitCount(bool withHardwareHits) {
    return parts_.size() == 1 ? parts_.front()->GetHitCount(withHardwareHits)
                              : GetRequestRef().count;
}

bool CMultiBreakpoint::Matches(int origin, int mechanism, int typeFilter) {
    for (const auto& part : parts_) {
        if (part->Matches(origin, mechanism, typeFilter)) {
            return true;
        }
    }
    return CBreakpoint::Matches(origin, mechanism, typeFilter);
}

void CMultiBreakpoint::PatchReadData(CGenericThread& thread, TargetAddress start,
                                     std::uint8_t* data, std::uint64_t length,
                                     const MemoryAccessDescriptor& access) {
    for (const auto& part : parts_) {
        part->PatchReadData(thread, start, data, length, access);
    }
}

void CMultiBreakpoint::PatchWriteData(CGenericThread& thread, TargetAddress start,
                                      std::uint8_t* data, std::uint64_t length,
                                      const MemoryAccessDescriptor& access) {
    for (const auto& part : parts_) {
        part->PatchWriteData(thread, start, data, length, access);
    }
}

void CMultiBreakpoint::CaptureWrittenData(CGenericThread& thread, TargetAddress start,
                                          const std::uint8_t* data, std::uint64_t length,
                                          const MemoryAccessDescriptor& access) {
    for (const auto& part : parts_) {
        part->CaptureWrittenData(thread, start, data, length, access);
    }
}

bool CMultiBreakpoint::HasSameOriginal(CGenericThread& thread, TargetAddress address,
                                       const BreakOpcode& opcode) {
    bool any = false;
    for (const auto& part : parts_) {
        any = part->HasSameOriginal(thread, address, opcode) || any;
    }
    return any;
}

bool CMultiBreakpoint::ShareOriginalWith(CGenericThread& thread, TargetAddress address,
                                         const BreakOpcode& opcode, SharedOriginal& out) {
    for (const auto& part : parts_) {
        if (part->HasSameOriginal(thread, address, opcode)) {
            return part->ShareOriginalWith(thread, address, opcode, out);
        }
    }
    return false;
}

bool CMultiBreakpoint::IsOriginalShared() {
    for (const auto& part : parts_) {
        if (part->IsOriginalShared()) {
            return true;
        }
    }
    return false;
}

bool CMultiBreakpoint::AdoptOriginalOf(CGenericThread& thread, CGenericBreakpoint& other,
                                       const BreakOpcode& opcode) {
    for (const auto& part : parts_) {
        if (part->AdoptOriginalOf(thread, other, opcode)) {
            return true;
        }
    }
    return false;
}

void CMultiBreakpoint::SetOwner(CGenericThread* owner) {
    CBreakpoint::SetOwner(owner);
    for (const auto& part : parts_) {
        part->SetOwner(owner);
    }
}

void CMultiBreakpoint::ForgetActive() {
    for (const auto& part : parts_) {
        part->ForgetActive();
    }
}

std::vector<int> CMultiBreakpoint::GetAvailableTupleIds() {
    return parts_.size() == 1 ? parts_.front()->GetAvailableTupleIds() : std::vector<int>();
}

std::vector<int> CMultiBreakpoint::GetAvailableQualifiedIds() {
    return parts_.size() == 1 ? parts_.front()->GetAvailableQualifiedIds() : std::vector<int>();
}

std::vector<int> CMultiBreakpoint::GetAvailablePrimedIds() {
    return parts_.size() == 1 ? parts_.front()->GetAvailablePrimedIds() : std::vector<int>();
}

std::pair<int, int> CMultiBreakpoint::GetComplexInfo() {
    return parts_.size() == 1 ? parts_.front()->GetComplexInfo() : std::pair<int, int>(0, -1);
}

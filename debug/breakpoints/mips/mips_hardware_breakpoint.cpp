#include "debug/breakpoints/mips/mips_hardware_breakpoint.h"

#include "debug/threads/mips/mips_thread.h"

#include <algorithm>
#include <stdexcept>

namespace {

// The stop cause of a hardware break.
constexpr int kHardwareBreakStop = 11;
// Conditions that count hits.
constexpr std::int32_t kFirstCountingCondition = 2;
constexpr std::int32_t kLastCountingCondition = 7;

// Pairs (kind, index) as the one number a script sees of each: kind << 4 | index.
std::vector<int> ChoiceIds(const std::vector<mips_thread::comparator_pair>& pairs) {
    std::vector<int> ids;
    ids.reserve(pairs.size());
    for (const auto& pair : pairs) {
        ids.push_back((pair.first << 4) | pair.second);
    }
    return ids;
}

} // namespace

const char* const BreakpointMips::kNoComparator =
    "Insufficient hardware resources available to create breakpoint.";

BreakpointMips::BreakpointMips(CGenericThread& thread, mips_thread::mipshwbreak* unit,
                               const CBreakpointRequest& request)
    : CBreakpoint(&thread), unit_(unit) {
    if (!Configure(thread, request, true)) {
        if (GetLastError().empty()) {
            SetLastError(unit_->last_error);
        }
        const std::string message = GetLastError();
        // The breakpoint is not made: nothing of it stays on the target.
        SuppressIfActive();
        throw MipsBreakpointError(message);
    }
}

BreakpointMips::~BreakpointMips() {
    SuppressIfActive();
}

bool BreakpointMips::Configure(CGenericThread& thread, const CBreakpointRequest& request,
                               bool activate) {
    if (!Suppress(thread)) {
        return false;
    }
    ApplyRequest(thread, request);
    if (activate && IsEnabled() && !IsActive()) {
        return Activate(thread);
    }
    return true;
}

bool BreakpointMips::WasHit(CGenericThread&, int stopCause) {
    if (!IsActive() || stopCause != kHardwareBreakStop || index_ < 0) {
        return false;
    }
    if (!unit_->IsTriggered(index_)) {
        return false;
    }
    if (HasHardwareCounter()) {
        // The counter expired: the hardware saw as many hits as it was programmed with.
        const std::uint64_t limit = unit_->GetPassCountLimit(index_);
        AddHits(static_cast<int>(std::min(Remaining(), limit)));
        unit_->SetPassCount(index_, static_cast<std::int32_t>(std::min<std::uint64_t>(
                                        limit, static_cast<std::uint64_t>(INT32_MAX))));
    }
    return true;
}

std::vector<int> BreakpointMips::GetAvailableTupleIds() {
    return index_ < 0 ? std::vector<int>() : ChoiceIds(unit_->GetTupleChoices(index_));
}

std::vector<int> BreakpointMips::GetAvailableQualifiedIds() {
    return index_ < 0 ? std::vector<int>() : ChoiceIds(unit_->GetQualifiedChoices(index_));
}

std::vector<int> BreakpointMips::GetAvailablePrimedIds() {
    return index_ < 0 ? std::vector<int>() : ChoiceIds(unit_->GetPrimedChoices(index_));
}

std::pair<int, int> BreakpointMips::GetComplexInfo() {
    return {unit_->GetUnitType(), index_};
}

bool BreakpointMips::InstallOnTarget(CGenericThread& thread) {
    ThreadConnection connection(thread, false);
    if (dynamic_cast<CThreadMIPS*>(&thread) == nullptr || !connection.IsConnected()) {
        return false;
    }
    const CBreakpointRequest& request = GetRequestRef();
    try {
        if (index_ < 0) {
            const std::int32_t index = unit_->Allocate(request.create_idx, request.is_range);
            if (index < 0) {
                SetLastError(kNoComparator);
                return false;
            }
            index_ = index;
            const std::uint64_t limit = unit_->GetPassCountLimit(index_);
            unit_->SetPassCount(
                index_, static_cast<std::int32_t>(std::min<std::uint64_t>(
                            std::min(Remaining(), limit), static_cast<std::uint64_t>(INT32_MAX))));
            // A request the comparator cannot carry (a range it lacks, a value compare it
            // cannot express) would watch something else: the comparator goes back unarmed.
            if (!unit_->Program(request, index_)) {
                unit_->Release(index_);
                index_ = -1;
                SetLastError(kNoComparator);
                return false;
            }
        }
        return unit_->Arm(index_);
    } catch (const std::runtime_error& error) {
        if (index_ >= 0) {
            unit_->MarkFree(index_);
            index_ = -1;
        }
        SetLastError(error.what());
        return false;
    }
}

bool BreakpointMips::RemoveFromTarget(CGenericThread& thread, bool) {
    ThreadConnection connection(thread, false);
    if (!connection.IsConnected()) {
        return false;
    }
    if (index_ < 0) {
        return true;
    }
    // A counter programmed with 1 or less absorbs no hits: it need not be read.
    if (std::min(Remaining(), unit_->GetPassCountLimit(index_)) > 1) {
        AddHits(HardwareHits(unit_->GetPassCount(index_)));
    }
    const bool released = unit_->Release(index_);
    index_ = -1;
    return released;
}

bool BreakpointMips::HasHardwareCounter() {
    const CBreakpointRequest& request = GetRequestRef();
    return CanCountInHardware() && request.breakpoint_condition >= kFirstCountingCondition &&
           request.breakpoint_condition <= kLastCountingCondition && request.trigger != 0;
}

int BreakpointMips::ReadHardwareHits(CGenericThread& thread) {
    ThreadConnection connection(thread, false);
    if (!connection.IsConnected()) {
        return 0;
    }
    return HardwareHits(unit_->GetPassCount(index_));
}

bool BreakpointMips::CanCountInHardware() {
    return unit_->GetPassCountLimit(index_) > 1;
}

std::uint64_t BreakpointMips::Remaining() const {
    const CBreakpointRequest& request = GetRequestRef();
    const std::int64_t trigger = request.trigger < 0 ? 0 : request.trigger;
    const std::int64_t remaining =
        trigger - static_cast<std::int64_t>(static_cast<std::uint32_t>(request.count));
    return remaining < 0 ? 0 : static_cast<std::uint64_t>(remaining);
}

int BreakpointMips::HardwareHits(std::int64_t current) {
    const std::uint64_t programmed = std::min(Remaining(), unit_->GetPassCountLimit(index_));
    const std::int64_t hits = static_cast<std::int64_t>(programmed) - current;
    return hits < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(hits, INT32_MAX));
}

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

const char* const BreakpointMips::kAwaitingComparators =
    "The core's hardware breakpoints are not set up yet: the breakpoint is placed once they are.";

BreakpointMips::BreakpointMips(CGenericThread& thread, mips_thread::mipshwbreak* unit,
                               const CBreakpointRequest& request)
    : CBreakpoint(&thread), unit_(unit) {
    ConfigureOrThrow(thread, request);
}

BreakpointMips::BreakpointMips(CThreadMIPS& thread, std::int32_t unitType,
                               const CBreakpointRequest& request)
    : CBreakpoint(&thread), mipsThread_(&thread), unitType_(unitType) {
    ConfigureOrThrow(thread, request);
}

void BreakpointMips::ConfigureOrThrow(CGenericThread& thread, const CBreakpointRequest& request) {
    if (Configure(thread, request, true)) {
        return;
    }
    // Left marked for enabling: the re-install that follows the thread's set-up places it.
    if (GetLastError() == kAwaitingComparators) {
        return;
    }
    if (GetLastError().empty()) {
        SetLastError(Unit().last_error);
    }
    const std::string message = GetLastError();
    // The breakpoint is not made: nothing of it stays on the target.
    SuppressIfActive();
    throw MipsBreakpointError(message);
}

mips_thread::mipshwbreak& BreakpointMips::Unit() const {
    if (unit_ != nullptr) {
        return *unit_;
    }
    return unitType_ == mips_thread::kCodeUnit ? *mipsThread_->GetCodeBreakpointUnit()
                                               : *mipsThread_->GetDataBreakpointUnit();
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
    if (!Unit().IsTriggered(index_)) {
        return false;
    }
    if (HasHardwareCounter()) {
        // The counter expired: the hardware saw as many hits as it was programmed with.
        const std::uint64_t limit = Unit().GetPassCountLimit(index_);
        AddHits(static_cast<int>(std::min(Remaining(), limit)));
        Unit().SetPassCount(index_, static_cast<std::int32_t>(std::min<std::uint64_t>(
                                        limit, static_cast<std::uint64_t>(INT32_MAX))));
    }
    return true;
}

std::vector<int> BreakpointMips::GetAvailableTupleIds() {
    return index_ < 0 ? std::vector<int>() : ChoiceIds(Unit().GetTupleChoices(index_));
}

std::vector<int> BreakpointMips::GetAvailableQualifiedIds() {
    return index_ < 0 ? std::vector<int>() : ChoiceIds(Unit().GetQualifiedChoices(index_));
}

std::vector<int> BreakpointMips::GetAvailablePrimedIds() {
    return index_ < 0 ? std::vector<int>() : ChoiceIds(Unit().GetPrimedChoices(index_));
}

std::pair<int, int> BreakpointMips::GetComplexInfo() {
    return {Unit().GetUnitType(), index_};
}

bool BreakpointMips::InstallOnTarget(CGenericThread& thread) {
    ThreadConnection connection(thread, false);
    if (dynamic_cast<CThreadMIPS*>(&thread) == nullptr) {
        return false;
    }
    // A connection made here may have set the thread's units up; until they are, there is no
    // comparator to claim, only one to wait for.
    if (index_ < 0 && mipsThread_ != nullptr && mipsThread_->HardwareBreakpointsPending()) {
        SetLastError(kAwaitingComparators);
        return false;
    }
    if (!connection.IsConnected()) {
        return false;
    }
    const CBreakpointRequest& request = GetRequestRef();
    try {
        if (index_ < 0) {
            const std::int32_t index = Unit().Allocate(request.create_idx, request.is_range);
            if (index < 0) {
                SetLastError(kNoComparator);
                return false;
            }
            index_ = index;
            const std::uint64_t limit = Unit().GetPassCountLimit(index_);
            Unit().SetPassCount(
                index_, static_cast<std::int32_t>(std::min<std::uint64_t>(
                            std::min(Remaining(), limit), static_cast<std::uint64_t>(INT32_MAX))));
            // A request the comparator cannot carry (a range it lacks, a value compare it
            // cannot express) would watch something else: the comparator goes back unarmed.
            if (!Unit().Program(request, index_)) {
                Unit().Release(index_);
                index_ = -1;
                SetLastError(kNoComparator);
                return false;
            }
        }
        return Unit().Arm(index_);
    } catch (const std::runtime_error& error) {
        if (index_ >= 0) {
            Unit().MarkFree(index_);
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
    if (std::min(Remaining(), Unit().GetPassCountLimit(index_)) > 1) {
        AddHits(HardwareHits(Unit().GetPassCount(index_)));
    }
    const bool released = Unit().Release(index_);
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
    return HardwareHits(Unit().GetPassCount(index_));
}

bool BreakpointMips::CanCountInHardware() {
    return Unit().GetPassCountLimit(index_) > 1;
}

std::uint64_t BreakpointMips::Remaining() const {
    const CBreakpointRequest& request = GetRequestRef();
    const std::int64_t trigger = request.trigger < 0 ? 0 : request.trigger;
    const std::int64_t remaining =
        trigger - static_cast<std::int64_t>(static_cast<std::uint32_t>(request.count));
    return remaining < 0 ? 0 : static_cast<std::uint64_t>(remaining);
}

int BreakpointMips::HardwareHits(std::int64_t current) {
    const std::uint64_t programmed = std::min(Remaining(), Unit().GetPassCountLimit(index_));
    const std::int64_t hits = static_cast<std::int64_t>(programmed) - current;
    return hits < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(hits, INT32_MAX));
}

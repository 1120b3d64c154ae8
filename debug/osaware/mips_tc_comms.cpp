#include "debug/osaware/mips_tc_comms.h"

#include "debug/targets/target.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/targets/thread_stop_state.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/mips/mips_thread.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

constexpr APPNOTIFY kThreadAppeared = 15;
constexpr APPNOTIFY kThreadGone = 17;
constexpr std::uint32_t kRunningStatus = 9;
constexpr std::uint32_t kStoppedStatus = 6;
// The status of a core that holds no TCs to list.
constexpr std::uint32_t kNoContextsStatus = 3;
// The stop record a TC gets when the core's TCs stop or start together.
constexpr std::int32_t kTogetherKind = 7;
constexpr std::int32_t kTogetherStatus = 3;

} // namespace

MipsTcComms::MipsTcComms(const CommsPtr& comms, CGenericThread& core)
    : NoOSComms(comms, OSCommsKind::MipsTcComms), core_(&core) {}

bool MipsTcComms::GetStatusPC(const STPID& target, integer_variant& pc) {
    if (target.tc != 0 && !IsRunningTc(target)) {
        return false;
    }
    return NoOSComms::GetStatusPC(target, pc);
}

bool MipsTcComms::GetTargetStatus(const STPID& target, std::uint32_t& status,
                                  std::uint32_t& detail) {
    if (!NoOSComms::GetTargetStatus(target, status, detail)) {
        return false;
    }
    StatusWords words;
    if (NoOSComms::Inquiry(target, words) && NoOSComms::IsBreakpointStop(target, status, words)) {
        return true;
    }
    return UpdateThreadList(target, status);
}

bool MipsTcComms::UpdateThreadList(const STPID& target, std::uint32_t& status) {
    if (target.tc == 0) {
        if (core_->IsStopped()) {
            if (state_ != kStopped) {
                SetRunState(false);
            } else if (refreshNeeded_) {
                RefreshTCs(target, status);
            }
        }
        return true;
    }
    if (!IsRunningTc(target)) {
        status = state_ == kRunning ? kRunningStatus : kStoppedStatus;
    }
    return true;
}

bool MipsTcComms::Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
                      const std::vector<STPID>& others) {
    SetRunState(true);
    return NoOSComms::Run(target, status, mode, defer, others);
}

bool MipsTcComms::RemoveThread(const STPID& target, bool) {
    const auto found = std::find(tcs_.begin(), tcs_.end(), target);
    const bool removed = found != tcs_.end();
    if (removed) {
        tcs_.erase(found);
        if (tcs_.empty()) {
            state_ = kUnknown;
        }
    }
    if (CGenericTarget* owner = core_->target()) {
        owner->NotifyBreakpointManager({target}, kThreadGone, BreakpointNotice());
    }
    return removed;
}

bool MipsTcComms::GetActiveThread(const STPID&, STPID& active) {
    if (state_ != kStopped || tcs_.empty()) {
        return false;
    }
    active = tcs_.front();
    return true;
}

bool MipsTcComms::IsRunningTc(const STPID& id) {
    STPID running;
    return id.tc != 0 && GetActiveThread(id, running) && running == id;
}

void MipsTcComms::SetRunState(bool running) {
    const std::uint32_t next = running ? kRunning : kStopped;
    if (state_ == next) {
        return;
    }
    state_ = next;
    CGenericTarget* owner = core_->target();
    if (state_ == kStopped) {
        // Every MT core of the target lists its TCs again at its next status query.
        refreshNeeded_ = true;
        for (std::size_t i = 0; owner != nullptr && i < owner->GetThreadCount(); ++i) {
            CGenericThread* thread = owner->GetThread(i);
            if (thread->id().tc == 0 && thread->osInfo().osKind == COSInfo::kThreadContext) {
                if (auto* tcComms = dynamic_cast<MipsTcComms*>(thread->comms().get())) {
                    tcComms->MarkForRefresh();
                }
            }
        }
    }
    // The TCs stop and start with their core.
    for (const STPID& tc : tcs_) {
        CGenericThread* thread = owner != nullptr ? owner->FindThread(tc) : nullptr;
        if (thread == nullptr) {
            continue;
        }
        thread->SetStopCount(thread->stopReason(), thread->stopDetail());
        ThreadStopState record = thread->stopState();
        record.kind = kTogetherKind;
        record.status = kTogetherStatus;
        thread->SetStopState(record);
    }
}

void MipsTcComms::RefreshTCs(const STPID& core, std::uint32_t status) {
    if (core.tc != 0 || status == kRunningStatus) {
        return;
    }
    std::vector<STPID> fresh;
    if (status != kNoContextsStatus) {
        for (std::uint32_t index : dynamic_cast<CThreadMIPS&>(*core_).GetTCs()) {
            STPID tc = core;
            tc.tc = static_cast<std::uint8_t>(index + 1);
            fresh.push_back(tc);
        }
    }
    refreshNeeded_ = false;
    if (fresh.size() <= 1 && tcs_.size() <= 1) {
        // A core with a single TC shows no TC threads.
        std::vector<STPID> shown;
        shown.swap(tcs_);
        for (const STPID& tc : shown) {
            DropTcThread(tc);
        }
        return;
    }
    std::vector<STPID> freshSorted = fresh;
    std::vector<STPID> currentSorted = tcs_;
    std::sort(freshSorted.begin(), freshSorted.end());
    std::sort(currentSorted.begin(), currentSorted.end());
    std::vector<STPID> added;
    std::vector<STPID> removed;
    std::set_difference(freshSorted.begin(), freshSorted.end(), currentSorted.begin(),
                        currentSorted.end(), std::back_inserter(added));
    std::set_difference(currentSorted.begin(), currentSorted.end(), freshSorted.begin(),
                        freshSorted.end(), std::back_inserter(removed));
    if (fresh.size() > 1) {
        for (const STPID& tc : added) {
            CNotifyParmeter parameter;
            parameter.words = {1, 0, 0, core.softwareThread, 0};
            char name[16];
            std::snprintf(name, sizeof name, "TC%d", tc.tc - 1);
            parameter.text = name;
            parameter.word = 1;
            // The comms path carries the record's text to the target list.
            Notify(tc, kThreadAppeared, parameter);
        }
    }
    tcs_ = fresh;
    for (const STPID& tc : removed) {
        DropTcThread(tc);
    }
}

void MipsTcComms::DropTcThread(const STPID& tc) {
    if (CGenericTarget* owner = core_->target()) {
        owner->DropOSThread(tc, true);
    }
}

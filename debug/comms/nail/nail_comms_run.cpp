// Run control of the probe comms: the thread-status cache that inquiries, run requests and
// resets rely on, the deferred run and stop masks of each core, resets, and taking a target on
// and off the probe.

#include "debug/comms/nail/nail_comms.h"
#include "debug/comms/nail/nail_comms_access.h"
#include "foundation/text/strings.h"

#include <atomic>
#include <optional>
#include <stdexcept>

namespace {

// Halt stamps of every comms in the process, so that no two halts ever share one.
std::atomic<std::uint64_t> lastHaltStamp{0};

// The targets of a run or stop request for the flagged threads of a core: one selector per
// thread, as the probe client groups them into its own requests.
std::vector<Nail::TargetSelector> RequestTargets(const CNailComms::CoreInfo& core,
                                                 const std::vector<bool>& mask) {
    std::vector<Nail::TargetSelector> targets;
    for (std::uint32_t thread = 0; thread < mask.size(); ++thread) {
        if (!mask[thread]) {
            continue;
        }
        if (thread > nail_access::kLastRequestThread) {
            throw std::runtime_error(
                zel::format_text(nail_access::kThreadOutsideMask, static_cast<int>(thread),
                                 static_cast<int>(nail_access::kLastRequestThread)));
        }
        targets.emplace_back(core.socSelector, core.coreSelector,
                             static_cast<std::uint16_t>(thread), -1);
    }
    return targets;
}

void ClearMask(std::vector<bool>& mask) {
    mask.assign(mask.size(), false);
}

template <typename Act>
void EachThreadOf(CNailComms::ProbeInfo& probe, const Act& act) {
    for (const boost::shared_ptr<CNailComms::SoCInfo>& soc : probe.socs) {
        for (const boost::shared_ptr<CNailComms::CoreInfo>& core : soc->cores) {
            for (CNailComms::ThreadRecord& thread : core->threads) {
                act(thread);
            }
        }
    }
}

} // namespace

void CNailComms::CheckThreadFitsMask(const STPID&, const ThreadRecord& thread) {
    if (thread.index > nail_access::kLastRequestThread) {
        throw std::runtime_error(
            zel::format_text(nail_access::kThreadOutsideMask, static_cast<int>(thread.index),
                             static_cast<int>(nail_access::kLastRequestThread)));
    }
}

void CNailComms::CheckSessionTarget(const STPID& target) {
    if (target != currentTarget) {
        throw std::runtime_error(zel::format_text(nail_access::kNotSessionTarget,
                                                  target.ToString().c_str(),
                                                  currentTarget.ToString().c_str()));
    }
}

std::uint64_t CNailComms::NewHaltStamp() {
    return ++lastHaltStamp;
}

bool CNailComms::CachedStatusStands(const ThreadRecord& thread) {
    return thread.askedInCall == nail_access::ProbeOf(*thread.core).calls;
}

void CNailComms::UpdateThreadStatus(ThreadRecord& thread, bool force) {
    if (!force && thread.statusFresh != 0 && CachedStatusStands(thread)) {
        return;
    }
    SetTargetState(0, 0);
    // An absent earlier status compares as one with every flag clear.
    const Nail::TargetStatus kept = thread.statusValid != 0 ? thread.status : Nail::TargetStatus();

    CoreInfo& core = *thread.core;
    ProbeInfo& probe = nail_access::ProbeOf(core);
    thread.lastStatusError = {0, 0};
    // A status kept of a halted thread stays as it is unless someone else sets the thread going.
    const bool wasKept =
        thread.statusKept != 0 && thread.statusValid != 0 && thread.statusWritten == 0;
    thread.statusWritten = 0;
    thread.askedInCall = probe.calls;
    // The probe's answer never says whether another client acted on the core since the last
    // one, even when it shows the same place: whatever was stamped before ends here.
    thread.haltStamp = NewHaltStamp();
    try {
        thread.statusKept = 0;
        thread.status = GetDevice(probe)->Inquiry(nail_access::ThreadSelector(thread), core.family);
        thread.statusValid = 1;
        thread.statusFresh = 1;
        if (wasKept && (thread.status.signal_number != kept.signal_number ||
                        thread.status.pc != kept.pc || thread.status.pc_high != kept.pc_high)) {
            thread.changedElsewhere = 1;
        }
        // Only a thread that stays where it is until someone sets it going keeps its status.
        const std::uint8_t signal = thread.status.signal_number;
        thread.statusKept =
            (signal == 1 || signal == 2) && !nail_access::MaskHas(core.pendingRun, thread.index)
                ? 1
                : 0;
    } catch (const Nail::Error::any& error) {
        if (!nail_access::IsProbeError(error, nail_access::kCategoryCon,
                                       nail_access::kCodeBadParameter)) {
            thread.lastStatusError = {error.category, error.code};
            HandleProbeError();
            throw;
        }
        // The probe cannot tell this thread's state yet: it counts as not ready.
        HandleProbeError();
        thread.status = Nail::TargetStatus();
        thread.status.signal_number = nail_access::kSignalTargetNotReady;
        thread.statusValid = 1;
        thread.statusFresh = 1;
        thread.lastStatusError = {error.category, error.code};
    }

    const Nail::TargetStatus& now = thread.status;
    const std::uint8_t status = nail_access::FlagsByte(now.target_status);
    const std::uint8_t history = nail_access::FlagsByte(now.target_history);
    const std::uint8_t keptStatus = nail_access::FlagsByte(kept.target_status);
    const std::uint8_t keptHistory = nail_access::FlagsByte(kept.target_history);
    zel::logger* logger = probe.logger != nullptr ? probe.logger : &GetLogger();
    if ((history & 0x01) != 0 || now.signal_number == nail_access::kSignalPoweredOff) {
        logger->warning(nail_access::kPoweredOff);
    } else if ((status & 0x01) == 0) {
        const bool lostPower = (status & 0x02) != 0 && (history & 0x02) == 0 &&
                               (keptStatus & 0x02) != 0 && (keptHistory & 0x02) != 0;
        const bool newFailure = (history & 0x10) != 0 && (keptHistory & 0x10) == 0;
        if (lostPower || newFailure) {
            logger->warning(nail_access::kPoweredOff);
        }
    }
    if (((history | status) & 0x03) != 0 || now.signal_number == nail_access::kSignalPoweredOff) {
        // Powered off or reset, now or since the last inquiry: nothing holds it where it was.
        thread.statusKept = 0;
        thread.haltStamp = NewHaltStamp();
    }
    if ((history & 0x02) != 0) {
        HandleCoreResets(probe, thread);
    }

    const std::uint8_t signal = thread.status.signal_number;
    if (signal <= 4) {
        SetTargetState(1, 0);
    } else if (signal == 5 || signal == 8) {
        SetTargetState(0, 0);
    } else if (signal == nail_access::kSignalRunningNoDebug) {
        SetTargetState(core.family == kFamilyRunningDebuggable ? 1 : 2, 0);
    } else if (signal == 7 || (signal >= 10 && signal <= 14)) {
        SetTargetState(2, 0);
    }
}

void CNailComms::HandleCoreResets(ProbeInfo& probe, ThreadRecord& thread) {
    for (const boost::shared_ptr<SoCInfo>& soc : probe.socs) {
        for (const boost::shared_ptr<CoreInfo>& core : soc->cores) {
            if (core.get() == thread.core) {
                ResetHandleCore(probe, *core);
                continue;
            }
            const Nail::TargetStatus status =
                GetDevice(probe)->Inquiry(nail_access::CoreSelector(*core), core->family);
            if ((nail_access::FlagsByte(status.target_history) & 0x02) != 0) {
                ResetHandleCore(probe, *core);
            }
        }
    }
}

void CNailComms::ForgetKeptStatuses(ProbeInfo* only, bool evenInConnection) {
    for (const auto& entry : probes) {
        const boost::shared_ptr<ProbeInfo> probe = entry.second.lock();
        if (!probe || (only != nullptr && probe.get() != only)) {
            continue;
        }
        EachThreadOf(*probe, [&](ThreadRecord& thread) {
            thread.statusKept = 0;
            thread.haltStamp = NewHaltStamp();
            if (evenInConnection) {
                thread.statusFresh = 0;
            }
        });
    }
}

void CNailComms::ForgetKeptStatus(const VrellSerialNum& probe) {
    const auto found = probes.find(probe);
    if (found == probes.end()) {
        return;
    }
    if (const boost::shared_ptr<ProbeInfo> info = found->second.lock()) {
        // A thread selected since before is asked again as well.
        ForgetKeptStatuses(info.get(), true);
        info->readsEpoch = NewHaltStamp();
    }
}

void CNailComms::DoubtKeptStatus(const VrellSerialNum& probe) {
    const auto found = probes.find(probe);
    if (found == probes.end()) {
        return;
    }
    if (const boost::shared_ptr<ProbeInfo> info = found->second.lock()) {
        ++info->calls;
        info->readsEpoch = NewHaltStamp();
    }
}

bool CNailComms::TakeStatusChangedElsewhere(const STPID& target) {
    bool changed = false;
    nail_access::FalseOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        changed = thread.changedElsewhere != 0;
        thread.changedElsewhere = 0;
    });
    return changed;
}

std::uint64_t CNailComms::KeptHaltStamp(const STPID& target) {
    std::uint64_t stamp = 0;
    nail_access::FalseOnFailure(*this, [&] {
        const ThreadRecord& thread = GetThreadRecord(target);
        if (thread.statusKept != 0 && thread.statusValid != 0 && thread.statusWritten == 0 &&
            thread.changedElsewhere == 0 && CachedStatusStands(thread)) {
            stamp = thread.haltStamp;
        }
    });
    return stamp;
}

std::uint64_t CNailComms::KeptReadsEpoch(const STPID& target) {
    std::uint64_t epoch = 0;
    nail_access::FalseOnFailure(
        *this, [&] { epoch = nail_access::ProbeOf(*GetThreadRecord(target).core).readsEpoch; });
    return epoch;
}

void CNailComms::ResetHandleCore(ProbeInfo& probe, CoreInfo& core) {
    ForgetKeptStatuses(&probe);
    const std::shared_ptr<Nail::IDevice> device = GetDevice(probe);
    try {
        device->ReadConfig(nail_access::CoreSelector(core));
        device->ForgetCoreConfig(nail_access::CoreSelector(core));
    } catch (const std::runtime_error&) {
        HandleProbeError();
    }
    ClearMask(core.pendingRun);
    ClearMask(core.pendingStop);
    Notify(STPID::ForThread(STPIDCore(probe.identity, static_cast<std::int32_t>(core.soc->socIndex),
                                      core.coreNumber),
                            0),
           nail_access::kNotifyCoreReset, CNotifyParmeter(0));
    try {
        device->ResetEventHistory(nail_access::CoreSelector(core));
    } catch (const Nail::Error::any& error) {
        // Probes without an event history refuse to clear it; the reset is handled all the same.
        GetLogger().log(zel::log_level::debug, std::string(), error.what());
    }
}

bool CNailComms::HasTargetStatusFlag() {
    bool flag = false;
    nail_access::FalseOnFailure(*this, [&] {
        const ThreadRecord& thread = GetThreadRecord(currentTarget);
        if (thread.statusValid != 0) {
            const std::uint8_t status = nail_access::FlagsByte(thread.status.target_status);
            flag = (status & 0x04) != 0 && (status & 0x08) == 0;
        }
    });
    return flag;
}

bool CNailComms::Inquiry(const STPID& target, StatusWords& status) {
    return nail_access::EndOnFailure(*this, [&] {
        ValidateSession(target);
        ThreadRecord& thread = GetThreadRecord(target);
        UpdateThreadStatus(thread, false);
        std::uint16_t category = thread.status.signal_category;
        std::uint16_t extended = nail_access::ExtendedStatusWord(thread.status);
        if (thread.core->bigEndian != 0) {
            category = nail_access::SwapBytes16(category);
            extended = nail_access::SwapBytes16(extended);
        }
        status = StatusWords(category, extended);
    });
}

bool CNailComms::ReadStatusPC(const STPID& target, integer_variant& pc) {
    return nail_access::FalseOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        UpdateThreadStatus(thread, false);
        pc = integer_variant(std::uint64_t{thread.status.pc} | std::uint64_t{thread.status.pc_high}
                                                                   << 32);
    });
}

bool CNailComms::UpdateStatus(const STPID& target, bool force) {
    return nail_access::FalseOnFailure(*this,
                                       [&] { UpdateThreadStatus(GetThreadRecord(target), force); });
}

bool CNailComms::GetTargetStatus(const STPID& target, std::uint32_t& status,
                                 std::uint32_t& detail) {
    std::uint32_t code = nail_access::kStatusUnknown;
    bool refreshing = false;
    try {
        CheckSessionTarget(target);
        ThreadRecord& thread = GetThreadRecord(target);
        refreshing = true;
        UpdateThreadStatus(thread, false);
        const std::uint8_t signal = thread.status.signal_number;
        switch (signal) {
        case 0:
            code = nail_access::kStatusRunning;
            break;
        case 1:
            code = nail_access::kStatusStopped;
            break;
        case 2:
            code = nail_access::kStatusHalted;
            break;
        case 3:
            code = 4;
            break;
        case 4:
            code = 5;
            break;
        case nail_access::kSignalRunningNoDebug:
            code = thread.core->family == kFamilyRunningDebuggable
                       ? nail_access::kStatusRunning
                       : nail_access::kStatusNotAvailable;
            break;
        case 7:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
            code = nail_access::kStatusNotAvailable;
            break;
        default:
            code = nail_access::kStatusUnknown;
            break;
        }
        if (code != nail_access::kStatusNotAvailable &&
            nail_access::MaskHas(thread.core->pendingRun, thread.index)) {
            code = nail_access::kStatusRunning;
        }
    } catch (const std::runtime_error&) {
        // A failed refresh has already reported its error.
        if (!refreshing) {
            HandleProbeError();
        }
        status = code;
        detail = code;
        EndSession();
        return false;
    }
    status = code;
    detail = code;
    return true;
}

bool CNailComms::Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
                     const std::vector<STPID>& others) {
    ForgetKeptStatuses(nullptr);
    if (!IsCurrentTarget(target)) {
        EndSession();
        return false;
    }
    if (!others.empty()) {
        return RunThreads(target, defer, others);
    }
    const auto run = [&] {
        if (!RunThreads(target, defer, {})) {
            EndSession();
            return false;
        }
        return true;
    };
    switch (status) {
    case nail_access::kStatusStopped:
        return mode == nail_access::kStatusRunning ? true : run();
    case nail_access::kStatusRunning: {
        bool nothingPending = true;
        if (!nail_access::EndOnFailure(*this, [&] {
                nothingPending = nail_access::MaskEmpty(GetCoreInfo(target).pendingRun);
            })) {
            return false;
        }
        if (defer || nothingPending) {
            return true;
        }
        // The deferred requests of the core go now; the answer is whether they went.
        return RunThreads(target, false, {});
    }
    case nail_access::kStatusHalted: {
        StatusWords words;
        if (!Inquiry(target, words)) {
            EndSession();
            return false;
        }
        if (IsBreakpointStop(target, 2, words)) {
            return run();
        }
        return mode == nail_access::kStatusRunning ? true : run();
    }
    default:
        return mode != status ? true : run();
    }
}

bool CNailComms::RunThreads(const STPID& first, bool defer, const std::vector<STPID>& targets) {
    ForgetKeptStatuses(nullptr);
    const std::vector<STPID> threads = targets.empty() ? std::vector<STPID>{first} : targets;
    bool result = true;
    for (const STPID& target : threads) {
        try {
            ThreadRecord& thread = GetThreadRecord(target);
            CheckThreadFitsMask(target, thread);
            CoreInfo& core = *thread.core;
            if (defer) {
                nail_access::MaskSet(core.pendingRun, thread.index, true);
            } else {
                try {
                    std::vector<bool> mask = core.pendingRun;
                    nail_access::MaskSet(mask, thread.index, true);
                    GetDevice(nail_access::ProbeOf(core))->RunTargets(RequestTargets(core, mask));
                    ClearMask(core.pendingRun);
                } catch (const std::runtime_error&) {
                    HandleProbeError();
                    result = false;
                }
            }
            nail_access::MaskSet(core.pendingStop, thread.index, false);
        } catch (const std::runtime_error&) {
            HandleProbeError();
            result = false;
        }
    }
    return result;
}

bool CNailComms::Stop(const STPID& target, bool defer) {
    ForgetKeptStatuses(nullptr);
    return nail_access::EndOnFailure(*this, [&] {
        ValidateSession(target);
        ThreadRecord& thread = GetThreadRecord(target);
        CheckThreadFitsMask(target, thread);
        CoreInfo& core = *thread.core;
        nail_access::MaskSet(core.pendingRun, thread.index, false);
        nail_access::MaskSet(core.pendingStop, thread.index, true);
        if (defer) {
            return;
        }
        GetDevice(nail_access::ProbeOf(core))->Suspend(RequestTargets(core, core.pendingStop));
        ClearMask(core.pendingStop);
    });
}

bool CNailComms::StopPending(const STPID& target) {
    ForgetKeptStatuses(nullptr);
    return nail_access::FalseOnFailure(*this, [&] {
        CoreInfo& core = GetCoreInfo(target);
        if (!nail_access::MaskEmpty(core.pendingStop)) {
            GetDevice(nail_access::ProbeOf(core))->Suspend(RequestTargets(core, core.pendingStop));
        }
    });
}

bool CNailComms::RunPending(const STPID& target) {
    ForgetKeptStatuses(nullptr);
    return nail_access::FalseOnFailure(*this, [&] {
        CoreInfo& core = GetCoreInfo(target);
        if (!nail_access::MaskEmpty(core.pendingRun)) {
            GetDevice(nail_access::ProbeOf(core))
                ->RunTargets(RequestTargets(core, core.pendingRun));
        }
    });
}

bool CNailComms::TakePendingRunStop(const STPID& target, bool& stopWasPending,
                                    bool& runWasPending) {
    ForgetKeptStatuses(nullptr);
    return nail_access::FalseOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        CoreInfo& core = *thread.core;
        stopWasPending = nail_access::MaskHas(core.pendingStop, thread.index);
        runWasPending = nail_access::MaskHas(core.pendingRun, thread.index);
        nail_access::MaskSet(core.pendingStop, thread.index, false);
        nail_access::MaskSet(core.pendingRun, thread.index, false);
    });
}

bool CNailComms::IsBreakpointStop(const STPID& target, std::uint32_t eventKind,
                                  StatusWords status) {
    // Stop categories and the status words that mark a breakpoint.
    constexpr std::uint16_t kThreadHalted = 1;
    constexpr std::uint16_t kMemoryFault = 2;
    if (eventKind != 2) {
        return false;
    }
    bool breakpoint = false;
    nail_access::FalseOnFailure(*this, [&] {
        const CoreInfo& core = GetCoreInfo(target);
        std::uint16_t category = status.first;
        std::uint16_t word = status.second;
        if (core.bigEndian != 0) {
            category = nail_access::SwapBytes16(category);
            word = nail_access::SwapBytes16(word);
        }
        breakpoint = (category == kThreadHalted && (word == 16 || (word & 0x100) != 0)) ||
                     (category == kMemoryFault && word == 14);
    });
    return breakpoint;
}

bool CNailComms::Reset(const STPID& target, std::uint32_t kind) {
    ForgetKeptStatuses(nullptr);
    if (target != currentTarget) {
        EndSession();
        return false;
    }
    try {
        SetSessionState(0, 0);
        ThreadRecord& thread = GetThreadRecord(target);
        CoreInfo& core = *thread.core;
        std::uint32_t resetState = 1;
        try {
            CheckSessionTarget(target);
            UpdateThreadStatus(thread, false);
            if ((nail_access::FlagsByte(thread.status.target_status) & 0x04) != 0) {
                resetState = 2;
            }
        } catch (const std::runtime_error&) {
            // A probe that no longer answers is not reset; any other refresh failure leaves the
            // reset to decide from what is known.
            if (thread.lastStatusError ==
                std::pair<std::uint16_t, std::uint16_t>(nail_access::kCategoryClient,
                                                        nail_access::kCodeTimedOut)) {
                return false;
            }
        }

        if (kind == 0 || kind == 2) {
            const bool lockedUp = thread.lastStatusError ==
                                  std::pair<std::uint16_t, std::uint16_t>(nail_access::kCategoryCon,
                                                                          nail_access::kCodeLockUp);
            bool soft = false;
            bool notify = false;
            if (lockedUp) {
                soft = kind == 2;
                notify = true;
            } else {
                soft = resetState == 2;
            }
            if (soft) {
                try {
                    GetDevice(nail_access::ProbeOf(core))
                        ->Reset(nail_access::ThreadSelector(thread), Nail::ResetType::soft, false);
                    if (notify) {
                        Notify(target, nail_access::kNotifySoftReset, CNotifyParmeter(0));
                    }
                    SetSessionState(1, 0);
                    return true;
                } catch (const Nail::Error::any&) {
                    HandleProbeError();
                }
            }
        }
        if (kind == 0) {
            return false;
        }
        SetTargetState(-1, 0);
        GetDevice(nail_access::ProbeOf(core))
            ->Reset(nail_access::CoreSelector(core), Nail::ResetType::hard_auto, true);
        SetTargetState(1, 0);
        SetSessionState(1, 0);
        return true;
    } catch (const std::runtime_error&) {
        HandleProbeError();
        EndSession();
        return false;
    }
}

bool CNailComms::AcquireTarget(const STPID& target) {
    SetTargetState(0, 0);
    return nail_access::FalseOnFailure(*this, [&] {
        ThreadRecord& thread = GetThreadRecord(target);
        if (thread.statusKept == 0) {
            thread.statusFresh = 0;
        }
        ProbeInfo& probe = nail_access::ProbeOf(*thread.core);
        CheckDeviceTimedOut(probe);
        if (target.tc != 0) {
            GetDevice(probe)->SetActiveTC(nail_access::ThreadSelector(thread),
                                          static_cast<std::uint8_t>(target.tc - 1));
        }
        SetTargetState(1, 0);
    });
}

bool CNailComms::ReleaseTarget(const STPID& target) {
    try {
        ThreadRecord& thread = GetThreadRecord(target);
        if (target.tc != 0) {
            // 255: no thread context is active.
            GetDevice(nail_access::ProbeOf(*thread.core))
                ->SetActiveTC(nail_access::ThreadSelector(thread), 255);
        }
        if (thread.statusKept == 0) {
            thread.statusFresh = 0;
        }
        return true;
    } catch (const std::runtime_error&) {
        HandleProbeError();
        SetTargetState(0, 0);
        return false;
    }
}

bool CNailComms::CheckTargetAvailable(const STPID& target) {
    SetTargetState(0, 0);
    if (!UpdateStatus(target, false)) {
        return false;
    }
    // A kept status, not read again, is of a stopped or halted thread: one that can serve.
    if (KeepsStatus(target)) {
        SetTargetState(1, 0);
    }
    return targetState.state == 1 || targetState.state == 2;
}

void CNailComms::ForgetStatusAfterRegisterWrite(ThreadRecord& thread) {
    // The status holds the PC, which the write may have changed: the next status read asks the
    // probe. The thread stays where it is, so the answer differing from the kept one is no sign
    // of another client.
    thread.statusFresh = 0;
    thread.statusWritten = 1;
    thread.haltStamp = NewHaltStamp();
}

void CNailComms::EndStampedHalts(ProbeInfo& probe) {
    EachThreadOf(probe, [](ThreadRecord& thread) { thread.haltStamp = NewHaltStamp(); });
}

bool CNailComms::KeepsStatus(const STPID& target) {
    bool kept = false;
    nail_access::FalseOnFailure(*this, [&] { kept = GetThreadRecord(target).statusKept != 0; });
    return kept;
}

bool CNailComms::RefreshStatus(const STPID& target, std::uint32_t& status) {
    if (!KeepsStatus(target)) {
        return CGenericCommsImpl::RefreshStatus(target, status);
    }
    // Kept statuses are fresh: the answer comes from the cache.
    std::uint32_t detail = 0;
    return GetTargetStatus(target, status, detail);
}

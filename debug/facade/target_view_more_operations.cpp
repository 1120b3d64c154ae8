// More target view entry points: board-support register information, the file server's answers
// and real-time trace events.

#include "debug/facade/vorn.h"

#include "bsp/packages/ziz_context.h"
#include "debug/facade/real_time_trace_events.h"
#include "debug/targets/target.h"
#include "debug/threads/mips/mips_thread.h"
#include "debug/trace/korva_trace_recording.h"
#include "debug/trace/mips_real_time_trace_data.h"
#include "debug/trace/mips_sample_trace_store.h"
#include "debug/trace/mips_trace_store.h"

#include <memory>
#include <string>

std::shared_ptr<const bsp::RegMap>
CVORN::TargetView::GetBoardRegisterInfo(const STPIDCore& core) const {
    return OnLockedTarget(core, [](CGenericTarget& target) -> std::shared_ptr<const bsp::RegMap> {
        const bsp::ZizContext* boardSupport = target.GetBoardSupport();
        if (boardSupport == nullptr) {
            return nullptr;
        }
        return boardSupport->registerMap;
    });
}

void CVORN::TargetView::HandleAssert(const STPID& id, std::uint32_t mode) const {
    OnTarget(id.corePart, [&](CGenericTarget& target) { target.HandleAssert(id, mode); });
}

std::uint32_t CVORN::TargetView::SetStdinput(const STPID& id, const std::string& text,
                                             bool flag) const {
    return OnTarget(id.corePart, std::uint32_t{0},
                    [&](CGenericTarget& target) { return target.SetStdinput(id, text, flag); });
}

LockedRef<CRealTimeTraceEvents>
CVORN::TargetView::CreateRealTimeTraceEvents(const STPIDCore& core) const {
    const CVORN* facade = facade_;
    std::shared_ptr<CRealTimeTraceEvents> made;
    {
        VornLockHolder lock = facade->LockRegistry();
        if (facade->FindTarget(core) == nullptr) {
            ThrowInvalidIdentifier(core);
        }
        made = std::make_shared<CRealTimeTraceEvents>(facade->registry(), core);
    }
    // The events keep no pointer into the target, so under every later lock it is enough that
    // a target is registered for the core; one registered again meanwhile serves as well.
    return LockedRef<CRealTimeTraceEvents>(
        std::move(made), [facade] { return facade->LockRegistry(); },
        [facade, core]() -> CRealTimeTraceEvents* {
            if (facade->FindTarget(core) == nullptr) {
                ThrowInvalidIdentifier(core);
            }
            return nullptr;
        });
}

std::unique_ptr<MipsTraceStore> CVORN::TargetView::MakeMipsTraceStore(const STPID& id) const {
    std::unique_ptr<MipsTraceStore> held =
        OnLockedTarget(id.corePart, [&id](CGenericTarget& target) {
            return target.comms()->MakeMipsTraceStore(id);
        });
    if (held) {
        return held;
    }
    // A core without a trace buffer, on chip or off, has no trace files to load.
    const bool traced = OnThread(id, false, [](CGenericThread& thread) {
        const auto* core = dynamic_cast<CThreadMIPS*>(&thread);
        if (core == nullptr) {
            return false;
        }
        const targets::mips::config& configuration = core->Configuration();
        return configuration.trace_known && (configuration.on_chip || configuration.off_chip);
    });
    if (!traced) {
        return nullptr;
    }
    // Every other trace comes from the trace files the engine loads, asking the thread's OS
    // information at each load.
    const CVORN* facade = facade_;
    auto engine = std::make_shared<CMipsRealTimeTraceData>(CMipsRealTimeTraceData::ThreadOs{
        [facade, id] { return facade->threadView.GetOSInfo(id); },
        [facade, id] { return facade->threadView.GetOSVersion(id); }});
    return std::make_unique<CMipsSampleTraceStore>(
        [engine](const std::string& file, zel::progress& progress, MipsTraceSampleStore& store) {
            return engine->LoadTraceFile(file, progress, store);
        },
        [engine](std::uint32_t thread, const MipsTraceSample& sample) {
            return engine->DescribeEvent(thread, sample);
        });
}

std::unique_ptr<KorvaTraceRecording>
CVORN::TargetView::MakeKorvaTraceRecording(const STPID& id) const {
    return OnLockedTarget(id.corePart, [&id](CGenericTarget& target) {
        return target.comms()->MakeKorvaTraceRecording(id);
    });
}

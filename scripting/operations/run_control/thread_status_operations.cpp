// The thread status record of the script class XQ: what a debugger front end polls after every
// stop, for the current thread and, nested, for its child threads.

#include "debug/callstack/call_stack.h"
#include "debug/facade/vorn.h"
#include "debug/targets/os_info.h"
#include "debug/threads/generic_thread.h"
#include "scripting/handler/handler.h"
#include "scripting/operations/run_control/run_control_services.h"
#include "scripting/values/any.h"
#include "scripting/values/result_builders.h"

#include <boost/format.hpp>

#include <cctype>
#include <memory>

namespace Scripting {

namespace {

constexpr std::uint32_t kOfflineStatus = 3;
constexpr std::uint32_t kUnconfirmedStatus = 13;

const char* const kStatusUnreadable = "Unable to read thread status on ";
const char* const kCurrentThread = "<< current >>";
const char* const kCurrentSmpThread = "<< current (smp #%d T%d%s) >>";

// The facade's stop reasons of a thread under way (11 to 13); a stop at a breakpoint (9) is a
// halt.
bool IsRunningReason(std::uint32_t first) {
    return first == 11 || first == 12 || first == 13;
}

// An address as a number of its own width.
Any AddressValue(const TargetAddress& address) {
    if (address.kind == TargetAddress::kind_32) {
        return Any::FromUInt32(static_cast<std::uint32_t>(address.value));
    }
    return Any::FromUInt64(address.value);
}

// The thread's run status as its comms report it (9 running, 8 and 10 to 12 halts, the numbers
// its status names are given for); false when the thread cannot say. The facade's stop reason
// counts differently (9 there is a stop at a breakpoint), so it cannot stand in for it.
bool ReadRunStatus(CVORN& registry, const STPID& thread, std::uint32_t& runStatus) {
    const VornLockHolder lock = registry.LockRegistry();
    CGenericThread* found = registry.FindThread(thread);
    return found != nullptr && found->QueryStatus(runStatus);
}

bool IsRealTimeTask(const COSInfo& info) {
    return info.osKind >= COSInfo::kFirstRTOS && info.osKind <= COSInfo::kLastRTOS;
}

} // namespace

Any Handler::GetThreadStatus() {
    BeginCall();
    const STPID thread = CheckTarget(CurrentTarget(), true);
    // One holding of the registry and the probe locks for the whole record, child threads
    // included: the refreshes, connections and reads nested in it take no lock of their own (no
    // system calls each), and no other process can move a core between its inquiry and the
    // values the record reads from it.
    const VornLockHolder lock = registry_->LockRegistry();
    return ThreadStatusRecord(thread, false, false);
}

Any Handler::ThreadStatusRecord(const STPID& thread, bool child, bool parentStepOut) {
    RefreshStatus(thread, child);

    std::uint32_t stopReason = 0;
    std::uint32_t runStatus = 0;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t state = 0;
    {
        std::unique_ptr<CVORN::ScopedConnection> connection;
        try {
            ConnectOrRaise(connection, thread);
        } catch (const CoreOffline&) {
            // An offline core answers a record of its own, one value longer; its events stay
            // queued.
            const std::int32_t none = 0;
            const auto offline = static_cast<std::int32_t>(kOfflineStatus);
            return MakeTuple(offline, offline, none, std::uint32_t{0},
                             ThreadStatusText(thread, kOfflineStatus), std::vector<std::string>(),
                             Any(), none, none, false, std::vector<Any>(), std::vector<Any>(), none,
                             std::int32_t{-1});
        }
        if (!registry_->threadView.GetStopReason(thread, stopReason) ||
            !registry_->threadView.GetStopDetails(thread, first, second) ||
            !registry_->threadView.GetThreadState(thread, state)) {
            throw Error(kStatusUnreadable + thread.ToString());
        }
        // A thread whose comms cannot be asked is described by the stop reason the facade keeps
        // for it.
        if (!ReadRunStatus(*registry_, thread, runStatus)) {
            runStatus = stopReason;
        }
    }
    const std::vector<run_control::QueuedEvent> events =
        run_control::TakeThreadEvents(*this, thread);

    Any address;
    Any frameValue;
    std::int32_t frameIndex = 0;
    bool stepOut = false;
    std::uint32_t sourceContext = 0;
    const bool running = IsRunningReason(stopReason) || IsRunningReason(first);
    if (!running && runStatus != 14 && runStatus != 15) {
        const TargetAddress pc = registry_->threadView.GetPC(thread);
        if (pc.kind != TargetAddress::kind_unset) {
            address = AddressValue(pc);
        }
        if (CCallStack* stack = registry_->threadView.GetCallStack(thread)) {
            frameIndex = stack->GetCurrentFrameIndex();
            // An outer frame's own address needs its unwound registers, which no call stack
            // gives yet.
            if (frameIndex == 0) {
                frameValue = address;
            }
            const COSInfo info = registry_->threadView.GetOSInfo(thread);
            if (child && IsRealTimeTask(info)) {
                stepOut = parentStepOut && registry_->threadView.IsCurrentThread(thread);
            } else {
                // Without knowing the innermost frame's caller there is nowhere to step out to.
                stepOut = stack->GetInnermostFrame(0) == nullptr;
            }
        }
    }

    std::vector<std::string> childTexts;
    std::vector<Any> childRecords;
    for (const STPID& childThread : run_control::ChildThreads(*this, thread)) {
        childTexts.push_back(childThread.ToString());
        childRecords.push_back(ThreadStatusRecord(childThread, true, stepOut));
    }
    std::vector<Any> eventRecords;
    for (const run_control::QueuedEvent& event : events) {
        eventRecords.push_back(
            MakeTuple(static_cast<std::uint32_t>(event.kind), event.value, event.text));
    }
    return MakeTuple(static_cast<std::int32_t>(runStatus), static_cast<std::int32_t>(first),
                     static_cast<std::int32_t>(second), state, ThreadStatusText(thread, runStatus),
                     childTexts, address, frameIndex, frameValue, stepOut, eventRecords,
                     childRecords, sourceContext);
}

std::string Handler::ThreadStatusText(const STPID& thread, std::uint32_t runStatus) {
    CVORN::ThreadView& threads = registry_->threadView;
    if (threads.OwnsBreakpoints(thread)) {
        std::string request;
        std::string status;
        threads.GetStopText(thread, request, status);
        std::string name;
        threads.GetThreadName(thread, runStatus, name);
        if (runStatus == kUnconfirmedStatus) {
            name += threads.GetThreadText(thread);
        }
        return request + "-" + status + " [" + name + "]";
    }
    CVORN::ScopedConnection connection(*registry_, thread);
    if (!threads.IsCurrentThread(thread)) {
        return std::string();
    }
    if (!threads.GetOSInfo(thread).followsCore) {
        return kCurrentThread;
    }
    STPID software = thread;
    software.softwareThread = 0;
    STPID hardware = threads.MapOSThread(software, thread);
    hardware.softwareThread = 0;
    std::string name;
    threads.GetThreadName(hardware, runStatus, name);
    if (!name.empty()) {
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        name = " " + name;
    }
    return (boost::format(kCurrentSmpThread) % hardware.corePart.core % (hardware.kind - 2) % name)
        .str();
}

} // namespace Scripting

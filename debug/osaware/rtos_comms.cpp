/*
 * Presents a real-time kernel's tasks to the debugger as threads, on top of the comms for a bare
 * core. The constructor picks a kernel plug-in by kind, and the plug-in answers what depends on
 * the kernel. Register access splits on the task's state: a running task's registers are those of
 * the hardware thread serving it, a waiting task's are in the context its kernel saved. When
 * another hardware thread serves the task, the owning thread is disconnected for the duration and
 * connected again afterwards.
 */
#include "debug/osaware/rtos_comms.h"

#include "debug/osaware/freertos_comms_impl.h"
#include "debug/osaware/mynewt_comms_impl.h"
#include "debug/osaware/nucleus_comms_impl.h"
#include "debug/osaware/riot_comms_impl.h"
#include "debug/osaware/threadx_comms_impl.h"
#include "debug/osaware/ulvix_comms_impl.h"
#include "debug/osaware/zephyr_comms_impl.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

namespace {

// The register categories' bit masks, in the order of their indexes.
constexpr std::array<std::uint32_t, 13> kCategoryMasks{2, 4,    8,    16,   256,  512,  262,
                                                       0, 2048, 1024, 4096, 8192, 16384};

// The event that tells the target an OS thread is gone.
constexpr std::uint32_t kTaskGoneEvent = 17;

struct RtosPluginEntry {
    std::uint32_t kind;
    RTOSCommsImplPtr (*make)(CGenericThread&);
};
constexpr RtosPluginEntry kRtosPlugins[] = {
    {2, &MakeNucleusComms},  {3, &MakeUlvixComms},  {4, &MakeUlvix2Comms}, {5, &MakeThreadxComms},
    {6, &MakeFreeRTOSComms}, {7, &MakeMyNewtComms}, {8, &MakeRIOTComms},   {9, &MakeZephyrComms},
};

// While a plug-in reads or writes a task's saved context, the symbols its expressions name are
// not looked up in the scope of the task's program counter.
class TaskSymbolScope {
public:
    // A task without a program file context leaves the lookup empty and symbol scoping as it is.
    // The object must outlive the plug-in call it protects.
    explicit TaskSymbolScope(CGenericThread& task) {
        if (ProgramFileContext* context = task.GetProgramFileContext()) {
            lookup_.emplace(*context);
        }
    }

private:
    std::optional<FrameIndependentLookup> lookup_;
};

STPID TaskCoreOf(const STPID& id) {
    STPID core = id;
    core.softwareThread = 0;
    return core;
}

} // namespace

// An unknown kind gives an empty factory, which the RTOSComms constructor turns into an exception.
RTOSPluginFactory FindRTOSPlugin(std::uint32_t kind) {
    for (const RtosPluginEntry& entry : kRtosPlugins) {
        if (entry.kind == kind) {
            return entry.make;
        }
    }
    return RTOSPluginFactory();
}

// Masks are matched whole, not bit by bit: 2 gives 0, 16 gives 3, 2048 gives 8, and 6 gives -1.
int RTOSComms::CategoryIndex(std::uint32_t mask) {
    // The table holds a 0 at index 7, which an empty mask would otherwise match.
    if (mask == 0) {
        return -1;
    }
    const auto found = std::find(kCategoryMasks.begin(), kCategoryMasks.end(), mask);
    return found == kCategoryMasks.end() ? -1 : static_cast<int>(found - kCategoryMasks.begin());
}

RTOSComms::RTOSComms(const CommsPtr& comms, CGenericThread& thread, std::uint32_t kind)
    : NoOSComms(comms, OSCommsKind::RTOSComms), thread_(&thread), kind_(kind) {
    const RTOSPluginFactory make = FindRTOSPlugin(kind);
    if (!make) {
        throw std::invalid_argument("no real-time kernel plug-in for this kind");
    }
    plugin_ = make(thread);
}

void RTOSComms::SetRunState(bool running) {
    plugin_->SetRunState(running);
}

CGenericThread* RTOSComms::FindOSThread(const STPID& id) const {
    CGenericTarget* target = thread_->target();
    return target != nullptr ? target->FindThread(id) : nullptr;
}

// Finds the hardware thread whose core runs the task. The target is asked first, then its
// registry; when neither knows the core, or threads do not follow cores, the owning thread serves.
CGenericThread& RTOSComms::ServingThread(const STPID& id) {
    if (!thread_->osInfo().followsCore) {
        return *thread_;
    }
    const STPID core = TaskCoreOf(plugin_->MapThreadToCore(id));
    if (core == TaskCoreOf(thread_->id())) {
        return *thread_;
    }
    CGenericThread* other = FindOSThread(core);
    if (other == nullptr) {
        TargetLookup* registry =
            thread_->target() != nullptr ? thread_->target()->GetRegistry() : nullptr;
        other = registry != nullptr ? registry->FindThreadOf(core) : nullptr;
    }
    return other != nullptr ? *other : *thread_;
}

RTOSComms::HardwareThreadSwitch::HardwareThreadSwitch(RTOSComms& comms, const STPID& id)
    : owner_(*comms.thread_), hw_(&comms.ServingThread(id)) {
    if (hw_ == &owner_) {
        return;
    }
    savedFlag_ = owner_.ConnectedWithStateProcessing();
    // The flag goes off before the disconnect and stays off until the destructor has connected the
    // owner again.
    owner_.SetConnectedWithStateProcessing(false);
    try {
        owner_.Disconnect();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the flag has to
        // be put back here.
        owner_.SetConnectedWithStateProcessing(savedFlag_);
        throw;
    }
    switched_ = true;
}

RTOSComms::HardwareThreadSwitch::~HardwareThreadSwitch() {
    if (!switched_) {
        return;
    }
    // An exception leaving a destructor would end the program, so it stops here and the flag is
    // restored either way.
    try {
        bool made = false;
        owner_.Connect(false, made);
    } catch (...) {
        // The next operation of the owning thread connects it as it needs.
    }
    owner_.SetConnectedWithStateProcessing(savedFlag_);
}

// An id without a thread reads the core, with the running task's registers laid over the general
// block if the plug-in wants that. An id with a thread reads the serving hardware thread and, for
// a waiting task, the saved context as well.
bool RTOSComms::ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                                   std::uint32_t size) {
    const int index = CategoryIndex(type);
    if (index < 0) {
        return false;
    }
    if (!target.NamesThread()) {
        const bool read = NoOSComms::ReadRegisterBuffer(target, type, buffer, size);
        // Only index 0, the general registers, is ever overlaid; other categories go back as the
        // core gave them.
        if (!read || index != 0 || !plugin_->OverlaysCoreRegisters()) {
            return read;
        }
        STPID running;
        CGenericThread* task = nullptr;
        if (plugin_->GetRunningThread(target, running)) {
            task = FindOSThread(running);
        }
        if (task == nullptr) {
            return read;
        }
        const TaskSymbolScope scope(*task);
        return plugin_->ReadThreadRegisters(*task, target, plugin_->GetContextAddress(running),
                                            static_cast<std::uint32_t>(index),
                                            static_cast<std::uint16_t>(size), buffer);
    }
    // Lives to the end of the function, so the plug-in's read of a waiting task also happens
    // before the owner is connected again.
    const HardwareThreadSwitch serving(*this, target);
    CGenericThread& hw = serving.hw();
    if (!hw.FetchContext(type)) {
        return false;
    }
    const void* block = hw.GetContext(type);
    if (block == nullptr) {
        return false;
    }
    // The core's block goes in first and the plug-in writes over it, so registers it leaves alone
    // keep the core's values. The copy is limited to the smaller of the two sizes.
    std::memcpy(buffer, block, std::min<std::uint32_t>(hw.GetContextSize(type), size));
    if (plugin_->IsThreadRunning(target)) {
        return true;
    }
    CGenericThread* task = FindOSThread(target);
    if (task == nullptr) {
        return false;
    }
    const TaskSymbolScope scope(*task);
    return plugin_->ReadThreadRegisters(*task, target, plugin_->GetContextAddress(target),
                                        static_cast<std::uint32_t>(index),
                                        static_cast<std::uint16_t>(size), buffer);
}

bool RTOSComms::WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                                    std::uint32_t size) {
    const int index = CategoryIndex(type);
    if (index < 0) {
        return false;
    }
    if (!target.NamesThread()) {
        return NoOSComms::WriteRegisterBuffer(target, type, buffer, size);
    }
    // A running task's values go into the hardware thread's context and are flushed from there;
    // the copy its kernel saved is left alone. A waiting task takes the plug-in's path below.
    if (plugin_->IsThreadRunning(target)) {
        const HardwareThreadSwitch serving(*this, target);
        CGenericThread& hw = serving.hw();
        void* block = hw.GetContext(type);
        if (block == nullptr) {
            return false;
        }
        std::memcpy(block, buffer, std::min<std::uint32_t>(hw.GetContextSize(type), size));
        return hw.FlushContext(type, true);
    }
    CGenericThread* task = FindOSThread(target);
    if (task == nullptr) {
        return false;
    }
    const TaskSymbolScope scope(*task);
    return plugin_->WriteThreadRegisters(*task, target, plugin_->GetContextAddress(target),
                                         static_cast<std::uint32_t>(index),
                                         static_cast<std::uint16_t>(size), buffer);
}

bool RTOSComms::GetStatusPC(const STPID& target, integer_variant& pc) {
    // A waiting task is on no core, so no core's status can tell its program counter.
    if (target.NamesThread() && !plugin_->IsThreadRunning(target)) {
        return false;
    }
    return NoOSComms::GetStatusPC(TaskCoreOf(plugin_->MapThreadToCore(target)), pc);
}

bool RTOSComms::GetTargetStatus(const STPID& target, std::uint32_t& status, std::uint32_t& detail) {
    if (!NoOSComms::GetTargetStatus(target, status, detail)) {
        return false;
    }
    StatusWords words(0, 0);
    if (!Inquiry(target, words)) {
        return false;
    }
    // A breakpoint stop keeps the status the core reported; otherwise the plug-in replaces it with
    // the task's own.
    if (IsBreakpointStop(target, status, words)) {
        return true;
    }
    return plugin_->GetThreadStatus(target, status);
}

bool RTOSComms::UpdateThreadList(const STPID& target, std::uint32_t& word) {
    return plugin_->GetThreadStatus(target, word);
}

bool RTOSComms::Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
                    const std::vector<STPID>& others) {
    // The plug-in learns of the run before the core is started.
    plugin_->SetRunState(true);
    return NoOSComms::Run(target, status, mode, defer, others);
}

bool RTOSComms::RemoveThread(const STPID& target, bool) {
    const bool removed = plugin_->RemoveThread(target, true);
    if (CGenericTarget* owner = thread_->target()) {
        // The target is told after the plug-in has dropped the task, and whatever the plug-in
        // returned.
        owner->NotifyTargets({target}, kTaskGoneEvent, CNotifyParmeter());
    }
    return removed;
}

bool RTOSComms::GetActiveThread(const STPID& first, STPID& active) {
    return plugin_->GetRunningThread(first, active);
}

// Clears the software thread and keeps the rest of the id, so a task's id becomes that of the core
// it names.
STPID RTOSComms::TranslateSTPID(const STPID& target) {
    return TaskCoreOf(target);
}

VersionRecord RTOSComms::GetOSVersion() {
    return plugin_->GetOSVersion();
}

KernelContextLayout* RTOSComms::ContextLayout() {
    return &layout_;
}

bool RTOSComms::PluginContextLayout::OverlaysCoreRegisters() {
    return owner_->plugin().OverlaysCoreRegisters();
}

std::string RTOSComms::PluginContextLayout::ResolvedTypeName(const std::string& name) {
    return owner_->plugin().ResolvedTypeName(name);
}

std::string RTOSComms::PluginContextLayout::ContextMemberName(std::int32_t reg) {
    // A negative number names no register of the plug-in's tables.
    return reg < 0 ? std::string()
                   : owner_->plugin().ContextMemberName(static_cast<std::uint32_t>(reg));
}

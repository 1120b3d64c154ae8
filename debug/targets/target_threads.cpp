#include "debug/targets/target_threads.h"

#include "debug/comms/comms_factory.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/thread_factory.h"
#include "foundation/log/logger.h"
#include "objfile/obj_file_manager.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace {

constexpr std::uint32_t kShaderProcessorType = 0xFD00;

// Answers for the threads of one target when no registry was given.
class SingleTargetLookup : public TargetLookup {
public:
    explicit SingleTargetLookup(CGenericTarget& target) : target(target) {}

    CGenericThread* FindThreadOf(const STPID& id) override { return target.FindThread(id); }
    CGenericTarget* FindTargetOf(const STPIDCore& core) override {
        const STPIDCore& own = target.id();
        const bool same = own.probe == core.probe && own.soc == core.soc && own.core == core.core;
        return same ? &target : nullptr;
    }

private:
    CGenericTarget& target;
};

bool LessById(const std::unique_ptr<CGenericThread>& thread, const STPID& id) {
    return thread->id() < id;
}

} // namespace

bool SelectTarget(TargetLookup& registry, const STPID& id, CGenericComms& comms,
                  bool& selectedNow) {
    selectedNow = false;
    if (comms.IsCurrentTarget(id)) {
        return true;
    }
    const STPID current = comms.GetCurrentSTPID();
    if (current == id) {
        if (id.kind == 1) {
            return comms.SelectTarget(id);
        }
    } else if (!current.IsEmpty()) {
        if (CGenericThread* holder = registry.FindThreadOf(current)) {
            holder->Disconnect();
        } else if (current.kind == 1) {
            if (CGenericTarget* target = registry.FindTargetOf(current.corePart)) {
                target->Deselect();
            }
        }
    }
    if (!comms.SelectTarget(id)) {
        return false;
    }
    selectedNow = true;
    return true;
}

TargetSelection::TargetSelection(CGenericTarget& target)
    : target(&target), selected(false), selectedNow(false) {
    selected = target.Select(selectedNow);
}

TargetSelection::~TargetSelection() {
    if (selected && selectedNow) {
        target->Deselect();
    }
}

void CGenericTarget::CreateThreads(const ProcessorEntry& processor, zel::logger& logger) {
    const STPID threadId = STPID::ForThread(id_, static_cast<std::uint16_t>(processor.index));
    std::unique_ptr<CGenericThread> made =
        CreateThread(threadId, comms_, processor, this, logger, nullptr);
    made->SetAllStopMode(allStopMode_);
    // Each hardware thread keeps the program loaded onto it.
    GiveProgramFileContext(*made);
    Insert(std::move(made));
}

void CGenericTarget::GiveProgramFileContext(CGenericThread& thread) {
    // The manager outlives the threads (the registry's, or the target's own, declared before
    // them), so the context only borrows it.
    CObjFileManagerImpl* manager = programFiles_ ? programFiles_ : ownProgramFiles_.get();
    if (manager != nullptr) {
        thread.SetProgramFileContext(std::make_unique<ProgramFileContext>(
            thread, std::shared_ptr<CObjFileManager>(std::shared_ptr<void>(), manager)));
    }
}

CGenericTarget::ThreadList::const_iterator CGenericTarget::LowerBound(const STPID& id) const {
    return std::lower_bound(threads_.begin(), threads_.end(), id, LessById);
}

CGenericThread* CGenericTarget::FindExact(const STPID& id) const {
    auto found = LowerBound(id);
    if (found == threads_.end() || id < (*found)->id()) {
        return nullptr;
    }
    return found->get();
}

void CGenericTarget::Insert(std::unique_ptr<CGenericThread> thread) {
    auto position = std::upper_bound(
        threads_.begin(), threads_.end(), thread->id(),
        [](const STPID& id, const std::unique_ptr<CGenericThread>& t) { return id < t->id(); });
    threads_.insert(position, std::move(thread));
}

void CGenericTarget::ForgetLastFound() {
    lastFoundId_ = STPID();
    lastFoundThread_ = nullptr;
}

void CGenericTarget::ProgramChangedForThread(const STPID& id, std::uint32_t flag) {
    CGenericThread* thread = FindThread(id);
    if (thread != nullptr && thread->comms()) {
        thread->comms()->ProgramChanged(id, flag);
    }
}

void CGenericTarget::ProgramChangedForThreads(const STPID& id, std::uint32_t flag) {
    for (const std::unique_ptr<CGenericThread>& thread : threads_) {
        const STPID& each = thread->id();
        const bool matches =
            each == id || (!id.NamesThread() && each.NamesThread() && each.CoreId() == id);
        if (matches) {
            if (thread->comms()) {
                thread->comms()->ProgramChanged(each, flag);
            }
        } else if (!each.NamesThread()) {
            thread->RefreshFrames();
        }
    }
}

void CGenericTarget::ForgetOSThreads(const STPID& id) {
    if (id.NamesThread()) {
        return;
    }
    ProgramChangedForThreads(id, 0);
    if (CGenericThread* thread = FindThread(id)) {
        thread->RefreshFrames();
    }
}

CGenericThread* CGenericTarget::FindThread(const STPID& id) {
    if (id == lastFoundId_) {
        return lastFoundThread_;
    }
    CGenericThread* found = FindExact(id);
    if (found) {
        lastFoundId_ = id;
        lastFoundThread_ = found;
    }
    return found;
}

bool CGenericTarget::HasThread(const STPID& id) const {
    return FindExact(id) != nullptr;
}

CGenericThread* CGenericTarget::GetThread(std::size_t index) const {
    return index < threads_.size() ? threads_[index].get() : nullptr;
}

CGenericThread* CGenericTarget::AddChildThread(const STPID& id, CGenericThread& parent,
                                               std::uint32_t flags, std::uint32_t value,
                                               const std::string& name, zel::logger& logger) {
    const bool separateContext = (flags & kSeparateContext) != 0;
    ProcessorEntry processor = parent.description();
    processor.flags = flags;
    if (separateContext) {
        processor.processorType = value;
        processor.name.clear();
        // An x86 process (behind a gdbserver) is little-endian, whatever byte order its parent
        // target was given for the targets it serves.
        if (thread_factory::ModelForProcessorType(value) == thread_factory::ThreadModel::i386) {
            processor.threadWord = 0;
        }
    }
    std::unique_ptr<CGenericThread> made =
        CreateThread(id, parent.comms(), processor, this, logger, &parent);
    CGenericThread* child = made.get();
    // The name the OS reported is what scripts see of the thread; a thread of a context of its
    // own also says what runs it.
    std::string text = name;
    if (separateContext) {
        text += ": " + child->GetThreadTypeName();
        if (!child->GetProcessorName().empty()) {
            text += "-" + child->GetProcessorName();
        }
    }
    child->SetThreadText(text);
    child->SetAllStopMode(allStopMode_);
    ThreadConnection connection(*child, false);

    COSInfo info = parent.osInfo();
    if (info.osKind != COSInfo::kNoOS && !info.hasStub) {
        child->SetRunState(2);
    }
    Insert(std::move(made));
    child->SetOSTransport(parent.GetOSTransport());
    ForgetLastFound();
    if ((flags & kShareBreakpoints) != 0) {
        // Linked with its parent, the child sees the parent's group breakpoints as its own.
        breakpointList_.RecordSharing(id, parent.id());
        breakpointList_.LinkThreads(parent, *child);
    }

    info.kernelThread = (flags & kKernelThread) != 0;
    // A thread an OS stub reports is reached through the stub: it gets its own OS comms.
    child->SetOSInfo(info, separateContext || HasStub(info));
    // A real-time kernel's task runs its core's program; a process a gdbserver debugs runs a
    // program of its own (a shader thread takes its program from the server).
    if (!separateContext && !info.hasStub && info.osKind >= COSInfo::kFirstRTOS &&
        info.osKind <= COSInfo::kLastRTOS) {
        parent.LendProgramFileContext(*child);
    } else if (separateContext && IsGdbServerTarget() &&
               child->GetProcessorType() != kShaderProcessorType) {
        GiveProgramFileContext(*child);
        // A process's memory is what its server maps: the server refuses what is not, rather
        // than the core's own address map.
        child->GetMemoryMap(0)->AllowAll();
    }
    if (separateContext) {
        const bool started = (flags & kStartedThread) != 0;
        COSInfo own;
        own.osKind = COSInfo::kChildThread;
        own.osVariant = COSInfo::kChildThread;
        own.startedThread = started;
        child->osInfo() = own;
        if (started) {
            parent.osInfo().startedThread = true;
        }
    }
    return child;
}

std::size_t CGenericTarget::RemoveThread(const STPID& id) {
    auto found = LowerBound(id);
    if (found == threads_.end() || id < (*found)->id()) {
        return threads_.size();
    }
    breakpointList_.RemoveThread(id);
    // The collector's source reads a hardware thread of this core: it ends before one goes.
    if (!(*found)->id().NamesThread()) {
        StopTraceDataCollector();
    }
    // Register writes still pending reach a core that can take them before the thread goes.
    bool debuggable = false;
    if (comms_ && comms_->IsCoreDebuggable((*found)->id(), debuggable) && debuggable) {
        (*found)->FlushAllContexts();
    }
    // The flush may have touched breakpoints of the thread again. Its breakpoints go with it,
    // while it can still take them out of memory.
    breakpointList_.ForgetThread(**found);
    ForgetLastFound();
    auto next = threads_.erase(found);
    return static_cast<std::size_t>(std::distance(threads_.begin(), next));
}

bool CGenericTarget::RemoveAllThreads() {
    StopTraceDataCollector();
    while (!threads_.empty()) {
        RemoveThread(threads_.back()->id());
    }
    return true;
}

void CGenericTarget::DropOSThread(const STPID& id, bool flag) {
    CGenericThread* thread = FindExact(id);
    if (!thread) {
        return;
    }
    // A process a gdbserver attached to, rather than started, stays until the gdbserver lets go.
    const bool attachedProcess =
        id.NamesThread() && thread->parent() &&
        thread->parent()->description().processorType == CGenericThread::kGdbServer &&
        !thread->osInfo().startedThread;
    if (attachedProcess || !thread->comms()) {
        return;
    }
    thread->comms()->RemoveThread(id, flag);
    RemoveThread(id);
}

void CGenericTarget::RemoveChildThreads(const STPID& id, bool flag) {
    // A gdbserver keeps the processes it attached to, rather than started, until it lets go.
    if (IsGdbServerTarget()) {
        const CGenericThread* named = FindExact(id);
        if (named && !named->osInfo().startedThread) {
            return;
        }
    }
    std::size_t position = 0;
    while (position < threads_.size()) {
        CGenericThread& thread = *threads_[position];
        const bool sameKind = id.kind == 0 || thread.id().kind == id.kind;
        if (!sameKind || !thread.id().NamesThread()) {
            if (id.kind == 0 && !thread.id().NamesThread()) {
                thread.DisableOSAwareness();
            }
            ++position;
            continue;
        }
        const STPID childId = thread.id();
        if (thread.comms()) {
            thread.comms()->RemoveThread(childId, flag);
        }
        position = RemoveThread(childId);
    }
}

bool CGenericTarget::SetOSAwareness(const STPID& id, bool useStub, std::uint32_t osKind,
                                    const std::string& stubAddress) {
    CGenericThread* thread = FindExact(id);
    if (!thread || IsGdbServerTarget() || id.NamesThread()) {
        return false;
    }
    if (registry_ && registry_->SharedLibraryTrackingState(id) == 1) {
        return false;
    }
    return thread->EnableOSAwareness(useStub, osKind, stubAddress);
}

void CGenericTarget::ResetThread(const STPID& id) {
    if (!FindExact(id) || IsGdbServerTarget() || id.NamesThread()) {
        return;
    }
    RemoveChildThreads(id, false);
    if (CGenericThread* thread = FindExact(id)) {
        thread->DisableOSAwareness();
    }
}

bool CGenericTarget::TestConnectAllThreads() {
    bool all = true;
    for (const auto& thread : threads_) {
        all = thread->TestConnect() && all;
    }
    return all;
}

bool CGenericTarget::AttachGdbServer(const STPID& id, const std::string& options) {
    CGenericThread* thread = FindExact(id);
    if (thread == nullptr || id.NamesThread()) {
        return false;
    }
    try {
        thread->SetComms(comms_factory::MakeGdbServerAttachment(comms_, *thread, options));
    } catch (const std::runtime_error& error) {
        GetLogger().warning(error.what());
        return false;
    }
    // The server downloads and starts the programs loaded on it: no image is written through
    // memory, which holds nothing before a process runs.
    SetLoadsByTarget(true);
    return true;
}

bool CGenericTarget::Select(bool& selectedNow) {
    SingleTargetLookup own(*this);
    TargetLookup& lookup = registry_ ? *registry_ : own;
    return SelectTarget(lookup, STPID::ForCoreContext(id_), *comms_, selectedNow);
}

void CGenericTarget::Deselect() {
    if (comms_->IsCurrentTarget(STPID::ForCoreContext(id_))) {
        comms_->DeselectTarget();
    }
}

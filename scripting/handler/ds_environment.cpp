#include "scripting/handler/ds_environment.h"

#include "debug/breakpoints/breakpoint_request.h"
#include "debug/download/download_request.h"
#include "debug/download/progress.h"
#include "debug/facade/vorn.h"
#include "debug/targets/os_info.h"
#include "debug/targets/target.h"
#include "debug/threads/program_file_context.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "objfile/obj_file_mux.h"
#include "objfile/support/symbol_access_lock.h"
#include "scripting/handler/bin_progress_adaptor.h"
#include "scripting/handler/thread_callbacks.h"
#include "scripting/values/script_error.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace {

const char* const environment_name = "RE-dadozi";
const char* const debug_stub_unavailable =
    "Unable to connect to debug stub, please check connection or debug stub version";
const char* const unknown_operating_system = "Unable to identify operating system";
const char* const load_cancelled = "The download has been cancelled by the user";

// The processor type of the MIPS coherence manager, which owns the trace of its probe.
constexpr std::uint32_t coherence_manager_type = 0x2002;

// The words of a trace configuration that the owner keeps for its group.
constexpr std::size_t owner_words[] = {1, 3};
constexpr std::size_t owner_configuration_size = 4;

// Load flags of the environment's own (the loader's are download_request's): the load targets
// the current thread as it is (the two low bits), symbols only; the load goes to a fresh
// container, the thread's own kept; the load log is written; warnings raise an exception.
constexpr std::uint32_t load_onto_current = 2;
constexpr std::uint32_t load_flag_fresh_container = 0x10;
constexpr std::uint32_t load_flag_write_log = 0x100;
constexpr std::uint32_t load_flag_warnings_raise = 0x40000000;
// Leaves the program's OS features (OS detection, overlay manager, file-server hooks) alone.
constexpr std::uint32_t load_flag_no_os_features = 0x100;
// The reset kinds of a load: the second flag asks for the hard one.
constexpr std::int32_t no_reset = 0;
constexpr std::int32_t hard_reset = 2;

bool IsCoherenceManagerCore(CVORN& registry, const STPIDCore& core) {
    const ConnectedCore info = registry.targetView.GetTargetInfo(core);
    return std::any_of(info.processors.begin(), info.processors.end(),
                       [](const ProcessorEntry& processor) {
                           return processor.processorType == coherence_manager_type;
                       });
}

} // namespace

DSEnvironment::DSEnvironment(CVORN* registry, const ModuleVersion& version)
    : registry_(registry), targetList_(registry), version_(version) {}

DSEnvironment::~DSEnvironment() = default;

CVORN* DSEnvironment::Registry() {
    return registry_;
}

STPID DSEnvironment::CurrentTarget() {
    return currentTarget_;
}

void DSEnvironment::Disconnect() {
    targetList_.Disconnect();
}

void DSEnvironment::GetProfiler() {
    Scripting::ThrowError(std::string(environment_name) + " does not have a profiler");
}

void DSEnvironment::GetInternalSimulator() {
    Scripting::ThrowError(std::string(environment_name) + " does not have an internal simulator");
}

std::string DSEnvironment::GetVersion() {
    return zel::format_text("%d.%d.%d", version_.major, version_.minor, version_.revision);
}

std::string DSEnvironment::GetName() {
    return environment_name;
}

void DSEnvironment::RegisterThreadCallbacks(ThreadCallbacks* callbacks) {
    targetList_.SetThreadCallbacks(callbacks);
}

void DSEnvironment::ProcessPendingTargets(zel::logger& logger) {
    targetList_.ProcessPendingTargets(&logger);
}

STPID DSEnvironment::GetFirstTarget() {
    return targetList_.GetFirstTarget();
}

STPID DSEnvironment::GetNextTarget(const STPID& target) {
    return targetList_.GetNextTarget(target);
}

void DSEnvironment::SelectTarget(const STPID& target, const std::string& argumentName) {
    if (!targetList_.ContainsTarget(target)) {
        throw Scripting::InvalidArgError("Target identifier not found", argumentName);
    }
    currentTarget_ = target;
}

STPID DSEnvironment::GetFirstThread() {
    return targetList_.GetFirstThread(currentTarget_);
}

STPID DSEnvironment::GetNextThread(const STPID& thread) {
    return targetList_.GetNextThread(thread);
}

std::vector<VrellSerialNum> DSEnvironment::GetConnectedProbes() {
    return targetList_.GetConnectedProbes();
}

std::vector<STPID> DSEnvironment::AddTarget(const VrellSerialNum& probe,
                                            const Nail::OptionMap& options, zel::logger& logger) {
    if (targetList_.HasProbe(probe)) {
        Scripting::ThrowError(zel::format_text(
            "Attempted to add %s more than once, use RemoveTarget to rescan a target",
            probe.ToString().c_str()));
    }
    ProcessPendingTargets(logger);
    std::vector<STPID> found = targetList_.AddProbe(&logger, probe, options);
    currentTarget_ = found.empty() ? STPID() : found.front();
    return found;
}

std::vector<STPID> DSEnvironment::UseTarget(const VrellSerialNum& probe,
                                            const Nail::OptionMap& options, zel::logger& logger) {
    const std::vector<VrellSerialNum> connected = targetList_.GetConnectedProbes();
    if (connected.size() == 1 && connected.front() == probe) {
        return GetAllTargets();
    }
    Disconnect();
    return AddTarget(probe, options, logger);
}

std::vector<STPID> DSEnvironment::GetAllTargets() {
    return targetList_.GetAllTargets();
}

std::map<VrellSerialNum, ScanFailure> DSEnvironment::GetUnconnectedTargets() {
    return targetList_.GetUnconnectedTargets();
}

bool DSEnvironment::RemoveTarget(const VrellSerialNum& probe) {
    return targetList_.RemoveProbe(probe);
}

std::vector<std::string> DSEnvironment::GetDiagnosticFileList(const VrellSerialNum& probe) {
    return targetList_.GetDiagnosticFileList(probe);
}

std::string DSEnvironment::GetDiagnosticFile(const VrellSerialNum& probe, const std::string& name) {
    return targetList_.GetDiagnosticFile(probe, name);
}

bool DSEnvironment::IsResetPending(const VrellSerialNum& probe) {
    return targetList_.IsResetPending(probe);
}

void DSEnvironment::AcknowledgeReset(const VrellSerialNum& probe) {
    targetList_.AcknowledgeReset(probe);
}

std::vector<TargetEvent> DSEnvironment::TakeThreadEvents(const STPID& thread) {
    return targetList_.TakeThreadEvents(thread);
}

void DSEnvironment::EnableDelayedStdInput() {
    targetList_.EnableDelayedStdInput();
}

std::vector<STPID> DSEnvironment::GetChildThreads(const STPID& thread) {
    return registry_->threadView.GetChildThreadIds(thread);
}

std::vector<STPIDCore> DSEnvironment::GetBoardSupport(const VrellSerialNum& probe) {
    return registry_->GetProbeTargets(probe);
}

bool DSEnvironment::ConnectDebugStub(const STPID& thread) {
    return registry_->targetView.EnableOSDebug(thread);
}

void DSEnvironment::DisconnectDebugStub(const STPID&) {}

std::uint32_t DSEnvironment::EnableOSDebug(const STPID& thread) {
    if (!ConnectDebugStub(thread)) {
        DisconnectDebugStub(thread);
        Scripting::ThrowError(debug_stub_unavailable);
    }
    const std::uint32_t kind = registry_->threadView.GetOSInfo(thread).osKind;
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 5:
        return std::uint32_t{1} << (kind - 1);
    default:
        DisconnectDebugStub(thread);
        Scripting::ThrowError(unknown_operating_system);
    }
}

void DSEnvironment::DisableOSDebug(const STPID& thread) {
    DisconnectDebugStub(thread);
}

namespace {

// The capture file's lines of a core's performance-counter records (four words each: group,
// counter pair, control, count): the running record index twice, the group, the record's place
// in its run of records of one group, and the count.
std::string PerformanceCounterLines(const std::vector<std::uint32_t>& records) {
    std::string lines;
    std::uint32_t place = 0;
    for (std::size_t i = 0; i + 4 <= records.size(); i += 4) {
        if (i > 0 && records[i] != records[i - 4]) {
            place = 0;
        }
        const auto index = static_cast<unsigned>(i / 4);
        char line[96];
        std::snprintf(line, sizeof line, "C%u(pm%u)%u:%u=0x%08x\n", index, index,
                      static_cast<unsigned>(records[i]), static_cast<unsigned>(place),
                      static_cast<unsigned>(records[i + 3]));
        lines += line;
        ++place;
    }
    return lines;
}

// The thread's program-file container, looked up under the registry lock; null when it has none.
ProgramFileContext* ContainerOf(CVORN& registry, const STPID& thread) {
    return registry.threadView.GetProgramFileContext(thread);
}

// The script's reporter as the progress object of a program load. A reporter that answers that
// the work should stop cancels the load: the loader looks at Cancelled() while it waits for its
// worker, and so does the environment once the load is over. (The worker reports positions; the
// flag is atomic for that.)
class ScriptLoadProgress : public Scripting::BinProgressAdaptor {
public:
    using BinProgressAdaptor::BinProgressAdaptor;
    bool Cancelled() override { return refused_ || BinProgressAdaptor::Cancelled(); }
    bool SetPosition(std::int32_t position) override {
        return Note(BinProgressAdaptor::SetPosition(position));
    }
    bool SetSubPosition(std::int32_t position) override {
        return Note(BinProgressAdaptor::SetSubPosition(position));
    }

private:
    bool Note(bool goOn) {
        if (!goOn) {
            refused_ = true;
        }
        return goOn;
    }

    std::atomic<bool> refused_{false};
};

// The thread's breakpoints are suppressed for the length of a load and active again after it,
// also when it fails.
class SuppressedBreakpoints {
public:
    SuppressedBreakpoints(CVORN& registry, const STPID& thread)
        : registry_(registry), thread_(thread) {
        registry_.threadView.SuppressAllBreakpointsOnTarget(thread_, 0, 0);
    }
    // Neutral for a thread that went with its target meanwhile.
    ~SuppressedBreakpoints() { registry_.threadView.ActivateAllBreakpointsOnTarget(thread_, 0, 0); }
    SuppressedBreakpoints(const SuppressedBreakpoints&) = delete;
    SuppressedBreakpoints& operator=(const SuppressedBreakpoints&) = delete;

private:
    CVORN& registry_;
    STPID thread_;
};

// A thread's own program-file container is out on loan while a load goes to a fresh one, and
// comes back when the load is done with it, also when the load fails.
class ProgramFileContainerLoan {
public:
    ProgramFileContainerLoan(CVORN& registry, const STPID& thread, bool lend)
        : registry_(registry), thread_(thread) {
        if (lend) {
            own_ = registry_.threadView.GiveFreshProgramFileContext(thread_);
        }
    }
    ~ProgramFileContainerLoan() { Return(); }
    ProgramFileContainerLoan(const ProgramFileContainerLoan&) = delete;
    ProgramFileContainerLoan& operator=(const ProgramFileContainerLoan&) = delete;

    // The fresh container goes with what was loaded into it.
    void Return() {
        if (own_) {
            registry_.threadView.RestoreProgramFileContext(thread_, std::move(own_));
            own_.reset();
        }
    }

private:
    CVORN& registry_;
    STPID thread_;
    std::shared_ptr<ProgramFileContext> own_;
};

// The child threads that run their parent's program: the thread contexts of a MIPS MT core, and
// the child threads the target made that have a debug stub.
bool RunsTheParentsProgram(const COSInfo& info) {
    return info.osKind == COSInfo::kThreadContext ||
           (info.osKind == COSInfo::kChildThread && info.hasStub) ||
           (info.osKind >= COSInfo::kFirstRTOS && info.osKind <= COSInfo::kLastRTOS &&
            !info.hasStub);
}

// Drops what a load left of the program in the container.
void UnloadProgram(ProgramFileContext& container) {
    DummyProgress quiet;
    container.ReloadAndNotify(quiet, false, true);
}

} // namespace

STPID DSEnvironment::LoadProgramFile(const std::string& path, std::uint32_t flags, bool second,
                                     const std::string& commandLine, zel::bin_progress& progress,
                                     zel::logger& logger) {
    const bool ontoCurrent = (flags & 3u) == load_onto_current;
    const std::vector<BreakpointListEntry> kept = BreakpointsOfTheSameProgram(path);
    const STPID loadThread = LoadThreadFor(flags);
    // A Linux thread, or a load that asks for it, loads into a container of its own: what the
    // thread held stays its program.
    ProgramFileContainerLoan loan(
        *registry_, loadThread,
        !ontoCurrent && (registry_->threadView.GetOSInfo(loadThread).osKind == COSInfo::kLinux ||
                         (flags & load_flag_fresh_container) != 0));
    ProgramFileContext* container = ContainerOf(*registry_, loadThread);
    if (container == nullptr) {
        return Environment::LoadProgramFile(path, flags, second, commandLine, progress, logger);
    }
    // A synchronous load writes the image too.
    if ((flags & download_request::kSynchronous) != 0) {
        flags |= download_request::kBinary;
    }
    targetList_.ClearLoadedTarget();

    CDownLoadRequest request;
    request.path = path;
    request.flags = flags;
    request.debugInfoOption = container->debugInfoOption;
    request.overlaySupport = container->overlaySupport;
    request.loadAddresses = container->loadAddresses;
    request.commandLine = commandLine;
    request.resetKind = second ? hard_reset : no_reset;
    // The handler runs the program afterwards as the script asked.
    request.postLoadAction = post_load_action::kNone;
    request.fileTime = static_cast<std::int32_t>(Scripting::ProgramFileTimeStamp(path));
    request.writeLoadLog = (flags & load_flag_write_log) != 0 ? 1 : 0;

    ScriptLoadProgress adaptor(progress);
    std::string messages;
    std::string failure;
    {
        const SuppressedBreakpoints suppressed(*registry_, loadThread);
        failure = container->LoadProgramFile(request, messages, adaptor);
    }
    if (!failure.empty()) {
        UnloadProgram(*container);
        throw Scripting::LoadProgramFileError(failure);
    }
    if (adaptor.Cancelled()) {
        // Whatever the load kept of the program is not what the script asked for.
        UnloadProgram(*container);
        throw Scripting::OperationCancelled(load_cancelled);
    }

    {
        const CVORN::ScopedConnection connection(*registry_, loadThread);
        if ((flags & load_flag_no_os_features) == 0) {
            registry_->threadView.ApplyOSFeatures(loadThread, true);
        }
    }
    targetList_.ScanPendingTargets(&logger);
    const STPID loaded = targetList_.TakeLoadedTarget(loadThread);
    { const CVORN::ScopedConnection connection(*registry_, loaded); }
    if (loaded != loadThread) {
        // The program runs on a thread of its own, which the load announced: it starts with the
        // breakpoints that the thread running the same program had.
        registry_->threadView.ClearAllBreakpointsOnTarget(loaded);
        for (const BreakpointListEntry& entry : kept) {
            std::uint32_t made = 0;
            std::string text;
            CreateBreakpoint(loaded, made, entry.request, false, text, 0);
        }
    }
    // The thread that runs the program follows its dynamic loader, whether it is the thread
    // loaded onto or one the load started.
    registry_->threadView.InstallSharedLibraryNotifier(loaded, request);
    loan.Return();

    registry_->threadView.ReinstallAllBreakpoints(loadThread);
    for (const STPID& child : registry_->threadView.GetChildThreadIds(loadThread)) {
        if (RunsTheParentsProgram(registry_->threadView.GetOSInfo(child))) {
            registry_->threadView.GetThreadMemoryInfo(child, loadThread);
        }
    }
    if ((flags & load_flag_warnings_raise) != 0 && !messages.empty()) {
        throw Scripting::LoadProgramFileNonFatalError(messages);
    }
    return loaded;
}

std::vector<BreakpointListEntry>
DSEnvironment::BreakpointsOfTheSameProgram(const std::string& path) {
    const std::vector<STPID> children = registry_->threadView.GetChildThreadIds(currentTarget_);
    const STPID looked = children.empty() ? currentTarget_ : children.front();
    if (!looked.NamesThread()) {
        return {};
    }
    const ProgramFileContext* container = ContainerOf(*registry_, looked);
    if (container == nullptr) {
        return {};
    }
    std::string wanted = path;
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    if (!boost::iequals(container->ProgramFileName(), wanted)) {
        return {};
    }
    return registry_->threadView.GetBreakpointsRaw(looked, 0, 0, 0);
}

STPID DSEnvironment::LoadThreadFor(std::uint32_t flags) {
    if ((flags & 3u) == load_onto_current ||
        registry_->threadView.GetThreadOSData(currentTarget_)) {
        return currentTarget_;
    }
    const STPID core = currentTarget_.CoreId();
    const std::vector<STPID> children = registry_->threadView.GetChildThreadIds(core);
    if (!children.empty() && registry_->threadView.GetThreadOSData(children.front())) {
        return children.front();
    }
    return core;
}

void DSEnvironment::LoadProgramFileSymbols(const std::string& path, const TargetAddress& address,
                                           zel::bin_progress& progress) {
    const STPID target = currentTarget_.CoreId();
    ProgramFileContext* container = ContainerOf(*registry_, target);
    if (container == nullptr) {
        Environment::LoadProgramFileSymbols(path, address, progress);
        return;
    }
    progress.info("Loading symbols for " + path);
    {
        ScriptLoadProgress adaptor(progress);
        CProgressDisplayWrapper reporter(adaptor);
        const std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        CObjFileMux& files = *container->ProgramFile();
        if (files.LoadSharedObject(path, address.value, nullptr, &reporter, true) == 0) {
            throw Scripting::LoadProgramFileError("Failed to load \"" + path + "\"" +
                                                  files.ErrorText());
        }
    }
    ProgramChanged(*container);
    progress.info("Loaded symbols for " + path);
}

void DSEnvironment::UnloadProgramFileSymbols(const std::string& name) {
    ProgramFileContext* container = ContainerOf(*registry_, currentTarget_.CoreId());
    if (container == nullptr) {
        return;
    }
    {
        const std::lock_guard<SymbolAccessLock> symbols(SymbolAccessLock::Global());
        std::string file = name;
        container->ProgramFile()->Unload(file);
    }
    ProgramChanged(*container);
}

void DSEnvironment::ProgramChanged(ProgramFileContext& container) {
    container.Refresh();
    registry_->threadView.ReinstallAllBreakpoints(container.TargetID());
}

bool DSEnvironment::UnloadProgramFileInfo() {
    ProgramFileContext* container = ContainerOf(*registry_, currentTarget_.CoreId());
    if (container == nullptr) {
        return false;
    }
    UnloadProgram(*container);
    registry_->threadView.ReinstallAllBreakpoints(currentTarget_.CoreId());
    return true;
}

STPID DSEnvironment::TraceOwnerOf(const STPID& thread) {
    if (registry_->threadView.GetTraceOption(thread)) {
        return thread;
    }
    for (const STPIDCore& core : registry_->GetProbeTargets(thread.corePart.probe)) {
        if (IsCoherenceManagerCore(*registry_, core)) {
            return STPID::ForThread(core, 0);
        }
    }
    return STPID();
}

STPID DSEnvironment::TraceOwnerOrSelf(const STPID& thread) {
    const STPID owner = TraceOwnerOf(thread);
    return owner.IsEmpty() ? thread : owner;
}

bool DSEnvironment::CopyOwnerTraceWords(const std::vector<std::uint32_t>& from,
                                        std::vector<std::uint32_t>& to) {
    if (from.size() < owner_configuration_size || to.size() < owner_configuration_size) {
        return false;
    }
    for (const std::size_t word : owner_words) {
        to[word] = from[word];
    }
    return true;
}

std::vector<std::uint32_t> DSEnvironment::GetTraceConfig(const STPID& thread) {
    const STPID first = targetList_.GetFirstThread(thread);
    std::vector<std::uint32_t> words = registry_->threadView.GetTraceConfigWords(first);
    const STPID owner = TraceOwnerOrSelf(first);
    if (owner != first) {
        CopyOwnerTraceWords(registry_->threadView.GetTraceConfigWords(owner), words);
    }
    return words;
}

void DSEnvironment::SetTraceConfig(const STPID& thread, const std::vector<std::uint32_t>& words) {
    const STPID first = targetList_.GetFirstThread(thread);
    const STPID owner = TraceOwnerOrSelf(first);
    if (owner != first) {
        std::vector<std::uint32_t> ownerWords = registry_->threadView.GetTraceConfigWords(owner);
        if (CopyOwnerTraceWords(words, ownerWords)) {
            registry_->threadView.SetTraceConfigWords(owner, ownerWords);
        }
    }
    registry_->threadView.SetTraceConfigWords(first, words);
}

std::uint32_t DSEnvironment::GetTraceWordSize(const STPID& thread) {
    return static_cast<std::uint32_t>(registry_->threadView.GetTraceWordSize(thread));
}

std::uint32_t DSEnvironment::NumTraceEntries(const STPID& thread) {
    return static_cast<std::uint32_t>(registry_->threadView.GetTraceEntryCount(
        TraceOwnerOrSelf(thread), GetTraceWordSize(thread)));
}

std::vector<STPID> DSEnvironment::TraceMembers(const STPID& thread, const STPID& owner) {
    std::vector<STPID> members;
    for (const STPID& target : targetList_.TargetsOnSameProbe(thread)) {
        if (target == owner || (!members.empty() && STPID::SameCore(members.back(), target))) {
            continue;
        }
        members.push_back(target);
    }
    return members;
}

void DSEnvironment::StartTrace(const STPID& thread) {
    const STPID owner = TraceOwnerOf(thread);
    const std::vector<STPID> members = TraceMembers(thread, owner);
    // Each member is prepared from the configuration words it holds itself; the owner's words 1
    // and 3 are those of the group, which SetTraceConfig keeps in step.
    for (const STPID& member : members) {
        const CVORN::ScopedConnection connection(*registry_, member);
        registry_->threadView.ConfigureTrace(member, std::string(), false);
    }
    if (!owner.IsEmpty()) {
        const CVORN::ScopedConnection connection(*registry_, owner);
        registry_->threadView.ConfigureTrace(owner, std::string(), true);
    }
    for (const STPID& member : members) {
        const CVORN::ScopedConnection connection(*registry_, member);
        registry_->threadView.StartTrace(member, false);
    }
    if (!owner.IsEmpty()) {
        const CVORN::ScopedConnection connection(*registry_, owner);
        registry_->threadView.StartTrace(owner, true);
    }
}

void DSEnvironment::StopTrace(const STPID& thread) {
    const STPID owner = TraceOwnerOf(thread);
    for (const STPID& member : TraceMembers(thread, owner)) {
        const CVORN::ScopedConnection connection(*registry_, member);
        registry_->threadView.StopTrace(member, false);
    }
    if (!owner.IsEmpty()) {
        const CVORN::ScopedConnection connection(*registry_, owner);
        registry_->threadView.StopTrace(owner, true);
    }
}

std::vector<std::uint8_t> DSEnvironment::ReadTrace(const STPID& thread, std::uint32_t count,
                                                   bool flag) {
    const STPID source = TraceOwnerOrSelf(thread);
    const std::uint32_t wordSize = GetTraceWordSize(thread);
    const CVORN::ScopedConnection connection(*registry_, source);
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t word :
         registry_->threadView.ReadTrace(source, count, wordSize, flag)) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(word >> shift));
        }
    }
    return bytes;
}

void DSEnvironment::InitTraceCalibration(const STPID& thread, std::int32_t value) {
    registry_->threadView.WriteTraceControl(thread, static_cast<std::uint32_t>(value));
    registry_->threadView.WriteTraceControl(TraceOwnerOf(thread),
                                            static_cast<std::uint32_t>(value));
}

void DSEnvironment::TraceCalibrate(const STPID& thread, std::int32_t value, bool flag) {
    registry_->threadView.WriteTraceControlFlagged(TraceOwnerOf(thread),
                                                   static_cast<std::uint32_t>(value), flag);
}

std::int32_t DSEnvironment::ProbeWidth(const STPID& thread) {
    return registry_->threadView.GetTraceModeBits(TraceOwnerOf(thread));
}

std::string DSEnvironment::GetTraceConfiguration(const STPID& thread) {
    const STPID owner = TraceOwnerOf(thread);
    std::string text;
    for (const STPID& member : TraceMembers(thread, owner)) {
        const std::string memberText = registry_->threadView.GetTraceCaptureHeader(member, false);
        text += memberText;
        if (!memberText.empty()) {
            text += "[section 2]\n";
            // A core whose trace is on adds its performance-counter records.
            const std::vector<std::uint32_t> words =
                registry_->threadView.GetTraceConfigWords(member);
            if (!words.empty() && (words[0] & 0x8000u) != 0) {
                text += PerformanceCounterLines(registry_->threadView.GetRegisterGroups(member));
            }
        }
    }
    if (!owner.IsEmpty()) {
        text += registry_->threadView.GetTraceCaptureHeader(owner, true);
    }
    return text;
}

std::int32_t DSEnvironment::GetTraceTypes(const STPID& thread) {
    return registry_->threadView.ReadTraceConfigurationWord(TraceOwnerOrSelf(thread));
}

bool DSEnvironment::CreateBreakpoint(const STPID& thread, std::uint32_t& breakpoint,
                                     const CBreakpointRequest& request, bool, std::string& text,
                                     std::uint32_t preferred) {
    try {
        const BreakpointIdentifier made =
            registry_->threadView.CreateBreakpoint(thread, request, text, preferred);
        breakpoint = static_cast<std::uint32_t>(made.number);
        return true;
    } catch (const Scripting::Error&) {
        // Script errors of the registry keep their class.
        throw;
    } catch (const std::runtime_error& e) {
        Scripting::ThrowError(e.what());
    }
}

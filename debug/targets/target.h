#pragma once

// One debug target: one core of a connected probe or simulator, with the hardware threads the
// core offers and the child threads (OS threads, thread contexts) added to it later. Everything
// done on a core or on one of its threads goes through its target, which owns the thread
// objects, keeps them sorted by identifier and finds them through a one-entry cache.

#include "debug/breakpoints/breakpoint_description.h"
#include "debug/breakpoints/breakpoint_request.h"
#include "debug/comms/comms.h"
#include "debug/comms/description_head.h"
#include "debug/targets/breakpoint_creation.h"
#include "debug/targets/register_symbol_table.h"
#include "debug/targets/stpid.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/targets/target_disassembly.h"
#include "debug/targets/thread_stop_state.h"
#include "debug/threads/processor_entry.h"
#include "debug/threads/target_thread_context.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bsp {
class CachedBspFileSystem;
class ZizContext;
} // namespace bsp
namespace targets {
class cpu_info;
}
namespace zel {
class logger;
class progress;
} // namespace zel

class GlobalVrellLock;
class CGenericThread;
class BreakpointManager;
class CBreakpoint;
class CMultiBreakpoint;
struct BreakpointListEntry;
struct CBreakpointRequest;
class ExecTraceManager;
class ProgramFileContainer;
class CTraceDataCollector;
class COSInfo;

// One core of a probe connection as the comms reported it.
struct ConnectedCore : DescriptionHead {
    // The head's name text; the board-support name when it is not empty.
    std::string headName;
    std::int32_t socIndex = -1;
    // The argument the comms gave the core's SoC.
    std::int32_t socArgument = 0;
    // The number of cores of the SoC before this one.
    std::int32_t index = -1;
    // What the comms keep about the core; empty from comms that keep nothing.
    boost::shared_ptr<void> coreInfo;
    // One entry per hardware thread.
    std::vector<ProcessorEntry> processors;

    // An entry that carries the core's options, SoC and core index, for the comms to complete.
    ProcessorEntry NewProcessor() const;
    void AddProcessor(const ProcessorEntry& processor) { processors.push_back(processor); }
    // The core without its processor entries.
    ConnectedCore PlainCopy() const;

    bool IsMips32() const;
    bool IsCoherenceManager() const;
};

// Where a target's file server and shared-library lookups start.
struct FileServerSettings {
    std::string currentDirectory = "/";
    std::string root;
    std::vector<std::string> searchPaths;
    bool output = true;
    bool verbose = false;
    // Asserts of target programs are put to the script; off, every one is passed over.
    bool asserts = true;
};

// Where the board-support descriptions of the cores are read from.
struct BoardSupportFiles {
    bsp::CachedBspFileSystem& fileSystem;
    // Empty: the default description folders.
    std::vector<std::string> searchDirectories;
};

// The registry's view that selection needs: the thread or target an identifier names, when it
// is one of the registry's.
class TargetLookup {
public:
    virtual CGenericThread* FindThreadOf(const STPID& id) = 0;
    virtual class CGenericTarget* FindTargetOf(const STPIDCore& core) = 0;
    // The members of the team the thread belongs to, in team order; empty when it is in none.
    virtual std::vector<STPID> TeamMembersOf(const STPID&) { return {}; }
    // The registry's logger; null when it has none.
    virtual zel::logger* Logger() { return nullptr; }
    // The state of the registry's shared-library tracking for the thread; 1 while a library
    // load is being followed, when OS awareness must not change.
    virtual std::uint32_t SharedLibraryTrackingState(const STPID&) { return 0; }
    // Takes the registry's lock, as the facade's entry points do; empty when the registry has no
    // lock of its own.
    virtual boost::shared_ptr<GlobalVrellLock> LockRegistry() { return {}; }

protected:
    ~TargetLookup() = default;
};

// What the cores of one SoC share, as the registry keeps it: the breakpoint indices they all
// draw from and the targets made for the SoC so far, lowest core first.
struct SocTargets {
    std::shared_ptr<BreakpointIndexMap> breakpointIndices = std::make_shared<BreakpointIndexMap>();
    std::vector<CGenericTarget*> targets;
};

// What the registry and the facade give a new target besides its core; each may be null.
struct TargetEnvironment {
    const SocTargets* soc = nullptr;
    // The facade's program-file cache; null: the core's multiplexer is made on its own.
    CObjFileManagerImpl* programFiles = nullptr;
    TargetNotifier* notifier = nullptr;
    // The probe was connected with all memory accessible: every thread made for the target,
    // child threads included, starts with one read-write region over all addresses.
    bool allMemory = false;
};

// Writes the settings list of a processor's configuration to logger, one line each.
void LogCpuConfiguration(zel::logger& logger, const std::string& processorName,
                         const targets::cpu_info& cpuInfo);

class CGenericTarget {
public:
    // Builds a hardware thread through the thread factory for every processor entry of core.
    // A core without processor entries is refused. registry, when given, answers for the
    // threads and targets of other cores when a selection has to release them. With board
    // files, the core's board support is loaded from them (except for a coherence manager).
    // With its SoC in the environment, the target gets a breakpoint manager over the SoC's
    // breakpoint indices, or shares the first target's when both cores are MIPS32.
    CGenericTarget(const STPIDCore& id, const ConnectedCore& core, const CommsPtr& comms,
                   FileServerSettings* sharedSettings, zel::logger& logger,
                   TargetLookup* registry = nullptr, const BoardSupportFiles* boardFiles = nullptr,
                   const TargetEnvironment* environment = nullptr);
    CGenericTarget(const CGenericTarget&) = delete;
    CGenericTarget& operator=(const CGenericTarget&) = delete;
    virtual ~CGenericTarget();

    const STPIDCore& id() const { return id_; }
    const CommsPtr& comms() const { return comms_; }
    const ConnectedCore& core() const { return core_; }

    // 2 for a MIPS64 core, else 1.
    std::uint32_t GetAddressClass() const;
    // The identifiers of the hardware threads, in list order.
    std::vector<STPID> GetHardwareThreadIds() const;
    // Whether notification code names an event of an OS-aware thread.
    bool IsOSThreadEvent(const STPID& threadId, std::uint32_t code);

    bool GetAllStopMode() const { return allStopMode_; }
    // Stores the mode and hands it to every thread; the last thread's answer.
    bool SetAllStopMode(bool allStop);
    // A core reached through a gdbserver, which keeps the OS state of its threads itself.
    bool IsGdbServerTarget() const;
    // A core reached through the remote debug agent of a Linux system.
    bool IsLinuxRemoteTarget() const;
    // Switches OS awareness on for a hardware thread (useStub: through a stub at the address
    // text). False for an OS thread, an unknown thread or a gdbserver target.
    bool SetOSAwareness(const STPID& id, bool useStub, std::uint32_t osKind,
                        const std::string& stubAddress);
    // Removes the child threads of a hardware thread and switches its OS awareness off.
    void ResetThread(const STPID& id);
    bool GetSourceStepFlag() const { return sourceStepFlag_; }

    FileServerSettings& GetFileServerSettings() { return *fileServerSettings_; }
    FileServerSettings& GetSharedLibrarySettings() { return *sharedLibrarySettings_; }
    void UseTargetSpecificFileServer(bool own);
    void UseTargetSpecificSharedLibraryPaths(bool own);
    bool IsUsingTargetSpecificFileServer() const { return fileServerSettings_ == &ownSettings_; }
    bool IsUsingTargetSpecificSharedLibraryPaths() const {
        return sharedLibrarySettings_ == &ownSettings_;
    }

    // The board support: reloaded from its files (nothing on a core behind a gdbserver), and
    // whether any file loaded since changed on disk. Null when the target was made without
    // board files.
    bsp::ZizContext* GetBoardSupport() const { return boardSupport_.get(); }
    bool ReloadBoardSupport(zel::progress& progress);
    bool ZIZFilesChanged() const;
    void ResetZIZFilesChanged();

    // The register-description items of the loaded board support (groups, registers and their
    // fields) whose names match the pattern, in the name matcher's order; each as the names
    // from its outermost enclosing item below the processor down to itself. Empty without a
    // loaded description.
    std::vector<std::vector<std::string>>
    GetMatchingHardwareItems(const std::string& pattern) const;

    // The registry the target was made with; null when none.
    TargetLookup* GetRegistry() const { return registry_; }
    // The registry's logger; the logger the target was made with when there is no registry
    // logger.
    zel::logger& GetLogger() const;

    // The text about the core's board support the facade shows: the core, the description
    // files loaded and the memory map. Empty behind a gdbserver.
    std::string DescribeBoardSupport();
    // Replaces the main memory map of every thread by one read-write region over all addresses.
    void MapAllMemory();
    // The board description file of the core: its own, else the one chosen for its probe.
    std::string BoardSupportFileName() const;
    // Whether the probe was connected with all memory accessible (see TargetEnvironment).
    bool AllMemoryOption() const { return allMemory_; }

    // The symbol table of the core's memory-mapped registers, over the multiplexer of the core's
    // program files; rebuilt with the register description at every board-support load.
    CIOSymbolTable& GetSymbolTable() const { return *symbolTable_; }

    CBreakpointList& GetBreakpointList() { return breakpointList_; }
    // Joins the later threads of the list to the first in the breakpoint manager.
    void JoinTeamBreakpoints(const std::vector<STPID>& threads) {
        breakpointList_.JoinTeam(threads);
        for (const STPID& id : threads) {
            breakpointList_.RegisterThread(FindThread(id));
        }
    }
    // Breakpoint events go to the facade's notifier; without one they are dropped.
    void SetNotifier(TargetNotifier* notifier) { notifier_ = notifier; }
    void NotifyBreakpointManager(const std::vector<STPID>& ids, std::uint32_t code,
                                 const BreakpointNotice& info);
    // Hands an event for the identifiers to the notifier with this target; 1 without a notifier.
    NOTIFICATION_STATUS NotifyTargets(const std::vector<STPID>& ids, APPNOTIFY kind,
                                      const CNotifyParmeter& parameter);
    TargetNotifier* GetNotifier() const { return notifier_; }

    // Objects of other subsystems that the threads reach through their target; null until set.
    ProgramFileContainer* GetProgramFile() const { return programFile_; }
    void SetProgramFile(ProgramFileContainer* programFile) { programFile_ = programFile; }
    const std::shared_ptr<BreakpointManager>& GetBreakpointManager() const {
        return breakpointList_.manager();
    }
    void SetBreakpointManager(std::shared_ptr<BreakpointManager> manager) {
        breakpointList_.SetManager(std::move(manager));
    }
    ExecTraceManager* GetExecTraceManager() const { return execTraceManager_; }
    // What the threads of the core share, their trace configuration words among it; it outlives
    // every thread of the target.
    TargetThreadContext* CoreState() { return &coreState_; }
    void SetExecTraceManager(ExecTraceManager* manager) { execTraceManager_ = manager; }
    // The hardware comparators taken by breakpoints of any of the target's threads, one bit each:
    // the threads of a core draw from one block of comparators.
    std::uint32_t& ComparatorsInUse() { return comparatorsInUse_; }

    // The program of a thread changed. The thread's comms hear of it with the flag (1: a program
    // file was loaded); nothing without such a thread.
    void ProgramChangedForThread(const STPID& id, std::uint32_t flag);
    // The same for the thread of the identifier and every software thread and thread context of
    // it; the other hardware threads refresh their frames.
    void ProgramChangedForThreads(const STPID& id, std::uint32_t flag);
    // Drops the operating-system threads derived for a hardware thread from its program (its
    // comms hear of a change with flag 0) and refreshes the thread; nothing for a software
    // thread.
    void ForgetOSThreads(const STPID& id);

    // The thread list.
    void CreateThreads(const ProcessorEntry& processor, zel::logger& logger);
    CGenericThread* FindThread(const STPID& id);
    bool HasThread(const STPID& id) const;
    CGenericThread* GetThread(std::size_t index) const;
    std::size_t GetThreadCount() const { return threads_.size(); }
    // Flag bits of AddChildThread.
    static constexpr std::uint32_t kShareBreakpoints = 1u << 0;
    static constexpr std::uint32_t kStartedThread = 1u << 29;
    static constexpr std::uint32_t kSeparateContext = 1u << 30;
    static constexpr std::uint32_t kKernelThread = 1u << 31;
    CGenericThread* AddChildThread(const STPID& id, CGenericThread& parent, std::uint32_t flags,
                                   std::uint32_t value, const std::string& name,
                                   zel::logger& logger);
    // Returns the list position that followed the removed thread, GetThreadCount() when none.
    std::size_t RemoveThread(const STPID& id);
    bool RemoveAllThreads();
    void DropOSThread(const STPID& id, bool flag);
    void RemoveChildThreads(const STPID& id, bool flag);
    // Tries every thread, also after a failure; true when all connected.
    bool TestConnectAllThreads();
    // Gives a hardware thread gdbserver comms over the target's comms, made from the option
    // text. False for an unknown thread, an OS thread or TC, or when the comms cannot be made
    // (the reason then goes to the target's logger).
    bool AttachGdbServer(const STPID& id, const std::string& options);

#include "debug/targets/target_disassembly_operations.h"
#include "debug/targets/target_download_operations.h"
#include "debug/targets/target_file_server_operations.h"

    // ---- Breakpoint creation (breakpoint_creation.cpp). ----
    // The breakpoint for the request on the thread, or null with the reason in message (left
    // alone when there is nothing to say); failures counts the breakpoints that carried an error.
    // report: the messages name the address; check: the thread's checks apply and a software
    // breakpoint is planted at once.
    std::shared_ptr<CBreakpoint> CreateBreakpoint(const STPID& thread,
                                                  const CBreakpointRequest& request, bool report,
                                                  bool check, int& failures, std::string& message);
    // Creates the breakpoint for the request on the thread that owns the breakpoints (owner),
    // files it in the breakpoint list (under preferredName when that is free and not empty) and
    // tells the threads that share it; the empty identifier, with the reason in message, when
    // it cannot be made.
    BreakpointIdentifier CreateFiledBreakpoint(CGenericThread& owner,
                                               const CBreakpointRequest& request,
                                               std::string& message,
                                               const std::string& preferredName = std::string());
    // A source line whose code lies in several pieces gets a multiple breakpoint with a part at
    // each piece: software parts when software is what the line's first address would get,
    // hardware parts when only hardware would do there. Null for any other request, or when the
    // parts cannot be made; for hardware parts the refusal's text is then given.
    std::shared_ptr<CBreakpoint> CreateSplitLineBreakpoint(CGenericThread& owner,
                                                           const CBreakpointRequest& request,
                                                           std::string* refusal = nullptr);
    // The strategy on a request already resolved for the thread (working); retry: the memory was
    // found read-only, so only hardware is tried.
    std::shared_ptr<CBreakpoint> CreateBreakpointFor(CGenericThread& thread,
                                                     const CBreakpointRequest& request,
                                                     const CBreakpointRequest& working, bool report,
                                                     bool check, int& failures,
                                                     std::string& message, bool retry);
    // breakpoint_creation::kHardwareOnly, kHardwareFirst or kSoftwareFirst.
    int ChooseBreakpointMode(CGenericThread& thread, const CBreakpointRequest& request, bool report,
                             bool retry);
    bool NeedsHardwareBreakpoint(CGenericThread& thread, const CBreakpointRequest& request,
                                 bool report);
    bool CanUseSoftBreakpoints(CGenericThread& thread, bool report);
    // Tries the creation kinds of the 0-terminated list in order, writing the request's
    // mechanism and creation kind; keep: a breakpoint that failed on its own may be answered.
    std::shared_ptr<CBreakpoint> TryMechanisms(const std::int32_t* mechanisms,
                                               CBreakpointRequest& request, CGenericThread& thread,
                                               bool keep, bool check, int& failures);
    std::shared_ptr<CBreakpoint> CreateWithMechanism(const CBreakpointRequest& request,
                                                     CGenericThread& thread, bool keep, bool check);
    // Why nothing was made; empty when something was, or when not wanted.
    std::string BreakpointFailureText(bool want, const CBreakpoint* made, CGenericThread& thread,
                                      const CBreakpointRequest& request);
    // Null when no thread has the identifier. Throws CMultiBreakError when no part can be made.
    std::shared_ptr<CMultiBreakpoint>
    NewMultiBreakpoint(const STPID& thread, const CBreakpointRequest& request, bool activate);
    // Makes a multiple breakpoint on the thread that holds the identifier's breakpoints and
    // files it in the breakpoint list under the text's number; whether one was made.
    bool CreateMultiBreakpoint(const STPID& thread, BreakpointListEntry& out,
                               const CBreakpointRequest& request, bool allThreads,
                               const std::string& text);

#include "debug/targets/target_run_control_operations.h"

    // Makes the core as a whole the current target of the comms; selectedNow tells whether this
    // call made it so.
    bool Select(bool& selectedNow);
    void Deselect();

private:
    std::shared_ptr<CObjFileMux> MakeObjectFile(std::uint32_t addressClass);

    using ThreadList = std::vector<std::unique_ptr<CGenericThread>>;
    ThreadList::const_iterator LowerBound(const STPID& id) const;
    CGenericThread* FindExact(const STPID& id) const;
    void Insert(std::unique_ptr<CGenericThread> thread);
    // Gives the thread a program-file context of its own over the registry's (or the target's
    // own) object-file manager.
    void GiveProgramFileContext(CGenericThread& thread);
    void ForgetLastFound();

    STPIDCore id_;
    CommsPtr comms_;
    TargetLookup* registry_;
    zel::logger* logger_;
    CBreakpointList breakpointList_;
    TargetNotifier* notifier_ = nullptr;
    CObjFileManagerImpl* programFiles_ = nullptr;
    // Outlives the multiplexers made over it, which go with the symbol table.
    std::unique_ptr<CObjFileManagerImpl> ownProgramFiles_;
    std::unique_ptr<CIOSymbolTable> symbolTable_;
    TargetThreadContext coreState_;
    ThreadList threads_;
    STPID lastFoundId_;
    CGenericThread* lastFoundThread_ = nullptr;
    FileServerSettings* fileServerSettings_;
    FileServerSettings* sharedLibrarySettings_;
    FileServerSettings* sharedSettings_;
    FileServerSettings ownSettings_;
    bool allStopMode_ = true;
    bool allMemory_ = false;
    bool sourceStepFlag_ = true;
    ConnectedCore core_;
    std::unique_ptr<bsp::ZizContext> boardSupport_;
    ProgramFileContainer* programFile_ = nullptr;
    ExecTraceManager* execTraceManager_ = nullptr;
    std::uint32_t comparatorsInUse_ = 0;
};

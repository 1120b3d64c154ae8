// Accessors, forwarders and the remaining default operations of a thread (inside CGenericThread).

// ---- The thread's comms. ----
// Makes comms the thread's comms from now on (a gdbserver attached to the thread, for one).
// Cached contexts and status came from the old comms and are forgotten.
void SetComms(const CommsPtr& comms);

// ---- Shared objects, forwarders, OS queries and further defaults. ----
// --- Objects shared with the target; null or empty when the target has none. ---
ProgramFileContainer* GetProgramFile() const;
// The program files that say which overlay is mapped for the thread's breakpoints: the target's
// when it has its own, else those of the thread's program-file context.
ProgramFileContainer* GetOverlayProgramFile() const;
std::shared_ptr<BreakpointManager> GetBreakpointManager() const;
// The manager of the threads' shared target context.
std::shared_ptr<BreakpointManager> GetSharedBreakpointManager() const;
// The index map held by the shared manager.
std::shared_ptr<BreakpointIndexMap> GetBreakpointIndexMap() const;
bsp::ZizContext* GetBoardSupport() const;
std::uint32_t GetProcessorFamily() const;

// --- Program files, overlays and shared libraries. ---
// The thread's view of the program files; the program-file subsystem provides it.
ProgramFileContext* GetProgramFileContext() const {
    return programFileContext_.get();
}
void SetProgramFileContext(std::unique_ptr<ProgramFileContext> context);
// Puts the context in place of the thread's own and returns the one it replaced, which stays
// valid for whoever holds it.
std::shared_ptr<ProgramFileContext>
ExchangeProgramFileContext(std::shared_ptr<ProgramFileContext> context);
// Makes child use this thread's context as its own: both then see the one program, and a later
// load onto this thread is the child's too.
void LendProgramFileContext(CGenericThread& child) const;
void ClearSyncAddresses();
// Lets other show this thread's program files (shaders keep their own).
void ShareProgramFileContext(CGenericThread& other, bool osThread);
// Fills the overlay part of record for its address; false without a program file that
// uses overlays.
bool FillOverlayContext(OverlayContext& record);
// Takes the overlay of a request from its address: an address in an overlay area belongs to the
// overlay of the area whose code holds it; where several hold it, to the one the program file
// has selected there, or to any overlay of the area when none is selected. Outside the areas
// the request belongs to no overlay. Whatever overlay the request named before is replaced.
void RefreshRequestOverlay(CBreakpointRequest& request);
// The thread's own record when it has one, else the shared default.
OverlayHandling GetOverlayHandling() const;
// Stored only when the thread has a record of its own.
void SetOverlayHandling(const OverlayHandling& handling);
SharedLibraryState GetSharedLibraryState() const {
    return sharedLibraryState_;
}
// The thread keeps its own search paths (its target's setting).
void SetSharedLibraryState(const SharedLibraryState& state) {
    sharedLibraryState_.TakeLoaderView(state);
}
// The thread's own state, which the notifier stops update.
SharedLibraryState& SharedLibraries() {
    return sharedLibraryState_;
}
// Where the loader keeps its list; all zero until the notifier is installed.
TargetAddress GetSharedLibraryLoaderAddress() const {
    return sharedLibraryState_.LoaderDataAddress();
}
void SetSharedLibraryLoaderAddress(const TargetAddress& address) {
    sharedLibraryState_.SetLoaderDataAddress(address);
}
// At a stop on the loader's notification function: reads the loader's list through the comms
// and brings the program file in line with it, with the thread's breakpoints out of the target
// meanwhile. Nothing when the comms cannot deliver the list.
void HandleSharedLibraryEvent();
// Plants the internal breakpoint that stops at the loader's notification function, unless one
// is there already.
void SetSharedLibraryBreakpoint(const TargetAddress& address);

// --- History of watched memory taken at stops. ---
struct MemorySnapshot {
    TargetAddress address;
    std::vector<std::uint8_t> bytes;
    std::uint32_t stopCount = 0;
    // A snapshot of the thread's state (TakeSnapshot): the main register context, the memory
    // blocks saved with it, and the caller's word and flag; the word is the request kind.
    struct Block {
        TargetAddress address;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> context{};
    std::vector<Block> blocks{};
    std::uint32_t word = 0;
    std::uint8_t flag = 0;
};
static constexpr std::size_t kHistoryLimit = 50;
const std::deque<MemorySnapshot>& GetHistory() const {
    return history_;
}
// 0 when the model keeps no history.
std::size_t GetHistoryLength();
// Keeps the newest kHistoryLimit snapshots.
void AddHistorySnapshot(MemorySnapshot snapshot);

// --- The model's answers, for callers outside the thread's own operations. ---
bool HasFpuForward() {
    return HasFpu();
}
bool HasDspForward(std::uint32_t variant) {
    return HasDsp(variant);
}
bool SupportsBreakpointKindForward(std::uint32_t type, std::uint32_t mode,
                                   std::uint32_t implementation) {
    return SupportsBreakpointKind(type, mode, implementation);
}

// --- Execution trace, recorded in the target's trace store when it has one. ---
void TraceStatusEvent(std::uint32_t status, std::uint32_t requestKind);
void TraceRegisterWrite(const std::string& name, const integer_variant& value);
void TraceRegisterReads(const std::vector<ThreadRegisterEntry>& entries,
                        const std::vector<integer_variant>& values);
void TraceMark(std::uint32_t word);
// The request class a status event is recorded with.
static std::uint32_t TraceRequestClass(std::uint32_t requestKind);

// --- OS questions. ---
// Reads the segmentation control (the parent's first when memory is shared) and clears
// the memory-map level.
virtual void ReadSegmentationControl(std::uint32_t kind, MemoryMap& memoryMap);
// Whether programs are downloaded through the OS rather than into memory.
bool UsesOSProgramLoading();
// The hardware thread the identifier runs on; this thread when it cannot be told.
CGenericThread* ResolveRunningThread(const STPID& identifier);
// Sends an event about a core whose configuration could not be read over a probe that
// cannot tell its version itself; always true.
virtual bool CheckOSVersion();
static constexpr APPNOTIFY kOSVersionEvent = 41;
// The board support's core name when it has one, else the thread type name.
std::string GetCoreTypeName();
// For a thread that runs with its team: whether another member is not stopped.
bool TeamHasRunningThread();
bool IsStoppedWithTeam();

// --- Defaults of breakpoint queries, typed values, steps and triggers. ---
// Whether software breakpoints are used; a gdbserver core or an OS with a stub always
// uses them and the setting cannot be changed there. Models that force soft breakpoints
// answer both operations their own way.
virtual bool GetUseSoftBreaks(bool& changeable);
virtual void SetUseSoftBreaks(bool use);
// The model's own rule for automatic software breakpoints: true when it has one, with the
// value that holds and whether the user's setting applies; the base has none.
virtual bool GetAutoSoftBreakPolicy(bool& value, bool& userSettable) const;
virtual bool SupportsBreakpointKind(std::uint32_t type, std::uint32_t mode,
                                    std::uint32_t implementation);
// 1 when data breakpoints are made in hardware.
virtual std::int32_t GetDataBreakpointSupport(const CBreakpointRequest& request);
virtual bool AcceptsBreakpointType(const CBreakpointRequest& request);
virtual bool GetAlternateBreakpointAddress(const TargetAddress& address, TargetAddress& alternate,
                                           bool flag);
// Refuses a break-after-execution request the processor cannot make; warn logs why.
virtual bool CheckBreakpointRequest(const CBreakpointRequest& request, bool& rejected,
                                    std::uint32_t mode, bool warn);
virtual std::int32_t CollectStepBreakpoints(const TargetAddress& address,
                                            const CBreakpointRequest& request,
                                            std::vector<TargetAddress>& breakpoints);
// Whether a memory access can meet planted breakpoints (plain memory only).
virtual bool AccessSeesBreakpoints(const MemoryAccessDescriptor& access,
                                   const TargetAddress& address, std::uint32_t low,
                                   std::uint32_t high);
virtual std::vector<std::string> GetBreakpointChoices(std::uint32_t kind, std::uint32_t type,
                                                      std::uint32_t index);
virtual std::vector<std::string> GetBreakpointChoicesForType(std::uint32_t kind);
// Sets a software breakpoint through the comms rather than by a memory write.
virtual bool SetRemoteBreakpoint(std::uint32_t kind, std::uint64_t address, std::uint32_t length,
                                 std::uint32_t bytes);
virtual bool ClearRemoteBreakpoint(std::uint32_t kind, std::uint64_t address, std::uint32_t length,
                                   std::uint32_t bytes);

// The instruction set to use at an address.
struct IsaRequest {
    std::uint32_t isa = 0;
    std::uint32_t option = 0;
};
virtual void SetIsaModeForAddress(IsaRequest& request, const TargetAddress& address);

// A value of a symbol's type; typeHandle and valueHandle name symbol-table entries.
virtual std::int32_t FormatTypedValue(std::uint32_t typeHandle, const integer_variant& value,
                                      std::uint32_t format, std::uint32_t width, std::string& text,
                                      std::uint32_t flags);
virtual bool ReadTypedValue(std::uint32_t typeHandle, std::uint32_t secondHandle,
                            integer_variant& value);

// An address range a step covers, with the addresses the step has to reach inside it.
struct StepRange {
    TargetAddress start;
    TargetAddress end;
    std::vector<TargetAddress> addresses;
};
// One step as the step logic plans it, and what completing it leaves in it.
struct StepRecord {
    std::uint32_t kind = 0;
    TargetAddress start;
    TargetAddress end;
    // The flags word the model's step analysis works with.
    std::uint32_t flags = 0;
    // Option bits (kRefuseDelaySlotRedirect).
    std::uint8_t options = 0;
    // The instruction at the step's start; its length gives the next address.
    InstructionBytes instruction;
    std::vector<StepRange> ranges;
    // The location text of a breakpoint a source step went through.
    std::string description;
    // Where the step goes on; the completed step leaves the PC there.
    TargetAddress next;
};
virtual std::int32_t GetStepResult(const StepRecord& step, const ThreadStopState& stop,
                                   std::uint32_t result);
// Called just before the comms is told to run.
struct ResumeRecord {
    std::uint32_t runStatus = 0;
    std::uint32_t mode = 0;
};
virtual void PrepareResume(const ResumeRecord& resume);

virtual std::vector<std::string> GetSemihostingFunctions();
virtual std::vector<std::string> GetCacheInfo();
// The hardware trigger of a MIPS core by type (0 instruction, 1 data) and comparator index;
// empty where the thread has none.
virtual std::shared_ptr<MipsTrigger> GetMipsTrigger(std::uint32_t kind, std::uint32_t index);
virtual ITcbRevSupport* GetTcbRevSupport();

// The text of the warning of a refused break-after-execution request.
static const char* const kBreakAfterExecutionUnsupported;

protected:
// Gives the thread an overlay-handling record of its own, starting from the shared default.
void MakeOwnOverlayHandling();

private:
// Shared with the child threads that run the thread's program (LendProgramFileContext).
std::shared_ptr<ProgramFileContext> programFileContext_;
std::unique_ptr<OverlayHandling> overlayHandling_;
SharedLibraryState sharedLibraryState_;
std::deque<MemorySnapshot> history_;

public:

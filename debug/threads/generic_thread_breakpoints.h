// The breakpoint side of a thread (inside CGenericThread): which thread owns a thread's
// breakpoints, the gathering of the breakpoints that concern it over the target's breakpoint
// manager, the bulk and named operations on them, the break instruction to plant and the
// breakpoint-support checks. A thread never walks the manager itself: it hands it a visitor.

// ---- Breakpoints. ----
// One breakpoint gathered for a thread: the breakpoint, the identifier it is filed under (its
// owner and number), and the thread it was gathered for.
struct GatheredBreakpointEntry {
    CGenericBreakpoint* breakpoint = nullptr;
    BreakpointIdentifier location;
    STPID thread;
};
// What a bulk operation does to one breakpoint, with the two filter words; false on failure.
using BreakpointOperationCallback =
    std::function<bool(CGenericBreakpoint*, std::int32_t, std::int32_t)>;

// The manager the thread's breakpoints live in: as a member of a shared team led from another
// target, the leader's; else the target's, else the one its shared target context holds; null
// when there is none.
std::shared_ptr<BreakpointManager> ActiveBreakpointManager() const;
// The leader's manager of the shared team the thread joined from another target; null when it
// leaves the team.
void SetTeamBreakpointManager(const std::shared_ptr<BreakpointManager>& manager) {
    teamBreakpointManager_ = manager;
}
// Hands an event of this thread to the breakpoint manager of its target; without a target
// nobody hears of it.
void NotifyBreakpointManager(std::uint32_t code, const BreakpointNotice& notice);
// The program file's address-range map changed (an empty record).
static constexpr std::uint32_t kAddressMapChangedEvent = 11;

// --- Ownership. An OS thread that does not own its breakpoints uses its parent's. ---
bool OwnsBreakpoints();
// The thread itself when it owns its breakpoints or has no parent, else its parent.
CGenericThread& GetBreakpointThread();

// --- Gathering. Origin and mechanism 0 accept any (CGenericBreakpoint::Matches). ---
// The breakpoints the manager applies to this thread. Without allThreads, a breakpoint that
// stops only its owner is left out unless this thread owns it.
std::vector<GatheredBreakpointEntry> GatherThreadBreakpoints(bool allThreads, std::int32_t origin,
                                                             std::int32_t mechanism,
                                                             std::int32_t typeFilter = 0);
// Runs the callback on every breakpoint of this thread that passes the two filter words (origin,
// mechanism). A failure never stops the walk; error takes the first failing breakpoint's last
// error text. True when nothing failed.
bool ApplyToBreakpoints(const BreakpointOperationCallback& callback, std::int32_t origin,
                        std::int32_t mechanism, std::string& error);

// --- Operations on one breakpoint named by its identifier text. ---
bool ResetBreakpoint(const std::string& name);
bool EnableBreakpoint(const std::string& name);
bool DisableBreakpoint(const std::string& name);
// Throws BreakpointMemoryNotWriteable when the new settings cannot be written to memory.
bool UpdateBreakpoint(const std::string& name, const CBreakpointRequest& settings, bool activate);
bool IsBreakpointActive(const std::string& name);
bool IsBreakpointSuppressed(const std::string& name);
bool GetBreakpointDetails(const std::string& name, CBreakpointRequest& details);
bool GetLastBreakpointError(const std::string& name, std::string& text);
// Clears ((end - start + 1) / 8) + 1 bytes of markers first, when given; then, unless the
// breakpoint is not in the target, marks the bytes it replaced in [start, end].
bool GetBreakpointAffectedBytes(const std::string& name, const TargetAddress& start,
                                const TargetAddress& end, bool onlyEnabled, std::uint8_t* markers);
// A breakpoint of that origin planted to stop this thread (a run to an address plants one of
// origin 2); null when none. A thread that has stepped over the breakpoint at its PC and has one
// waiting runs on to it rather than stepping again.
CGenericBreakpoint* GetStopBreakpointRecord(std::int32_t origin);

// --- Breakpoint support. ---
// Implementation kinds: 0 any, 1 software, 2 and 3 hardware, 4 the gdbserver's.
bool CanSetBreakpoint(std::uint32_t type, std::uint32_t mechanism, std::uint32_t kind);
// In mode 1 (hardware) the request's kind must be settable; then CheckBreakpointRequest.
bool CheckBreakpointForThread(const CBreakpointRequest& request, bool& rejected, std::uint32_t mode,
                              bool warn);
// Copies every breakpoint registered for this thread to the child under new identifiers; with
// the filter, breakpoints the child sees through its group are not copied.
void CopyBreakpointsToChild(CGenericThread& child, bool filter);
// Mode 0 asks the user breakpoints, mode 1 all, whether they can free hardware for this thread.
bool AnyBreakpointAnswers(std::uint32_t mode);
// Mode 1 asks the target's other threads too, in target order.
bool AnyTargetBreakpointAnswers(std::uint32_t mode);
bool HasBreakpointWork(bool allThreads);
// Whether a thread sharing breakpoints with this one follows its core or runs with its group.
bool UsesGroupedThreads();
// Deletes the temporary breakpoints parked for this thread in the manager.
void DeleteHeldObjects();
// Activates them in order (a memory failure is ignored), then deletes them.
void ReleaseHeldObjects();
bool IsBreakAfterFlags(std::uint32_t flags);
bool IsStepBreak(std::uint32_t stepKind, std::uint32_t flags);
// Both soft-breakpoint flags from the "Breakpoints" section's "AutoSoftBreakEnabled" of the
// board support; the current values when it cannot be read.
virtual void LoadBreakpointSettings(bsp::ZizContext* boardSupport);
// A boolean settings text ("1", "true", "yes", "on" and their opposites, any case); false when
// it is not one.
static bool ParseSettingBoolean(std::string text, bool& value);

// --- Break instruction: the OS's when it provides one, else the model's. ---
std::int32_t BreakpointInstructionSize(const TargetAddress& address);
std::vector<std::uint8_t> BreakpointInstruction(const TargetAddress& address,
                                                std::uint32_t instructionSet);
bool IsBreakpointInstruction(const TargetAddress& address, const std::vector<std::uint8_t>& bytes);
bool IsBreakpointAt(const TargetAddress& address, const std::vector<std::uint8_t>& bytes);
// The break op-code of a software breakpoint at the address, as the breakpoint objects take it,
// holding what the model's break instruction reserved (its break code) in its token.
virtual BreakOpcode SoftwareBreakOpcode(const TargetAddress& address, std::uint32_t instructionSet);

// --- Bulk operations over this thread's breakpoints of the two filter words (origin,
// mechanism). A failure's text goes to the target's logger; true when nothing failed. ---
bool ReinstallAllBreakpoints(std::int32_t origin, std::int32_t mechanism);
bool SuppressAllBreakpoints(std::int32_t origin, std::int32_t mechanism);
bool ActivateAllBreakpoints(std::int32_t origin, std::int32_t mechanism);
bool EnableAllBreakpoints(std::int32_t origin, std::int32_t mechanism);
bool DisableAllBreakpoints(std::int32_t origin, std::int32_t mechanism);
bool RefreshAllBreakpoints(std::int32_t origin, std::int32_t mechanism);
// A breakpoint that stops only another thread is passed over.
bool ResetAllBreakpoints(std::int32_t origin, std::int32_t mechanism = 0);
bool EnableMarkedBreakpoints(std::int32_t origin = 0, std::int32_t mechanism = 0);
// Removes the breakpoints of the origin; for origins 0 and 1 the affected threads hear of it.
bool ClearAllBreakpoints(std::int32_t origin);
// Removes the user's breakpoints (origin 1) as ClearAllBreakpoints does, except the thread's
// shared-library notifier: it belongs to the debugger, which set it once for the program.
bool ClearUserBreakpoints();
bool ClearBreakpoint(const std::string& name);
bool ClearBreakpoint(const BreakpointIdentifier& location) {
    return ClearBreakpoint(FormatBreakpointName(location));
}
// Sends the breakpoint-manager notification (event 0).
void NotifyThreads(const std::vector<CGenericThread*>& threads, bool multi);

// --- Lookups by address. ---
// The breakpoints of this thread of the filter (type filter, origin, mechanism) that cover the
// address.
std::vector<GatheredBreakpointEntry> BreakpointsAt(const TargetAddress& address,
                                                   std::int32_t typeFilter, std::int32_t origin,
                                                   std::int32_t mechanism);
// The first enabled breakpoint at the address (found), else the first one; whether any is.
bool FindBreakpointAt(const TargetAddress& address, BreakpointIdentifier& location, bool& found,
                      std::int32_t origin, std::int32_t mechanism);
// Zeroes the markers over [start, end] and lets each breakpoint mark what it replaced there.
bool BreakpointAffectedData(const TargetAddress& start, const TargetAddress& end, bool onlyEnabled,
                            std::uint8_t* markers, std::int32_t origin, std::int32_t mechanism);
// The first breakpoint at the address whose request matches the options: match kind 1 on its
// type, 2 on its owner and type, 3 on its owner, type (type 3 matching any) and the address under
// the access size's mask.
bool BreakpointsMatching(const TargetAddress& address, BreakpointIdentifier& location,
                         std::uint32_t& id, const CBreakpointRequest& options,
                         std::int32_t matchKind);
// The breakpoints of the breakpoint thread with their requests.
std::vector<BreakpointListEntry> BreakpointsRaw(std::int32_t typeFilter, std::int32_t origin,
                                                std::int32_t mechanism);
// Places the dynamic loader's breakpoint at the address unless one is already there.
bool CreateDynamicLoaderBreakpoint(const TargetAddress& address);

// --- Choices of a named breakpoint: its choice set and the identifiers of this thread's
// breakpoints the set names. ---
using BreakpointChoices = std::pair<std::vector<int>, std::vector<std::uint32_t>>;
BreakpointChoices GetTupleChoices(const std::string& name);
BreakpointChoices GetPrimedChoices(const std::string& name);
BreakpointChoices GetQualifiedChoices(const std::string& name);

// --- Hooks of the breakpoint objects; the base answers for plain memory. ---
// The address at which a breakpoint at address is planted (identity in the base).
virtual TargetAddress TranslateAddress(const TargetAddress& address);
// The address a match of an access address is compared at (identity in the base).
virtual TargetAddress TranslateMatchAddress(const TargetAddress& address);
// Whether an access of length bytes at start may meet planted software breakpoints (the base:
// accesses of memory space 0).
virtual bool AccessMayHoldBreakpoints(const MemoryAccessDescriptor& access,
                                      const TargetAddress& start, std::uint64_t length);
// The other address at which an access sees the memory of a breakpoint at address; false when
// none. The record, a copy of the breakpoint's saved original, is filled for the alias.
virtual bool AliasOfBreakpoint(const MemoryAccessDescriptor& access, const TargetAddress& address,
                               TargetAddress& alias, SharedOriginal& record);
// Keeps the saved original of an alias address: the record AliasOfBreakpoint filled for the
// access and the breakpoint's address, with the bytes written at the alias placed in it, which
// the thread may bring back into the breakpoint's own form; false refuses it.
virtual bool StoreAliasOriginal(const MemoryAccessDescriptor& access, const TargetAddress& address,
                                const TargetAddress& alias, SharedOriginal& original);
// The op-code bytes as the access's view of memory shows them.
virtual std::vector<std::uint8_t> DecodeInstructionBytes(const std::vector<std::uint8_t>& bytes,
                                                         const MemoryAccessDescriptor& access);
// The address a break instruction at the PC reports as the breakpoint's; false when it
// reports none.
virtual bool ReportedBreakAddress(const TargetAddress& pc, TargetAddress& address);
// Whether the probe keeps software breakpoints itself, and setting and clearing one there.
virtual bool SupportsProbeBreakpoints();
virtual bool SetProbeBreakpoint(const TargetAddress& address,
                                const std::vector<std::uint8_t>& opcode);
virtual bool ClearProbeBreakpoint(const TargetAddress& address,
                                  const std::vector<std::uint8_t>& original);
// The other software breakpoints at the same memory as a breakpoint at address.
std::vector<CGenericBreakpoint*> SoftwareBreakpointsAt(const TargetAddress& address,
                                                       const CGenericBreakpoint* except);
// A breakpoint's check of the request against the thread (mode 2 at configuration, 3 before
// insertion); false with the reason when the thread refuses it.
virtual bool CheckBreakpointSupport(const CBreakpointRequest& request, std::string& reason,
                                    std::uint32_t mode, bool report);
// Called by breakpoints whose request asks for it when they fire; true keeps the target halted.
virtual bool OnBreakpointTrigger(const STPID& id, bool stop);
// Whether a thread's data is in the other byte order than the host's.
virtual bool ByteSwapped();

// Called by a manager that keeps this thread; the destructor lets every such manager still alive
// forget the thread.
void NoteBreakpointManager(std::weak_ptr<BreakpointManager> manager);

protected:
// What the model's GetBreakpointInstruction reserved for the instruction it made (a break code),
// until SoftwareBreakOpcode hands it to the planted breakpoint.
std::shared_ptr<const void> pendingBreakToken_;

private:
std::vector<std::weak_ptr<BreakpointManager>> breakpointManagers_;
std::weak_ptr<BreakpointManager> teamBreakpointManager_;
bool ApplyToNamed(const std::string& name, bool allThreads,
                  const std::function<bool(CGenericBreakpoint&)>& operation);
bool RunBulkOperation(const BreakpointOperationCallback& callback, std::int32_t origin,
                      std::int32_t mechanism);
BreakpointChoices ChoicesOf(const std::string& name,
                            std::vector<int> (CGenericBreakpoint::*choices)());
bool ClearMatchingBreakpoints(
    std::int32_t origin,
    const std::function<bool(CGenericBreakpoint*, std::uint32_t, CGenericThread*)>& keep);

public:

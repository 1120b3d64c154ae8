// The thread view's breakpoint entry points (included inside the view's class body through
// thread_view_operations.h). Breakpoints are named by their identifier text and live with the
// thread that owns them: an OS thread that does not own its breakpoints works on those of the
// hardware thread it runs on. Entry points that resolve that owner answer their neutral value
// (false, 0 or empty) when it is not registered.

// ---- Owners. ----
// Neutral.
bool OwnsBreakpoints(const STPID& id) const;
// The identifier of the thread that holds the identifier's breakpoints; empty when it names no
// thread.
STPID GetBreakpointContext(const STPID& id) const;

// ---- Creating and listing. ----
// Creates the breakpoint on the owner with the target's strategy and files it in the target's
// breakpoint list, under the preferred number when that is free (0: the next one). The
// identifier it is filed under, empty when none was made; message says why, or warns about a
// breakpoint made with a failure.
BreakpointIdentifier CreateBreakpoint(const STPID& id, const CBreakpointRequest& request,
                                      std::string& message, std::uint32_t preferred = 0) const;
// The owner's breakpoints of the type filter, origin and mechanism (0: any) with their requests;
// an unknown thread raises the invalid-identifier error.
std::vector<BreakpointListEntry> GetBreakpointsRaw(const STPID& id, std::int32_t typeFilter,
                                                   std::int32_t origin,
                                                   std::int32_t mechanism) const;

// ---- One breakpoint by name; all neutral. ----
bool ClearBreakpoint(const STPID& id, const std::string& name) const;
bool EnableBreakpoint(const STPID& id, const std::string& name) const;
bool DisableBreakpoint(const STPID& id, const std::string& name) const;
bool ResetBreakpoint(const STPID& id, const std::string& name) const;
// True with the breakpoint's state in the out flag; false (flag untouched) for an unknown thread.
bool IsBreakpointActive(const STPID& id, const std::string& name, bool& active) const;
bool IsBreakpointSuppressed(const STPID& id, const std::string& name, bool& suppressed) const;
bool GetBreakpointDetails(const STPID& id, const std::string& name,
                          CBreakpointRequest& details) const;
bool GetLastBreakpointError(const STPID& id, const std::string& name, std::string& text) const;
// False, rather than the breakpoint's exception, when the new settings cannot be written.
bool UpdateBreakpoint(const STPID& id, const std::string& name, const CBreakpointRequest& settings,
                      bool activate) const;

// ---- All of the owner's user breakpoints; all neutral. ----
bool ClearAllBreakpointsOnTarget(const STPID& id) const;
bool EnableAllBreakpointsOnTarget(const STPID& id) const;
bool DisableAllBreakpointsOnTarget(const STPID& id) const;
bool ReinstallAllBreakpoints(const STPID& id) const;
bool ResetAllBreakpoints(const STPID& id, std::int32_t origin) const;
bool ActivateAllBreakpointsOnTarget(const STPID& id, std::int32_t origin,
                                    std::int32_t mechanism) const;
bool SuppressAllBreakpointsOnTarget(const STPID& id, std::int32_t origin,
                                    std::int32_t mechanism) const;
// Only a thread of a gdbserver target keeps breakpoints marked for enabling.
void EnableMarkedBreakpoints(const STPID& id) const;

// ---- Support and lookups by address; all neutral. ----
// Implementation kinds: 0 any, 1 software, 2 and 3 hardware, 4 the gdbserver's.
bool CanSetBreakpoint(const STPID& id, std::uint32_t type, std::uint32_t implementation,
                      std::uint32_t kind) const;
bool GetBreakpointsAtAddress(const STPID& id, const TargetAddress& address,
                             BreakpointIdentifier& location, bool& found,
                             std::int32_t origin) const;
// True (markers filled) for a known thread.
bool GetBreakpointAffectedData(const STPID& id, const TargetAddress& start,
                               const TargetAddress& end, bool onlyEnabled, std::uint8_t* markers,
                               std::int32_t origin) const;
// The numbers of the breakpoints at the addresses, the enabled ones first.
std::vector<std::uint32_t>
GetBreakpointAffectedDataForAddresses(const STPID& id, const std::vector<TargetAddress>& addresses,
                                      std::int32_t typeFilter) const;

// ---- Stops. ----
// The trigger kind and index the thread last stopped on (index -1: none); an unknown thread
// raises the invalid-identifier error.
std::pair<std::uint32_t, std::int32_t> GetTriggeredTrigger(const STPID& id) const;
// The number of the breakpoint that stopped the thread last (0 for none) with, in the out word,
// the thread's stop count when it did; an unknown thread raises the invalid-identifier error.
std::uint32_t GetTriggeredBreakpointID(const STPID& id, std::uint32_t& stopCount) const;
// Stores a run request on the thread that owns the identifier's breakpoints (every thread of the
// core for a core identifier); false for an unknown target or a refused request.
bool SetTargetStopState(const STPID& id, std::int32_t kind, const TargetAddress& address,
                        const std::string& text, bool deferred) const;
// The thread whose breakpoints tell why the identifier's thread stopped.
STPID GetTriggeredBreakpoint(const STPID& id) const;
// False with reason 0 for an unknown thread.
bool GetStopReason(const STPID& id, std::uint32_t& reason) const;
// False with both words 0 for an unknown thread.
bool GetStopDetails(const STPID& id, std::uint32_t& reason, std::uint32_t& detail) const;

// ---- Hardware triggers and breakpoint choices. ----
// Writes the trigger to its comparator on the thread's core and sends the writes; nothing for
// an unknown thread.
void ApplyMipsTrigger(const STPID& id, MipsTrigger& trigger) const;
// setEnable with the flag, then ApplyMipsTrigger, under one hold of the lock.
void EnableMipsTrigger(const STPID& id, MipsTrigger& trigger, bool enable) const;
// Neutral, the outs cleared first (width 0, maximum and mask 0, supported false).
bool GetBreakpointValueLimits(const STPID& id, std::uint32_t kind, std::uint32_t& width,
                              std::uint64_t& maximum, std::uint64_t& mask, bool& supported) const;
// These raise the invalid-identifier error for an unknown thread.
std::vector<std::string> GetBreakpointChoices(const STPID& id, std::uint32_t kind,
                                              std::uint32_t type, std::uint32_t index) const;
std::vector<std::string> GetBreakpointChoicesForType(const STPID& id, std::uint32_t kind) const;
std::shared_ptr<MipsTrigger> GetMipsTrigger(const STPID& id, std::uint32_t kind,
                                            std::uint32_t index) const;
CGenericThread::BreakpointChoices GetTupleChoices(const STPID& id, const std::string& name) const;
CGenericThread::BreakpointChoices GetPrimedChoices(const STPID& id, const std::string& name) const;
CGenericThread::BreakpointChoices GetQualifiedChoices(const STPID& id,
                                                      const std::string& name) const;
std::int32_t GetComplexChoices(const STPID& id, std::uint32_t kind) const;
std::uint32_t GetComplexChoiceLimit(const STPID& id, std::uint32_t kind) const;

private:
// Under the registry lock: call(owner) on the thread that owns the identifier's breakpoints,
// or neutral when it is not registered.
template <typename R, typename Call>
R OnBreakpointOwner(const STPID& id, R neutral, Call&& call) const {
    VornLockHolder lock = facade_->LockRegistry();
    CGenericThread* owner = facade_->FindThread(GetBreakpointContext(id));
    return owner == nullptr ? neutral : static_cast<R>(call(*owner));
}

public:

// Entry points of the facade's target view; included inside the view's class body in vorn.h.
// Unless a comment says otherwise, an identifier that names no registered target (a probe that
// is not connected included) gives the neutral answer: false, 0, an empty value or nothing.

// ---- Target state, connection and threads. ----
// Resets the core (kind 0 soft, 1 hard) with its threads restored and an initialise request
// stored on each; 1 when the reset succeeded, 0 when it failed or the target is unknown.
std::uint32_t ResetTarget(const STPID& id, std::uint32_t kind) const;
// The comms' selected identifier with its session words, and the comms' target state. Without
// a target: false, the empty identifier with -1 and 0, and -1 and 0.
bool GetCurrentSession(const STPID& id, SessionContext& session, TargetState& state) const;
void RemoveThread(const STPID& id) const;
// Removes the child threads of the identifier's core.
void RemoveChildThreads(const STPID& id) const;
// Creates a child thread of the parent thread; messages logged while it is made reach both the
// registry's logger and logger. Scripting::TargetInvalid when the parent is unknown.
void AddChildThread(const STPID& parent, const STPID& id, std::uint32_t flags, std::uint32_t value,
                    const std::string& name, zel::logger& logger) const;
// Gives the hardware thread gdbserver comms made from the connection text; false (0) when the
// target or thread is unknown or the comms cannot be made.
bool AttachGdbServer(const STPID& id, const std::string& connection) const;
// Enabling a core connects each of its threads once, so that an unreachable core shows at once.
bool EnableCore(const STPID& id, bool enable) const;
bool IsCoreEnabled(const STPID& id, bool& enabled) const;
bool IsSimulator(const STPID& id) const;
std::uint32_t GetCoreConfigWord(const STPID& id) const;

// A new command-list manager bound to the thread and its comms, kept valid by the registry lock
// that each Acquire takes. Scripting::TargetInvalid when the thread is unknown, or when it went
// away before an Acquire.
LockedRef<CDCLManager> GetDCLManager(const STPID& id) const;

// ---- Probe channels. ----
bool ValidateChannel(const STPID& id, std::uint32_t channel) const;
bool ChannelRead(const STPID& id, std::uint32_t channel, std::uint32_t size, void* buffer,
                 std::uint32_t& count, bool useTimeout, std::uint32_t timeoutMs) const;
bool ChannelWrite(const STPID& id, std::uint32_t channel, std::uint32_t size, const void* data,
                  std::uint32_t& count, bool useTimeout, std::uint32_t timeoutMs) const;
bool DrainChannel(const STPID& id, std::uint32_t channel, std::uint64_t limit) const;
// The comms' state word for the target (0 when there is no target).
std::int32_t GetCommsState(const STPID& id) const;
// Both answer 0, whether or not the thread was found.
int AddChannelListener(const STPID& id, std::uint32_t channel,
                       const std::shared_ptr<ChannelListener>& listener) const;
int RemoveChannelListener(const STPID& id, std::uint32_t channel,
                          const std::shared_ptr<ChannelListener>& listener) const;

// ---- File-server and shared-library settings. ----
void UseTargetSpecificFileServer(const STPID& id, bool own) const;
void UseTargetSpecificSharedLibraryPaths(const STPID& id, bool own) const;
bool IsUsingTargetSpecificFileServer(const STPID& id) const;
bool IsUsingTargetSpecificSharedLibraryPaths(const STPID& id) const;
// Copies of the selected records (the facade's defaults for an unknown target): a reference
// would be read after the registry was unlocked, when the target may be gone. Changes go back
// through the setters, which write the record the getter read.
FileServerSettings GetFileServerSettings(const STPID& id) const;
void SetFileServerSettings(const STPID& id, const FileServerSettings& settings) const;
FileServerSettings GetSharedLibrarySettings(const STPID& id) const;
void SetSharedLibrarySettings(const STPID& id, const FileServerSettings& settings) const;

// ---- Board support, diagnostics and OS awareness. An unknown target raises
// Scripting::TargetInvalid (facade_texts::kTargetInvalid). ----
// A copy of the target's connected-core description.
ConnectedCore GetTargetInfo(const STPIDCore& core) const;
// The register-description items of the board support that match the pattern, each as its
// path of names, outermost first.
void GetMatchingHDItems(const STPIDCore& core, const std::string& pattern,
                        std::vector<std::vector<std::string>>& items) const;
// A copy of the target's board support, null when it has none. The copy keeps the documents it
// was loaded from, so it stays valid after the registry is unlocked, even when the target goes
// or reloads its board support meanwhile.
std::shared_ptr<const bsp::ZizContext> GetBoardSupport(const STPIDCore& core) const;
// The first board-support file loaded; empty when none is.
std::string GetZIZFilename(const STPIDCore& core) const;
void ResetZIZFilesChanged(const STPIDCore& core) const;
bool ReloadZIZFiles(const STPIDCore& core, zel::progress& progress) const;
std::vector<std::string> GetDiagnosticFileList(const STPIDCore& core) const;
std::string GetDiagnosticFile(const STPIDCore& core, const std::string& name) const;
std::vector<STPID> GetHardwareThreadIds(const STPIDCore& core) const;
bool SetOSAwareness(const STPID& id, bool useStub, std::uint32_t osKind,
                    const std::string& stubAddress) const;
// Connects the thread's OS debug stub: a Linux system's at its probe's address, any other
// target's behind the probe's channel; whether the stub answered.
bool EnableOSDebug(const STPID& id) const;
void ResetThread(const STPID& id) const;

// ---- Teams. ----
// Records the threads as a team under the name, flags their threads and links the later members
// to the first one's breakpoints; a list of fewer than two members is ignored without taking the
// registry lock. A team of the same name is replaced.
void CreateTeam(const std::vector<STPID>& members, bool shared, const std::string& name) const;
// Unflags and unlinks the team's threads and forgets it; nothing happens when there is none or,
// with onlyShared, when it was not created shared.
void DeleteTeam(const std::string& name, bool onlyShared) const;
// DeleteTeam of every team the registry records.
void DeleteAllTeams(bool onlyShared) const;
// The thread's role in the first team (by name) that lists it: 0 none or not shared, 1 a shared
// team's member, 2 its leader (TargetGroupInfo::TeamRole).
int TeamRole(const STPID& thread) const;
// The members of the first team (by name) that lists the thread, its leader first; empty when
// no team does.
std::vector<STPID> FindTeamOf(const STPID& thread) const;

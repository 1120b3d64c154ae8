// More target view entry points (inside CVORN::TargetView): the board support's register
// information, the file server's assertion and standard-input answers, and real-time trace
// events.

// The register information the target's board support holds; null when it has none loaded.
// Raises "Target invalid : %s" for an unknown target. The caller shares its ownership, so it
// stays valid after a reload or removal of the target.
std::shared_ptr<const bsp::RegMap> GetBoardRegisterInfo(const STPIDCore& core) const;

// The script's answer to an assertion of the target's program; nothing for an unknown target.
void HandleAssert(const STPID& id, std::uint32_t mode) const;
// Text for a standard-input request of the target's program; 0 for an unknown target.
std::uint32_t SetStdinput(const STPID& id, const std::string& text, bool flag) const;

// Real-time trace events of the target; Acquire raises "Invalid Target Identifier: %s" while no
// target is registered for the core.
LockedRef<CRealTimeTraceEvents> CreateRealTimeTraceEvents(const STPIDCore& core) const;

// The decoded MIPS trace for the real-time trace object of a thread of the target: the one the
// target's comms hold themselves, or else, for a core with a trace buffer, a store that the trace
// file engine fills from the files it is asked to load; null for any other. Raises "Target invalid
// : %s" for an unknown target.
std::unique_ptr<MipsTraceStore> MakeMipsTraceStore(const STPID& id) const;
// The recorded Korva trace that the target's comms hold themselves, likewise.
std::unique_ptr<KorvaTraceRecording> MakeKorvaTraceRecording(const STPID& id) const;

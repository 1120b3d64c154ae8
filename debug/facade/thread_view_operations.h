// Entry points of the facade's thread view; included inside the view's class body in vorn.h.
// Entry points marked neutral answer false, 0 or an empty value for an identifier that names no
// registered thread; all others raise Scripting::TargetInvalid
// (facade_texts::kInvalidTargetIdentifier). Records are handed out as copies, since callers read
// them after the registry was unlocked.

// ---- Connection, identity and state. ----
// Neutral.
bool TestConnectThread(const STPID& id) const;
// Marks the thread's probe lost on its comms, so that the next access connects again.
void Reconnect(const STPID& id) const;
// Neutral.
bool IsCurrentThread(const STPID& id) const;
// Neutral (state 0): the thread's run state.
bool GetThreadState(const STPID& id, std::uint32_t& state) const;
// The hardware thread the OS thread runs on, as the thread's comms map it.
STPID MapOSThread(const STPID& id, const STPID& osThread) const;
bool IsMappedToThread(const STPID& id, const STPID& other) const;
COSInfo GetOSInfo(const STPID& id) const;
// Neutral: the thread carries operating-system information of its own.
bool GetThreadOSData(const STPID& id) const;
// Sets aware to whether the thread is debugged under OS awareness; always answers 0.
int IsOSAwareThread(const STPID& id, bool& aware) const;
VersionRecord GetOSVersion(const STPID& id) const;
// Neutral: a debug stub serves the thread, and it is not a software thread of a gdbserver.
bool UsesLinuxDebugStub(const STPID& id) const;
// A software thread of a gdbserver target.
bool IsGdbServerOSThread(const STPID& id) const;
// A gdbserver software thread whose OS information has no stub.
bool IsStubOSThread(const STPID& id) const;

// ---- Run-control settings; all neutral, and the out arguments stay untouched on a miss. ----
bool GetUseSoftBreaks(const STPID& id, bool& use, bool& changeable) const;
bool SetUseSoftBreaks(const STPID& id, bool use) const;
bool GetAutoSoftBreak(const STPID& id, bool& use) const;
bool SetAutoSoftBreak(const STPID& id, bool use) const;
bool SetExpressionFunctionCallTimeout(const STPID& id, std::uint32_t seconds) const;
void OnTargetConnected(const STPID& id) const;
bool SupportsStatusCallback(const STPID& id) const;
std::int32_t GetTargetInfoWord(const STPID& id) const;
// 1 for 32-bit addresses, 2 for 64-bit ones.
std::uint32_t GetAddressWidthMode(const STPID& id) const;
// Neutral: false and mask 0.
bool GetModeList(const STPID& id, std::uint32_t selector, std::uint32_t& mask,
                 std::vector<std::uint32_t>& modes) const;
// Forgets the asserts the user passes over on the thread; nothing for an unknown thread.
void ResetAsserts(const STPID& id) const;
// The thread's record; for an unknown thread the facade's default, whose eleventh word is 1.
OverlayHandling GetOverlayHandlingMode(const STPID& id) const;
// Neutral: nothing happens for an unknown thread.
void SetOverlayHandlingMode(const STPID& id, const OverlayHandling& handling) const;

// ---- Registers. ----
std::vector<ThreadRegisterEntry> GetRegDefs(const STPID& id) const;
// frameRelative: the value the selected call-stack frame holds.
bool ReadRegister(const STPID& id, const std::string& name, integer_variant& value,
                  bool frameRelative) const;
// A frame-relative write with an outer frame selected raises Scripting::Error.
bool WriteRegister(const STPID& id, const std::string& name, const integer_variant& value,
                   bool frameRelative) const;
// Every name is checked before any register is read: Scripting::InvalidArgError lists the
// unknown ones.
std::vector<integer_variant> ReadRegisters(const STPID& id,
                                           const std::vector<std::string>& names) const;
// A cleared address when the PC cannot be read.
TargetAddress ReadPC(const STPID& id) const;
TargetAddress GetPC(const STPID& id) const;
std::uint32_t GetABI(const STPID& id) const;
void SetABI(const STPID& id, std::uint32_t abi) const;
// The texts of the thread's two execution-mode words.
void GetISA(const STPID& id, std::string& first, std::string& second) const;
bool GetShaderRegBlockSizes(const STPID& id, std::uint32_t& base, std::uint32_t& stride) const;
bool GetCommsInfo(const STPID& id, std::uint32_t argument, std::uint32_t& value) const;
std::uint32_t GetProcessorId(const STPID& id) const;
// The family of the thread's processor type code (5 for MIPS); 0 when no thread has the
// identifier.
int GetProcessorKind(const STPID& id) const;
std::int32_t GetHardwareBreakpointCount(const STPID& id, std::uint32_t kind) const;
std::string GetProcessorName(const STPID& id) const;
std::string GetCoreTypeName(const STPID& id) const;
std::string GetBoardSupportText(const STPID& id) const;
std::vector<std::string> GetCacheInfo(const STPID& id) const;
// 1 for a big-endian thread.
std::uint32_t GetEndian(const STPID& id) const;
void GetInstrSizeInfo(const STPID& id, std::uint32_t& minimum, std::uint32_t& maximum,
                      std::int32_t& codecId, std::int32_t& codecRevision) const;
// Neutral.
bool GetMinMaxInstrSizesAtAddress(const STPID& id, const TargetAddress& address,
                                  std::uint8_t& smallest, std::uint8_t& largest) const;

// ---- Memory, caches, TLB and thread contexts. ----
MemoryAccessResults ReadMemory(const STPID& id, const TargetAddress& address, std::uint64_t size,
                               void* buffer, const MemoryAccessOptions& request) const;
MemoryAccessResults WriteMemory(const STPID& id, const TargetAddress& address, std::uint64_t size,
                                const void* data, const MemoryAccessOptions& request) const;
MemoryAccessResults FillMemory(const STPID& id, const TargetAddress& address, std::uint64_t size,
                               std::uint32_t fillFlag, std::uint32_t value, std::uint32_t mask,
                               std::uint32_t memoryType) const;
bool IsMemoryMapEnabled(const STPID& id, bool& enabled, std::uint32_t memoryType) const;
bool QueryMemoryMap(const STPID& id, const TargetAddress& address, std::uint64_t length,
                    std::uint8_t* attributes, std::uint32_t memoryType) const;
// Neutral: the thread's memory types.
bool GetMemoryDetails(const STPID& id, MemoryTypeMap& types) const;
void CacheOperation(const STPID& id, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                    std::uint32_t d, std::uint32_t e) const;
std::uint32_t ReadCache(const STPID& id, const CGenericThread::CacheSelector& selector,
                        std::vector<std::uint8_t>& bytes) const;
void BindTC(const STPID& id, std::uint32_t tc, std::uint64_t value) const;
Nail::TlbEntry ReadTLB(const STPID& id, std::uint32_t index, std::uint32_t guest) const;
void WriteTLB(const STPID& id, std::uint32_t index, std::uint32_t guest,
              const Nail::TlbEntry& entry) const;
std::vector<std::uint32_t> GetTCs(const STPID& id) const;
RegisterSpecification DTMAddDataRequest(const STPID& id, const std::string& name) const;

// ---- Program files, frames and stop processing. ----
// The identifiers of the threads that use this thread's breakpoints.
std::vector<STPID> GetChildThreadIds(const STPID& id) const;
// Repeats status passes over the thread and its sibling hardware threads until they settle.
void ResyncThread(const STPID& id) const;
// Neutral (false, both texts empty): the request and status texts of the thread's stop state.
bool GetStopText(const STPID& id, std::string& requestText, std::string& statusText) const;
// Neutral: empty.
std::vector<CGenericThread::BootMode> GetBootModes(const STPID& id) const;
void RefreshFrames(const STPID& id) const;
void ResetMemoryCache(const STPID& id) const;

// ---- Internal memory caches. ----
// Empties the thread's "Stop" and "Connect" memory caches; nothing for an unknown thread.
void ResetInternalMemoryCaches(const STPID& id) const;

// ---- On-chip trace, performance counters and profiling. ----
std::string ConfigureTrace(const STPID& id, const std::string& configuration, bool apply) const;
void StartTrace(const STPID& id, bool flag) const;
void StopTrace(const STPID& id, bool flag) const;
std::vector<std::uint32_t> ReadTrace(const STPID& id, std::uint32_t count, std::uint32_t start,
                                     bool flag) const;
std::int32_t GetTraceEntryCount(const STPID& id, std::uint32_t wordSize) const;
std::string GetTraceCaptureHeader(const STPID& id, bool flag) const;
void WriteTraceControl(const STPID& id, std::uint32_t value) const;
void WriteTraceControlFlagged(const STPID& id, std::uint32_t value, bool flag) const;
std::int32_t GetTraceModeBits(const STPID& id) const;
bool GetTraceOption(const STPID& id) const;
// The trace configuration words the target's threads share; empty when the target keeps none.
std::vector<std::uint32_t> GetTraceConfigWords(const STPID& id) const;
// std::runtime_error when the target keeps no trace configuration words.
void SetTraceConfigWords(const STPID& id, const std::vector<std::uint32_t>& words) const;
std::int32_t ReadTraceConfigurationWord(const STPID& id) const;
// The trace word size of the thread.
std::int32_t GetTraceWordSize(const STPID& id) const;
// The number of cores the registry holds on the thread's SoC.
std::int32_t GetCoreCount(const STPID& id) const;
std::vector<std::uint32_t> GetRegisterGroups(const STPID& id) const;
void WritePerformanceCounterRegs(const STPID& id, const std::vector<std::uint32_t>& values) const;
void RefreshRegisterGroups(const STPID& id) const;
// Neutral: samples the PC for statistical profiling.
bool SamplePC(const STPID& id, std::uint32_t flags, std::uint32_t duration, std::uint32_t threads,
              std::uint32_t oversamples) const;

// ---- Texts, user settings, instruction sets and memory maps. ----
// Neutral (false): text is cleared first, then set to the thread's name for the run status.
bool GetThreadName(const STPID& id, std::uint32_t runStatus, std::string& text) const;
// The description of the error code the thread holds; empty while it holds none.
std::string GetThreadErrorText(const STPID& id) const;
std::string GetThreadText(const STPID& id) const;
// Neutral, the out arguments untouched on a miss. Threads of a gdbserver target and threads
// debugged through an OS stub step their own way: method 0 and no software flag.
bool GetUserSteppingMethod(const STPID& id, std::uint8_t& method, bool& software) const;
bool SetUserSteppingMethod(const STPID& id, std::uint8_t method) const;
// Neutral: the flag a script sets while it listens for the target's standard output.
bool SetOutputListenerFlag(const STPID& id, std::uint8_t flag) const;
// The instruction-set code the thread was made for.
std::uint32_t GetABIs(const STPID& id) const;
// The name of the thread's core description, then one "name: value" line per property.
std::string CpuInfo(const STPID& id) const;
// Neutral (false, sizes untouched): the instruction lengths the processor knows.
bool GetInstrSizes(const STPID& id, std::vector<std::uint8_t>& sizes) const;
// Sets the two execution-mode words from their texts (the form GetISA answers); nothing
// changes when both words are the ones in force. The parser's std::runtime_error for an
// unknown name, before anything is set.
void SetISA(const STPID& id, const std::string& first, const std::string& second) const;
// Makes the region the only rule for its range in the thread's map of the memory type;
// MemoryMapError for an access size the map refuses or a range not aligned to it.
void SetMemoryAccessibility(const STPID& id, std::uint32_t memoryType,
                            const MemoryAccessRequest& region) const;
// The validity ranges of the thread's map of the memory type, in its address units.
MemoryAccessRequests GetValidRanges(const STPID& id, std::uint32_t memoryType) const;
// The model's own word for the memory type (the shared default record's for a type the
// thread does not list).
std::uint32_t GetMemoryTypeWord(const STPID& id, std::uint32_t memoryType) const;

#include "debug/facade/thread_view_breakpoint_operations.h"

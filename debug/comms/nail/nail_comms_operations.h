// Included inside the body of CNailComms: the target operations that turn into probe requests,
// the thread-status cache behind run control and inquiries, and the deferred run and stop masks.
// No include guard and no includes: this text sits inside the class declaration.

public:
bool HasTargetStatusFlag() override;
std::vector<std::string> GetDiagnosticFileList(const STPID& target) override;
std::string GetDiagnosticFile(const STPID& target, const std::string& name) override;
std::vector<std::string> ReadSettingList(const STPID& target) override;
void WriteSetting(const STPID& target, const std::string& name, const integer_variant& value,
                  std::uint32_t size) override;
integer_variant ReadSetting(const STPID& target, const std::string& name) override;

bool Inquiry(const STPID& target, StatusWords& status) override;
bool ReadRegister(const STPID& target, std::uint32_t type, integer_variant& value,
                  std::uint32_t index) override;
bool WriteRegister(const STPID& target, std::uint32_t type, const integer_variant& value,
                   std::uint32_t index) override;
std::vector<integer_variant> ReadRegisters(const STPID& target,
                                           const std::vector<std::uint32_t>& ids) override;
void WriteRegisters(const STPID& target, const std::vector<std::uint32_t>& ids,
                    const std::vector<integer_variant>& values) override;
// The register blocks of a MIPS core, each one register list request: a buffer smaller than the
// block, a category without a block, or a core of another kind moves nothing and answers false.
bool ReadRegisterBuffer(const STPID& target, std::uint32_t type, void* buffer,
                        std::uint32_t size) override;
bool WriteRegisterBuffer(const STPID& target, std::uint32_t type, const void* buffer,
                         std::uint32_t size) override;
bool ReadDataBuffer(const STPID& target, std::uint32_t memoryType, const TargetAddress& address,
                    std::uint64_t size, void* data, std::uint32_t accessSize,
                    std::uint64_t& transferred, std::uint32_t options) override;
bool WriteDataBuffer(const STPID& target, std::uint32_t memoryType, const TargetAddress& address,
                     std::uint64_t size, const void* data, std::uint32_t accessSize,
                     std::uint64_t& transferred, std::uint32_t options) override;
Nail::ReadModWriteResult ReadModWrite(const STPID& target, std::uint32_t memoryType,
                                      const TargetAddress& address, std::uint32_t value,
                                      std::uint32_t mask,
                                      const Nail::ReadModWriteOptions& options) override;
Nail::ReadModWriteResult ReadModWriteRegisters(const STPID& target, std::uint32_t index,
                                               std::uint64_t value, std::uint64_t mask,
                                               const Nail::ReadModWriteOptions& options) override;
// Every register of the list in one request.
Nail::ReadModWriteResult
ReadModWriteRegisterList(const STPID& target, const std::vector<std::uint32_t>& ids,
                         std::uint64_t value, std::uint64_t mask,
                         const Nail::ReadModWriteOptions& options) override;
bool ReadStatusPC(const STPID& target, integer_variant& pc) override;

bool Reset(const STPID& target, std::uint32_t kind) override;
bool GetTargetStatus(const STPID& target, std::uint32_t& status, std::uint32_t& detail) override;
bool Run(const STPID& target, std::uint32_t status, std::uint32_t mode, bool defer,
         const std::vector<STPID>& others) override;
bool Stop(const STPID& target, bool defer) override;
bool StopPending(const STPID& target) override;
bool RunPending(const STPID& target) override;
bool TakePendingRunStop(const STPID& target, bool& stopWasPending, bool& runWasPending) override;
bool IsBreakpointStop(const STPID& target, std::uint32_t eventKind, StatusWords status) override;
bool UpdateStatus(const STPID& target, bool force) override;
// The status a run starts from: a kept status stands (nothing set the thread going since it was
// read), any other is asked of the probe again.
bool RefreshStatus(const STPID& target, std::uint32_t& status) override;
bool AcquireTarget(const STPID& target) override;
bool ReleaseTarget(const STPID& target) override;
bool CheckTargetAvailable(const STPID& target) override;

bool ReadTraceConfig(const VrellSerialNum& probe, Nail::TraceConfig& config) override;
bool WriteTraceConfig(const VrellSerialNum& probe, const Nail::TraceConfig& config) override;
bool PollXQTrace(const VrellSerialNum& probe, std::uint32_t& first, std::uint32_t& second) override;
bool DumpXQTraceData(const VrellSerialNum& probe, std::uint32_t a, std::uint32_t b,
                     std::uint32_t c) override;
bool CollectXQTracePackets(const VrellSerialNum& probe, std::uint16_t a, std::uint16_t b,
                           std::uint32_t start, std::uint32_t length, zel::progress& progress,
                           XQTrace::Writer& writer) override;
bool GetXQTracePacket(const VrellSerialNum& probe, std::uint32_t a, std::uint32_t b,
                      std::uint32_t c, std::uint32_t& packet) override;

bool ValidateChannel(const STPID& target, std::uint32_t channel) override;
bool ChannelDataReady(const STPID& target, std::uint32_t channel, bool& ready) override;
bool ReadChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                 std::uint32_t& count, void* buffer, bool useTimeout,
                 std::uint32_t timeoutMs) override;
bool WriteChannel(const STPID& target, std::uint32_t channel, std::uint32_t size,
                  std::uint32_t& count, void* buffer, bool useTimeout,
                  std::uint32_t timeoutMs) override;
void EnableHWSingleStep(const STPID& target) override;
bool ReadProfileData(const STPID& target, std::uint32_t flags, std::uint32_t word,
                     std::deque<std::pair<std::uint32_t, std::uint32_t>>& samples) override;
bool ConfigureSampling(const STPID& target, std::uint32_t duration, std::uint32_t threads,
                       std::uint32_t oversamples) override;

std::uint32_t DCLSetupCommandList(const STPID& target,
                                  const std::vector<std::uint32_t>& words) override;
void DCLRemoveCommandList(const STPID& target, std::uint32_t list) override;
void DCLAttachCommandList(const STPID& target, std::uint32_t list, std::uint32_t event) override;
void DCLDetachCommandList(const STPID& target, std::uint32_t list, std::uint32_t event) override;
std::uint32_t DCLSetupTimedEvent(const STPID& target, std::uint32_t period,
                                 std::uint32_t repeat) override;
void DCLRemoveEvent(const STPID& target, std::uint32_t event) override;
void DCLFlushAll(const STPID& target) override;

std::uint32_t GetCoreConfigWord(const STPID& target) override;
bool EnableCore(const STPID& target, bool enable) override;
bool IsCoreDebuggable(const STPID& target, bool& debuggable) override;
std::uint32_t CreateTeam(const VrellSerialNum& probe, const std::vector<STPID>& members) override;
void DeleteTeam(const VrellSerialNum& probe, std::uint32_t team) override;
TeamList ListTeams(const VrellSerialNum& probe) override;

void CacheOperation(const STPID& target, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                    std::uint32_t d, std::uint32_t e) override;
Nail::CacheReadResult ReadCache(const STPID& target, std::uint32_t a, std::uint32_t b,
                                std::uint32_t c, std::uint32_t d, std::uint32_t e, void* buffer,
                                std::uint32_t size) override;
std::vector<std::uint32_t> GetTCs(const STPID& target) override;
void SetActiveTc(const STPID& target, std::uint32_t tc) override;
void BindTC(const STPID& target, std::uint32_t tc, std::uint64_t word) override;
Nail::TlbEntry ReadTLB(const STPID& target, std::uint32_t index, std::uint32_t guest) override;
void WriteTLB(const STPID& target, std::uint32_t index, std::uint32_t guest,
              const Nail::TlbEntry& entry) override;
OfcTraceStatus OfcPollTrace(const STPID& target) override;
std::pair<std::uint32_t, std::uint32_t>
OfcConfigureTrace(const STPID& target, const std::string& command, const std::string& type,
                  std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                  std::uint32_t e) override;
bool SetRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                         std::uint32_t size, std::uint32_t instruction) override;
bool ClearRemoteBreakpoint(const STPID& target, std::uint32_t type, std::uint64_t address,
                           std::uint32_t size, std::uint32_t instruction) override;

private:
// No thread of the probe (of every probe, without one) keeps its status past its connection:
// called before anything that can set a thread going, reset it or leave its state unknown. With
// evenInConnection the status counts as stale at once, also for a thread selected now.
void ForgetKeptStatuses(ProbeInfo* probe, bool evenInConnection = false);
// Reads the thread's status into its cache unless it is fresh (or force is set), reports
// power and reset events, and sets the target state from the status.
void UpdateThreadStatus(ThreadRecord& thread, bool force);
// After a register write of the thread: its cached status, whose PC the write may have
// changed, is asked of the probe again.
void ForgetStatusAfterRegisterWrite(ThreadRecord& thread);
// After a memory write through a thread of the probe: every thread of the probe may see the
// written memory, so none of their halts stays stamped as it was.
void EndStampedHalts(ProbeInfo& probe);
// Whether the thread's status is kept past its connection; false for an unknown thread.
bool KeepsStatus(const STPID& target);
// Whether the thread's fresh status may stand for the probe's answer: only one asked in the
// current script call (DoubtKeptStatus).
bool CachedStatusStands(const ThreadRecord& thread);
// A core reset seen by `thread`: every core of the probe that saw one forgets its cached
// configuration and deferred requests and is announced.
void HandleCoreResets(ProbeInfo& probe, ThreadRecord& thread);
void ResetHandleCore(ProbeInfo& probe, CoreInfo& core);
// Throws unless the target is the session's target.
void CheckSessionTarget(const STPID& target);
bool RunThreads(const STPID& first, bool defer, const std::vector<STPID>& targets);
// The thread's bit of a run or stop request; a thread the request cannot carry is refused.
void CheckThreadFitsMask(const STPID& target, const ThreadRecord& thread);
// One memory transfer: `destination` is filled when reading, `source` sent when writing.
bool TransferMemory(const char* operation, const STPID& target, std::uint32_t memoryType,
                    const TargetAddress& address, std::uint64_t size, void* destination,
                    const void* source, std::uint32_t accessSize, std::uint64_t& transferred,
                    std::uint32_t options);

public:

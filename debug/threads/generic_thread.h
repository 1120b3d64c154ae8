#pragma once

// One debuggable thread of a target: a core, a MIPS MT thread context, or a software thread an
// operating system runs on one. Every operation that needs the target opens a ThreadConnection
// first; connections nest, and only the one that opened the connection closes it.

#include "debug/callstack/instruction_record.h"
#include "debug/comms/comms.h"
#include "debug/facade/vorn_profiler_interface.h"
#include "debug/memory/memory_map_impl.h"
#include "debug/memory/memory_translators.h"
#include "debug/memory/memory_type_info.h"
#include "debug/osaware/os_stub_protocol.h"
#include "debug/targets/os_info.h"
#include "debug/targets/stpid.h"
#include "debug/targets/target_disassembly.h"
#include "debug/targets/thread_stop_state.h"
#include "debug/threads/call_stack_frames.h"
#include "debug/threads/call_stack_memory.h"
#include "debug/threads/file_server.h"
#include "debug/threads/os_awareness.h"
#include "debug/threads/processor_entry.h"
#include "debug/threads/thread_accessor_types.h"
#include "debug/threads/thread_channels.h"
#include "debug/threads/thread_memory.h"
#include "debug/threads/thread_registers.h"
#include "foundation/numbers/target_address.h"
#include "foundation/numbers/variant.h"
#include "objfile/symbol_handles.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct BreakpointNotice;
class CCallStack;
class CFrameInfo;
class CGenericTarget;
class MipsTrigger;
class CProgressEx;
// The owning target's context shared by its threads (breakpoint manager, file-server context,
// trace configuration).
class TargetThreadContext;

class OSThreadDetails;

class CGenericThread {
public:
    // Processor type codes that change what the thread is built with.
    static constexpr std::uint32_t kMips32 = 0x2000;
    static constexpr std::uint32_t kMips64 = 0x2001;
    static constexpr std::uint32_t kGdbServer = 0xfe00;

    // Without a targetContext of its own, the thread shares its target's core state.
    CGenericThread(const STPID& id, const CommsPtr& comms, const ProcessorEntry& description,
                   TargetThreadContext* targetContext, CGenericTarget* target,
                   const void* creationContext, CGenericThread* parent,
                   std::uint32_t defaultAddressKind);
    CGenericThread(const CGenericThread&) = delete;
    CGenericThread& operator=(const CGenericThread&) = delete;
    virtual ~CGenericThread();

    // Opens a connection to the target; madeConnection tells whether this call opened a new
    // one rather than joining one already open. False when the thread is not usable.
    virtual bool Connect(bool stateProcessing, bool& madeConnection) = 0;
    virtual void Disconnect() = 0;

    const STPID& id() const { return id_; }
    // A number no other thread object of this process had: a thread made again for the same
    // identifier, even at the same address, has another one.
    std::uint64_t serial() const { return serial_; }
    const CommsPtr& comms() const { return comms_; }
    CGenericTarget* target() const { return target_; }
    CGenericThread* parent() const { return parent_; }
    const COSInfo& osInfo() const { return *osInfo_; }
    COSInfo& osInfo() { return *osInfo_; }
    const ProcessorEntry& description() const { return description_; }
    std::uint32_t addressKind() const { return addressKind_; }
    std::uint32_t defaultAbi() const { return defaultAbi_; }
    std::uint32_t abi() const { return abi_; }
    TargetThreadContext* targetContext() const { return targetContext_; }
    bool IsConnectionOpen() const { return connectionOpen_ != 0; }
    // Set by a connection that processes the thread's state: while it is set, a disconnection
    // also hands the thread back to its target. A comms that lends the probe session to another
    // hardware thread clears it for the loan and puts it back afterwards.
    bool ConnectedWithStateProcessing() const { return connectedWithStateProcessing_ != 0; }
    void SetConnectedWithStateProcessing(bool set) { connectedWithStateProcessing_ = set ? 1 : 0; }

    std::uint32_t GetExpressionFunctionCallTimeout() const { return functionCallTimeout_; }
    void SetExpressionFunctionCallTimeout(std::uint32_t seconds) { functionCallTimeout_ = seconds; }
    bool GetUseSoftBreaks() const { return useSoftBreaks_ != 0; }
    // A thread under an OS with a debug stub plants software breakpoints automatically even
    // with its own flag cleared: the stub serves them. A model's own policy comes first, and
    // where the user's setting does not apply, setting the flag changes nothing.
    bool GetAutoSoftBreak() const;
    void SetAutoSoftBreak(bool use);

    // ---- Connection, register contexts, run state and thread operations. ----
    // --- Raw register contexts. A context class is a bit value (1, 2, 4, ...); class 0 given to
    // the context operations means class 2, the main register block. ---
    static constexpr std::uint32_t kMainContext = 2;

    // The model's raw buffer of a class and its size; null or 0 when the model has no such class.
    virtual void* GetContext(std::uint32_t contextClass);
    virtual std::uint16_t GetContextSize(std::uint32_t contextClass);
    // Called after a class was read from the target, or changed and written back (or deferred).
    virtual void OnContextLoaded(std::uint32_t contextClass, bool result);
    // True for classes whose registers travel as pending single-register writes, never as a block.
    virtual bool DefersContextWrite(std::uint32_t contextClass);
    // True: the raw context holds target byte order and is swapped on access.
    virtual bool ContextInTargetOrder();
    // Called once a new connection is open, before the target's connect processing.
    virtual void OnConnect();

    // Reads the class unless it was already read in this connection.
    virtual bool FetchContext(std::uint32_t contextClass);
    // Writes the class back, or marks it pending while the connection is open.
    virtual bool FlushContext(std::uint32_t contextClass, bool forced);
    // Writes every pending class and the pending single-register writes. False when any of them
    // could not be written; the target's logger then says which.
    virtual bool FlushAllContexts();
    // Forgets every cached context and the cached process id.
    virtual void InvalidateContext();
    virtual bool ReadContextBytes(std::vector<std::uint8_t>& bytes);
    virtual bool WriteContextBytes(const std::vector<std::uint8_t>& bytes);
    // Sends the pending single-register writes in one comms call.
    void FlushPendingRegisterWrites();
    // Moves a register block between the target and buffer; blocks over 65535 bytes are refused.
    virtual bool ReadRegisterBlock(std::uint32_t contextClass, void* buffer, std::uint32_t size);
    virtual bool WriteRegisterBlock(std::uint32_t contextClass, const void* buffer,
                                    std::uint32_t size);
    virtual bool ReadRegisterBlockFromStub(std::uint32_t contextClass, void* buffer,
                                           std::uint32_t size);
    virtual bool WriteRegisterBlockToStub(std::uint32_t contextClass, const void* buffer,
                                          std::uint32_t size);
    // Copies size bytes, reversing them when swap is set and the core is big-endian.
    void CopyInTargetOrder(std::uint32_t size, void* destination, const void* source,
                           bool swap) const;
    std::uint32_t ValidContexts() const { return contextValidMask_; }
    std::uint32_t PendingContexts() const { return pendingBits_; }

    // --- Connection. ---
    // Drops the connection without the target's release processing of run requests.
    void ForceDisconnect();
    // Connects and disconnects again; whether the target could be reached.
    bool TestConnect();
    // The comms' session names this thread and says the target cannot serve.
    bool IsUnavailableTarget();
    // Where warnings about this thread go: the owning target's logger; null without a target.
    virtual zel::logger* MessageLogger();

    // --- Run status. ---
    virtual bool ReadPC(TargetAddress& address);
    bool QueryRunStatus(std::uint32_t& runStatus);
    bool RefreshRunStatus(std::uint32_t& runStatus);
    virtual bool QueryStatus(std::uint32_t& runStatus);
    bool ReadStatusWords();
    // The run status of the status word pair last read; models decode their own words.
    virtual std::uint32_t DecodeRunStatus();
    static std::uint32_t DecodeCommonRunStatus(StatusWords words);
    std::string GetRunStatusText(std::uint32_t runStatus);
    virtual std::string GetStopDetailText(std::uint32_t stopCode);
    static std::string GetSignalText(std::uint32_t signal);
    StatusWords ErrorCode() const { return StatusWords(errorCode_[0], errorCode_[1]); }
    virtual bool Stop(bool defer);
    virtual bool StopPending();
    virtual bool RunPending();

    // --- Run state. ---
    using StopCallback = std::uint32_t (*)(const STPID&, std::uint32_t);
    void SetStopCount(std::uint32_t reason, std::uint32_t detail);
    // A change of run state empties the stop caches of the threads that share the memory.
    void SetRunState(std::uint32_t value);
    void SetStatus(std::uint32_t value) { status_ = value; }
    void SetStopCallback(StopCallback callback) { stopCallback_ = callback; }
    std::uint32_t CallStopCallback(std::uint32_t code);
    // Reads the PC; a PC other than the last one known counts as a change of state.
    void RefreshPC();
    const TargetAddress& lastPC() const { return lastPC_; }
    bool IsStopped() const { return runState_ == 1 || runState_ == 2; }
    std::uint32_t runState() const { return runState_; }
    std::uint32_t stopCount() const { return stopCount_; }
    std::uint32_t stopReason() const { return stopReason_; }
    std::uint32_t stopDetail() const { return stopDetail_; }

    // --- Defaults of the thread interface that models replace. ---
    virtual bool UsesNarrowPointers();
    virtual std::uint8_t GetBytesPerAddressUnit();
    virtual std::uint8_t GetMinInstrSize();
    virtual std::uint8_t GetMaxInstrSize();
    virtual bool GetMinMaxInstrSizesAtAddress(const TargetAddress& address, std::uint8_t& minimum,
                                              std::uint8_t& maximum);
    virtual bool AddressesMatch(const TargetAddress& a, const TargetAddress& b, bool& modeDiffers);
    virtual bool IsValidRegisterIndex(std::uint32_t number);
    virtual std::uint32_t TranslateRegisterNumber(std::uint32_t number);
    // The thread's register index of a program register number, the register that a location
    // program names (read as signed); the base takes the number as it is.
    virtual std::uint32_t MapRegisterNumber(std::int32_t number);
    virtual std::uint32_t GetModeList(std::uint32_t selector, std::vector<std::uint32_t>& modes);
    virtual TargetAddress ToTargetAddress(const TargetAddress& address, std::uint32_t memoryType);
    virtual TargetAddress FromTargetAddress(const TargetAddress& address, std::uint32_t memoryType);
    // An address of a memory type counted in units wider than a byte, as a byte address and
    // back; the base counts every memory in bytes.
    virtual TargetAddress ScaleAddressToBytes(const TargetAddress& address,
                                              std::uint32_t memoryType);
    virtual TargetAddress ScaleAddressToUnits(const TargetAddress& address,
                                              std::uint32_t memoryType);
    TargetAddress MakeTargetAddress(std::uint32_t low, std::uint32_t high,
                                    std::uint32_t memoryType);
    TargetAddress MakeHostAddress(std::uint32_t low, std::uint32_t high, std::uint32_t memoryType);
    virtual bool GetActiveThread(STPID& active);
    bool IsCurrentThread();
    virtual bool GetProcessId(std::uint32_t argument, std::uint32_t& value);
    virtual bool GetSingleStepSupport(bool& hardware, bool& software);
    void SetSingleStep(bool enable);
    bool SingleStepRequested() const { return singleStepping_ != 0; }
    virtual int GetRequiredStubVersion(const std::uint32_t& osKind);
    virtual bool SamplePC(std::uint32_t flags, std::uint32_t duration, std::uint32_t threads,
                          std::uint32_t oversamples);
    // A process thread of a gdbserver: its registers come from the stub.
    virtual bool IsGdbServerProcess();

protected:
    // Register writes of classes that defer their write, by register number, sent at the flush.
    std::map<std::uint32_t, integer_variant> pendingRegisterWrites_;

    // What a model keeps of a halt from one connection to the next is marked with its comms'
    // stamp of the halt (KeptHaltStamp) and the thread's memory-change count when it was read.
    struct HaltMark {
        std::uint64_t stamp = 0;
        std::uint64_t memoryChanges = 0;
    };
    // The mark of the halt now; its stamp is 0, so that nothing may be kept, unless the thread
    // is stopped and its comms vouch for the halt.
    HaltMark CurrentHaltMark();
    // Whether what was read under the mark may be used now: the same halt, stamped, and no
    // memory change since.
    bool HaltMarkHolds(const HaltMark& mark);

private:
    // The connection's work once the comms has newly selected this thread.
    bool RunConnectBody(bool stateProcessing);
    // Forgets what was read of the thread under an earlier epoch of its comms (KeptReadsEpoch),
    // since another client may have changed the core in between: the frames, the unwinder's
    // blocks, the stop caches and the program-file cache. The frame a script selected is
    // remembered, to be selected again once the connection is made.
    void DropReadsOfEarlierEpoch();
    // Selects again the frame remembered when the frames were dropped, while the thread stays
    // stopped.
    void SelectRememberedFrame();
    // Makes this thread the comms' current target; made tells whether a new selection was made.
    bool SelectOnComms(bool& made);
    void ReleaseConnection(bool writeBack);
    // What a connection read and kept (status, contexts, connection cache) goes as it ends.
    void ForgetConnectionState();
    void ForgetStatus();
    void Warn(const std::string& text);

    StopCallback stopCallback_ = nullptr;
    // The comms' epoch of what the thread read (KeptReadsEpoch), and the frame to select again
    // after the frames went with an earlier epoch.
    std::uint64_t readsEpoch_ = 0;
    std::int32_t frameToSelectAgain_ = 0;

public:
    // ---- Registers and memory. ----
    // --- Registers. Context registers are decoded from the model's raw contexts; the others
    // are read and written one request at a time through the comms by number. ---
    CThreadRegisterList& registerList() { return registerList_; }
    const CThreadRegisterList& registerList() const { return registerList_; }

    // Reads the numbers through the comms; InvalidArgError names the first unsupported one.
    std::vector<integer_variant> ReadRegistersByIndex(const std::vector<std::uint32_t>& numbers);
    // Clears value first; false when the register is unknown, invalid or cannot be read.
    bool ReadRegister(std::uint32_t number, integer_variant& value);
    bool ReadRegister(const std::string& name, integer_variant& value);
    bool WriteRegister(std::uint32_t number, const integer_variant& value);
    bool WriteRegister(const std::string& name, const integer_variant& value);
    // One value per number in the given order; plain registers come in one comms read.
    std::vector<integer_variant> ReadRegisters(const std::vector<std::uint32_t>& numbers);
    bool ReadRegisterFromContext(std::uint32_t number, integer_variant& value);
    bool WriteRegisterToContext(std::uint32_t number, const integer_variant& value);
    // Whether the comms values of a read must be handed to OnContextLoaded; base: never.
    virtual bool RegistersNeedReload(std::uint32_t number);

    // --- Memory. Checked accesses answer a result per range instead of throwing. ---
    // The raw view of target memory through the comms; nested so that it reaches the thread.
    class ThreadMemory;

    MemoryAccessResults ReadMemoryChecked(const TargetAddress& address, std::uint64_t size,
                                          void* buffer, const MemoryAccessOptions& request);
    // A range that would wrap past the top of the address space is refused (code 7).
    MemoryAccessResults WriteMemoryChecked(const TargetAddress& address, std::uint64_t size,
                                           const void* data, const MemoryAccessOptions& request);
    // One value of size bytes in host byte order.
    MemoryAccessResults ReadMemoryValue(const TargetAddress& address, std::uint32_t size,
                                        void* buffer, const MemoryAccessDescriptor& memoryType,
                                        std::uint32_t requestFlags, std::uint32_t masking);
    MemoryAccessResults WriteMemoryValue(const TargetAddress& address, std::uint32_t size,
                                         const void* data, const MemoryAccessDescriptor& memoryType,
                                         std::uint32_t requestFlags, std::uint32_t masking);
    // The reader and writer the checked accesses go through: the thread's reader cache
    // (GetReaderCache) unless a model puts another in front of the view.
    virtual MemoryReaderWriter& GetMemoryReaderWriter(const MemoryAccessDescriptor& memoryType);
    // The writer of the checked writes: that reader, but for the "Connect" cache the
    // program-file cache over it, so that no cache over the reader keeps bytes a write replaced.
    MemoryReaderWriter& GetMemoryWriter(const MemoryAccessDescriptor& memoryType);
    // What checked accesses marked uncached go through: the thread's raw memory view, below every
    // host cache. A model that puts a view of its own in front of the caches puts it here too.
    virtual MemoryReaderWriter&
    GetUncachedMemoryReaderWriter(const MemoryAccessDescriptor& memoryType);
    // The address the comms is given for an access at address; the base gives it unchanged.
    virtual TargetAddress CommsMemoryAddress(const TargetAddress& address);
    MemoryReaderWriter& GetThreadMemory();

    // Bytes per access of a memory type; the base has one, type 0 "Ram", of single bytes.
    virtual std::uint32_t GetMemoryAccessUnit(std::uint32_t memoryType);
    // Hooks of the models around checked accesses; the base does nothing.
    virtual void OnMemoryRead(const TargetAddress& address, std::uint64_t size,
                              const MemoryAccessDescriptor& memoryType);
    virtual void OnMemoryWritten(const TargetAddress& address, std::uint64_t size,
                                 const MemoryAccessDescriptor& memoryType, const void* data);
    virtual void OnMemoryWriteKind(const MemoryAccessDescriptor& memoryType);
    virtual void MaskBreakpointsInRead(const MemoryAccessOptions& request,
                                       const TargetAddress& address, std::uint64_t size,
                                       void* buffer);
    virtual void MaskBreakpointsInWrite(const MemoryAccessOptions& request,
                                        const TargetAddress& address, std::uint64_t size,
                                        void* buffer);
    // The target's "ReadCodeDataFromPFileMode" setting; 1 when not set.
    virtual int ReadCodeDataFromPFileMode();
    // Reads a range from the code of the thread's program file (its context's
    // ReadFromProgramFile); without a context, or what the program file does not hold, stays
    // unmapped (code 5).
    virtual MemoryAccessResults ReadProgramFiles(const TargetAddress& address, std::uint64_t size,
                                                 void* buffer);

private:
    void CheckRegisterIndexes(const char* operation, const std::vector<std::uint32_t>& numbers);
    bool ContextRegisterSwap();

    CThreadRegisterList registerList_;
    class CheckedMemory;
    // Shared pointers: the nested classes are complete only where the thread's memory is built.
    std::shared_ptr<ThreadMemory> threadMemory_;
    std::shared_ptr<CheckedMemory> checkedMemory_;
    CheckedMemory& Checked();

public:
    // ---- Channels, comms services, parent threads, OS queries and processor names. ----
    // --- Probe channels. ---
    // The size of one channel read; a reply claiming more is cut to it.
    static constexpr std::uint32_t kChannelReadSize = 8192;
    // Reads one poll takes from a channel at most, so a target that never stops writing cannot
    // hold the caller; the rest comes with the next poll.
    static constexpr std::uint32_t kChannelReadsPerPoll = 16;

    void AddChannelListener(std::uint32_t channel,
                            const std::shared_ptr<ChannelListener>& listener);
    void RemoveChannelListener(std::uint32_t channel,
                               const std::shared_ptr<ChannelListener>& listener);
    // The text waiting in the channel, its NUL bytes dropped; empty when there is none or the
    // read fails.
    std::string ReadChannelText(std::uint32_t channel);
    // Hands the waiting text of every listened channel to its listeners.
    void PollChannelListeners();
    bool DrainChannel(std::uint32_t channel, std::uint64_t limit);

    // --- Comms operations addressed to this thread. ---
    void CacheOperation(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                        std::uint32_t e);
    std::vector<std::uint32_t> GetTCs();
    void SetActiveTc(std::uint32_t tc);
    void BindTC(std::uint32_t tc, std::uint64_t word);
    Nail::TlbEntry ReadTLB(std::uint32_t index, std::uint32_t guest);
    void WriteTLB(std::uint32_t index, std::uint32_t guest, const Nail::TlbEntry& entry);
    bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                      bool first, bool second, StartedProgram& started);
    VersionRecord GetOSVersion();

    // --- Settings. ---
    // Applies the ABI when it differs from the current one, and the first time in any case.
    void SetABI(std::uint32_t abiCode);
    void SetExecutionMode(std::uint32_t first, std::uint32_t second);
    // Models switch their register naming and calling conventions here.
    virtual void ApplyABI(std::uint32_t abiCode);
    virtual void OnRegisterNamingChanged();
    // Whether single steps are made in software; out is the model's flag.
    bool GetSingleStepOption(std::uint8_t& out);
    void SetFileServerEnabled(std::uint8_t enabled) { fileServerEnabled_ = enabled; }
    bool FileServerEnabled() const { return fileServerEnabled_ != 0; }
    std::uint32_t GetProcessorType() const { return description_.processorType; }
    std::int32_t GetCoreIndex() const { return description_.coreIndex; }
    std::set<COSInfo::Property>& GetOSProperties() { return osInfo_->properties; }
    std::uint32_t GetExecutionMode(std::size_t word) const { return executionMode_[word]; }
    // The register list's entry of the number; std::runtime_error when the list lacks it.
    ThreadRegisterEntry GetRegisterRequest(std::uint32_t number);

protected:
    // Listeners by channel, channels in ascending order.
    std::map<std::uint32_t, std::set<std::shared_ptr<ChannelListener>>> channelListeners_;

public:
    // --- Parent thread and shared memory maps. ---
    // Bit of the description's flags: a child that uses its parent's memory maps.
    static constexpr std::uint32_t kSharesParentMemory = 1;
    // The parent of a child thread; a hardware thread has none and throws.
    CGenericThread& GetParentThread() const;
    bool SharesParentMemory() const;
    // Raises the memory-map level to at least level, the parent's first when shared.
    void MarkMemoryMapsDirty(std::uint32_t level);
    void ClearMemoryMapsDirty();
    std::uint32_t MemoryMapsDirtyLevel() const { return memoryMapDirty_; }
    // How often the memory maps have been marked for a rebuild: what a model keeps of them is
    // stale once this changes.
    std::uint64_t MemoryMapChanges() const { return memoryMapChanges_; }

    // --- The thread's OS situation. ---
    COSInfo& GetOSInfo() { return *osInfo_; }
    bool HasOSInfo() const;
    bool HasOSStub() const;
    // The thread is debugged through the Linux debug stub.
    bool UsesLinuxDebugStub();
    virtual bool IsOSThread();
    // An OS software thread or thread context (its identifier names one).
    bool IsOSSoftwareThread() const;
    bool IsRtosOrTcKind() const;
    // A Linux or target-created software thread.
    bool IsPlainOSThread() const;
    std::uint8_t GetOSBreakInstructionSize() const;
    bool IsAttachedGdbServerProcess();
    // Whether the identifier runs on the same hardware thread as this thread.
    bool IsMappedToThread(const STPID& other);
    virtual STPID MapOSThread(const STPID& other);

    // --- Names. ---
    static std::string GetProcessorTypeName(std::uint32_t processorType);
    std::string GetThreadTypeName();
    // Models answer a more precise name for a refinable family name.
    virtual std::string GetCoreName(const std::string& familyName);

public:
    // --- Values placed for the target. ---
    // Writes a value of 1, 2, 4, 8 or 16 bytes into destination: 2 and 4 bytes as one unit,
    // 8 and 16 as 32-bit words, most significant word first when wordOrder is 1; every unit
    // byte-reversed when swap is set.
    static void StoreValueInTargetOrder(const integer_variant& value, std::uint32_t size, bool swap,
                                        std::uint32_t wordOrder, void* destination);

public:
    // ---- Run state, stop state and default operations. ----
    // --- Stop state and run state. ---
    // Keeps the current record as the previous one and stores a copy of request.
    void SetStopState(const ThreadStopState& request);
    const ThreadStopState& stopState() const { return stopState_; }
    const ThreadStopState& previousStopState() const { return previousStopState_; }
    void SaveRunState(ThreadRunSnapshot& snapshot) const;
    void RestoreRunState(const ThreadRunSnapshot& snapshot);
    // Every other thread of the owning target counts a change and gets a running request.
    void MarkOtherThreadsRunning();
    // For every identifier the target knows, in key order: counts a stop with its reason and
    // detail.
    using StopReasons = std::map<STPID, std::pair<std::uint32_t, std::uint32_t>>;
    static void ApplyStopReasons(CGenericTarget& target, const StopReasons& reasons);
    // Sends an event about this thread to whoever owns the comms.
    NOTIFICATION_STATUS Notify(APPNOTIFY kind, const CNotifyParmeter& parameter);

    // Event sent when the thread's cached registers were forgotten.
    static constexpr APPNOTIFY kContextInvalidatedEvent = 34;

    // --- Defaults of the thread interface that models replace; a false, 0 or empty answer
    // means the processor lacks the feature. ---
    // Which cache line to read: cache kind, index, way, word and word count.
    struct CacheSelector {
        std::uint32_t kind = 0;
        std::uint32_t index = 0;
        std::uint32_t way = 0;
        std::uint32_t word = 0;
        std::uint32_t count = 0;
    };
    // Only cores with caches the probe can read answer; the base throws std::runtime_error.
    virtual std::uint32_t ReadCache(const CacheSelector& selector,
                                    std::vector<std::uint8_t>& bytes);
    // The same into the caller's buffer of destinationSize bytes, which must hold the result.
    virtual std::uint32_t ReadCacheInto(const CacheSelector& selector, void* destination,
                                        std::size_t destinationSize);
    struct BootMode {
        std::string name;
        std::uint32_t value = 0;
        std::uint32_t flag = 0;
    };
    virtual std::vector<BootMode> GetBootModes();
    // Prepares the target for the boot mode (a BootMode value) before the program starts; the
    // base prepares none and answers false.
    virtual bool ApplyBootMode(std::uint32_t mode);
    virtual std::string GetProcessorName() const { return description_.name; }
    virtual void SetIsaMode(std::uint32_t isaCode);
    virtual void CheckBreakpointAtPC();
    virtual bool ReportsBreakpointStops();
    virtual bool SupportsBreakAfterExecution();
    // Only when true does the target look through the other threads for a breakpoint at the PC.
    virtual bool SharesBreakpointHits(std::uint32_t kind, std::uint32_t mode);
    virtual std::int32_t GetHardwareBreakpointCount(std::uint32_t kind);
    virtual bool GetBreakpointValueLimits(std::uint32_t kind, std::uint32_t& width,
                                          std::uint64_t& maximum, std::uint64_t& mask,
                                          bool& supported);
    virtual bool OnStopComplete();
    virtual bool ChecksAddressRanges();
    virtual bool IsRegisterAccessible(std::uint32_t number);
    // Whether the thread has a register of that number; the base has every one.
    virtual bool HasRegister(std::uint32_t) { return true; }
    virtual bool KeepsStopHistory();
    virtual bool HasPostStopCheck();
    virtual void OnAfterStop();
    virtual bool SupportsStatusCallback();
    virtual void ClearHardwareTriggers();
    virtual std::int32_t GetInstructionCodecId();
    virtual std::int32_t GetInstructionCodecRevision();
    virtual std::uint32_t TranslateMemoryType(std::uint32_t memoryType,
                                              const TargetAddress& address);
    virtual bool IsDeferredBreakpointFlag(std::uint32_t flags);
    virtual void OnTargetConnected();
    virtual bool ReadMemoryUnaligned(bool read, const TargetAddress& address, std::uint64_t length,
                                     void* buffer, bool& handled, std::uint32_t flags,
                                     std::uint32_t& status);
    // Clears both answers and polls for a pending stop; the base never has one.
    virtual bool GetPendingStop(std::uint32_t& code, std::uint32_t& flag);
    virtual std::int32_t PollPendingStop();
    // False makes the target use a hardware breakpoint at the address.
    virtual bool CanWriteSoftwareBreakpoint(const TargetAddress& address);
    virtual bool UsesRemoteBreakpoints();
    virtual bool SupportsPlainCodeBreakpoints();
    virtual bool HasTraceStream();
    virtual void SetupStackArea();
    virtual void ResetDebugState();
    virtual void OnHaltStatus(std::uint32_t runStatus);
    virtual std::int32_t GetTargetInfoWord();
    virtual std::uint32_t GetProcessorId();
    virtual void OnOSThreadsChanged();
    virtual std::uint64_t AdjustAddressForIsa(const TargetAddress& address, std::uint64_t value);
    virtual bool GetRegisterBankLayout(std::uint32_t& base, std::uint32_t& stride);
    virtual std::string GetInstanceName();
    // The source file the thread runs when that is not one of its program file's own (a
    // shader's source); empty for every other thread.
    virtual std::string OwnSourcePath() { return std::string(); }
    virtual std::int32_t GetRemoteBreakpointKind();
    virtual std::int32_t GetComplexChoices(std::uint32_t kind);
    virtual std::uint32_t GetTriggeredMask(std::uint32_t triggerKind);
    virtual std::string ConfigureTrace(const std::string& configuration, bool apply);
    virtual void StartTrace(bool flag);
    virtual void StopTrace(bool flag);
    virtual std::vector<std::uint32_t> ReadTrace(std::uint32_t count, std::uint32_t start,
                                                 bool flag);
    virtual std::int32_t GetTraceEntryCount(std::uint32_t wordSize);
    virtual std::string GetTraceCaptureHeader(bool flag);
    virtual void WriteTraceControl(std::uint32_t value);
    virtual void WriteTraceControlFlagged(std::uint32_t value, bool flag);
    virtual std::int32_t GetTraceModeBits();
    virtual std::int32_t GetTraceOption();
    // The trigger kind and index a stop was caused by; index -1 when none.
    virtual std::pair<std::uint32_t, std::int32_t> GetTriggerHit();
    virtual void SuspendHardwareBreakpoints();
    virtual void ResumeHardwareBreakpoints();
    virtual void ResetTriggerState();
    virtual std::int32_t ReadTraceConfigurationWord();
    virtual std::int32_t GetTraceWordSize();
    virtual std::vector<std::uint32_t> ReadPerformanceCounterRegs();
    virtual void WritePerformanceCounterRegs(const std::vector<std::uint32_t>& values);
    // Called after every stop to re-apply a stored configuration.
    virtual void RestorePerformanceCounterRegs();
    virtual bool HasFpu();
    virtual bool HasDsp(std::uint32_t variant);
    virtual bool IsInDelaySlot(const TargetAddress& address, const TargetAddress& next);
    virtual bool IsStepFlagSet(std::uint32_t flags);
    virtual bool IsStepFlagClear(std::uint32_t flags);
    virtual bool PrefersSingleStep();

    // The name of the register in the thread's register list; empty when the list lacks it.
    virtual std::string GetRegisterNameByIndex(std::uint32_t number, std::uint8_t part,
                                               std::uint32_t index);
    // One leading "$" is stripped and marked in the flags; an unknown name gives number 0xffff.
    virtual RegisterSpecification LookupRegisterByName(const std::string& name);
    // The register paired with this one; the base has no pairs and answers the register itself.
    virtual bool GetRegisterPartner(std::uint32_t number, std::uint8_t part, std::uint32_t index,
                                    RegisterSpecification& partner, bool& flag);
    // The description of the register of that number: its value kind (1, 0x1000, 0x2000, 0x4000
    // and 0x8000 integral, 2 float, 4 double), byte size, bit-field encoding and read-only flag.
    // The base answers from the register list; false when the list lacks the number.
    virtual bool RegisterByNumber(std::uint32_t number, ThreadRegisterEntry& description);

protected:
    ThreadStopState stopState_;
    ThreadStopState previousStopState_;

public:
    // ---- Call-stack frames. ----
    // ---- Call-stack frames. With an outer frame selected, frame-relative register reads, the
    // PC, the stack pointer and the frame address answer for that frame. ----
    // The selected frame level; 0 (the live registers) without a call stack.
    int GetCallStackDepth();
    // Whether the selected frame keeps its own value of the register; true without a call stack.
    bool FrameHoldsRegister(const RegisterSpecification& reg);
    // Clears value first; the selected frame's value when frameRelative is set, an outer frame is
    // selected and that frame keeps the register, else the live register.
    bool ReadRegisterInFrame(const RegisterSpecification& reg, integer_variant& value,
                             bool frameRelative, int width);
    // The thread's register that plays a role of the overlay manager's calling convention
    // (ProgramFileContext::kOverlayDescriptorRegister and the others); the base numbers its
    // registers by the roles themselves.
    virtual std::uint32_t OverlayManagerRegister(std::uint32_t role);
    // The live register of a reference, as a script names it (the reference's flag tells a
    // leading '$'); models adjust the value they read or write here.
    virtual bool ReadRegisterValue(const RegisterSpecification& reg, integer_variant& value);
    virtual bool WriteRegistersByIndex(const RegisterSpecification& reg,
                                       const integer_variant& value);
    // Throws Scripting::Error, writing nothing, for a frame-relative write with an outer frame
    // selected: an outer frame's registers cannot be changed.
    bool WriteRegisterInFrame(const RegisterSpecification& reg, const integer_variant& value,
                              bool frameRelative, int width);
    // The live PC (from the run status, else the PC register) and stack pointer.
    bool GetProgramCounterAddress(TargetAddress& address);
    bool GetStackPointerAddress(TargetAddress& address);
    bool GetFramePC(TargetAddress& address, bool frameRelative);
    bool GetFrameSP(TargetAddress& address, bool frameRelative);
    // The frame base of the selected frame (frameRelative) or of the innermost one, else the
    // frame-pointer register.
    bool GetFrameLocation(TargetAddress& address, bool frameRelative);
    bool GetFrameAddress(TargetAddress& address) { return GetFrameLocation(address, false); }
    // Resets the call-stack memory cache, when there is one.
    void ResetMemoryCache();
    void RefreshFrames();
    // The key of the board support's "CallStack" settings; defaultValue when the section or the
    // key is missing or not a number.
    std::uint32_t GetCallStackSetting(const std::string& key, std::uint32_t defaultValue);

    // The registers a model names for the PC, the stack pointer and the frame pointer; the base
    // names none, so reads through them fail.
    virtual RegisterSpecification GetPCRegister();
    virtual RegisterSpecification GetSPRegister();
    virtual RegisterSpecification GetFramePointerRegister();
    static constexpr std::uint32_t kNoRegister = 0xffffffffu;

    // The call stack belongs to the thread model, which makes it with the thread; the thread
    // only uses it, so it must outlive its use here (null: none).
    void SetCallStack(CCallStack* stack) { callStack_ = stack; }
    // The call stack, with the frame a script selected in an earlier call selected again when
    // the frames were dropped since.
    CCallStack* callStack();
    // The unwinder evaluates an expression (which reads through paths of its own): the frames
    // built from its answer are not used again in a later call.
    void NoteOpaqueCallStackInput();
    // Whether the address lies in a code region that the model serves itself (its call-stack
    // code reads then take the second word of an 8-byte read); the base knows none.
    virtual bool AccessSpecialCodeMemory(const TargetAddress& address);
    // Makes record ready for the instruction of length bytes at the address: its bytes (zero),
    // the ISA-mode word and kind of the address and the thread's byte order.
    virtual void PrepareInstructionRecord(const TargetAddress& address, std::uint32_t length,
                                          InstructionRecord& record);

    // A register value as an address of this thread's address kind, space 0, flag 0.
    virtual TargetAddress RegisterAddress(const integer_variant& value) const;

private:
    bool ReadNamedRegisterAddress(const RegisterSpecification& reg, TargetAddress& address);
    // The information of the call stack's selected frame; null when it cannot be had.
    CFrameInfo* SelectedFrameInfo();

    CCallStack* callStack_ = nullptr;

public:
    // ---- The OS-awareness layer. ----
    // ---- OS awareness. The thread's comms are wrapped in an OS comms chosen from its OS
    // information; a stub on the target, when there is one, is reached through the OS
    // transport. ----
    // A new OS comms over comms for the thread and the OS information. A gdbserver process
    // copies its parent's gdbserver comms; any other parent comms throw std::bad_cast.
    static CommsPtr CreateOSComms(CGenericThread& thread, const CommsPtr& comms,
                                  const COSInfo& info, bool gdbServer);
    // The OS comms of a thread without OS: a plain pass-through.
    virtual CommsPtr CreateDefaultOSComms(const CommsPtr& comms);
    // The reader of OS thread information for the OS information; the base has none to read
    // and answers the no-OS form.
    virtual std::unique_ptr<OSThreadDetails> CreateOSThreadDetails(const COSInfo& info);
    // Copies the record; with recreate, the thread's comms are wrapped anew for it.
    void SetOSInfo(const COSInfo& info, bool recreate);
    // Copies the record; a Linux record wraps the thread's comms anew.
    void SetLinuxOSInfo(const COSInfo& info, bool gdbServer);
    // Connects a Linux debug stub at the address text. False, keeping the transport and the OS
    // information, when no stub (or one too old for the model) answers there.
    bool AttachLinuxStub(const std::string& stubAddress);
    // With useStub, attaches a stub at the address text (empty: the default address for the
    // thread); otherwise installs OS information of the kind without a stub.
    bool EnableOSAwareness(bool useStub, std::uint32_t osKind, const std::string& stubAddress);
    // Drops the OS state on the comms and installs empty OS information and a fresh transport.
    void DisableOSAwareness();

    // The real-time kernels the thread's OS detection looks for and its overlay handling: the
    // thread's own record once one is installed, else the default record all threads share.
    const OSOverlaySettings& GetOSOverlaySettings() const;
    void InstallOSOverlaySettings(const OSOverlaySettings& settings);

    // The transport to an OS stub; a channel transport over the raw comms until another is set.
    std::shared_ptr<xq::debug::OSStubComms::Transport> GetOSTransport();
    void SetOSTransport(std::shared_ptr<xq::debug::OSStubComms::Transport> transport);
    // The stub transport for an address text; null when none can be made (the current one stays).
    // Throws zel::sockets::error when the address cannot be reached.
    virtual std::shared_ptr<xq::debug::OSStubComms::Transport>
    CreateStubTransport(const std::string& stubAddress);
    // Where the thread's stub listens when no address is given; empty: behind the probe's channel.
    virtual std::string GetDefaultStubAddress();

    // Whether stopping this thread stops the core's other threads; a thread with a stub tells
    // it. The answer is the stub's when there is one, else true.
    bool SetAllStopMode(bool allStop);
    bool GetAllStopMode() const { return allStopMode_; }

private:
    // The comms below the thread's own OS comms.
    CommsPtr CommsBelowOS() const;

    std::shared_ptr<xq::debug::OSStubComms::Transport> osTransport_;
    bool allStopMode_ = true;

public:
#include "debug/threads/generic_thread_memory_caches.h"
public:
#include "debug/threads/generic_thread_memory_maps.h"
public:
#include "debug/threads/generic_thread_accessors.h"
public:
#include "debug/threads/generic_thread_run_operations.h"
public:
#include "debug/threads/generic_thread_disassembly.h"
public:
#include "debug/threads/generic_thread_breakpoints.h"
public:
#include "debug/threads/generic_thread_model_operations.h"
public:
#include "debug/threads/generic_thread_texts.h"
public:
#include "debug/threads/generic_thread_file_server.h"
public:
#include "debug/threads/generic_thread_step_operations.h"
public:
#include "debug/threads/generic_thread_profiler.h"
public:
#include "debug/threads/generic_thread_download.h"
public:
#include "debug/threads/generic_thread_function_calls.h"
public:
private:
    static std::uint32_t ChooseDefaultAbi(const ProcessorEntry& description);
    static std::uint32_t ChooseAddressKind(const ProcessorEntry& description,
                                           std::uint32_t defaultAddressKind);

protected:
    void SetConnectionOpen(bool open) {
        connectionOpen_ = open ? 1 : 0;
    }

    // The state the models and the thread operations share; the base only initialises most of it.
    std::uint8_t modelFlag_ = 0;
    TargetThreadContext* targetContext_;
    ProcessorEntry description_;
    std::uint32_t defaultAbi_;
    STPID id_;
    std::uint64_t serial_;
    CommsPtr comms_;
    std::uint32_t addressKind_;
    std::uint16_t errorCode_[2] = {0, 0};
    std::uint32_t contextValidMask_ = 0;
    std::uint8_t connectionOpen_ = 0;
    std::uint32_t pendingBits_ = 0;
    std::uint8_t commsInfoCached_ = 0;
    std::uint32_t commsInfoValue_ = 0;
    std::uint32_t runState_ = 0;
    std::uint32_t status_ = 0;
    std::uint8_t statusValid_ = 0;
    std::uint32_t stopReason_ = 0;
    std::uint32_t stopDetail_ = 0;
    std::uint32_t stepOverState_ = 0;
    std::uint32_t resumeMode_ = 0;
    std::uint32_t stopCount_ = 0;
    std::uint8_t connectedWithStateProcessing_ = 0;
    TargetAddress modelAddresses_[2];
    std::unique_ptr<COSInfo> osInfo_;
    std::unique_ptr<OSOverlaySettings> osOverlaySettings_;
    std::uint8_t fileServerEnabled_ = 1;
    std::uint32_t functionCallTimeout_ = 5;
    std::uint32_t memoryMapDirty_ = 0;
    std::uint64_t memoryMapChanges_ = 0;
    // The level of a rebuild that came while the thread ran: its segment-control read waits
    // until the thread is halted.
    std::uint32_t segmentationPending_ = 0;
    std::uint8_t useProgFileCache_ = 0;
    std::uint8_t useSoftBreaks_ = 1;
    std::uint8_t autoSoftBreaks_ = 1;
    CGenericTarget* target_;
    TargetAddress lastPC_;
    CGenericThread* parent_;
    std::uint32_t abi_;
    std::uint32_t executionMode_[2] = {0, 0};
    std::uint8_t abiPending_ = 1;
    std::uint32_t triggeredAtStop_ = 0;
    std::uint32_t triggerKind_ = 0;
    std::int32_t triggerIndex_ = -1;
    std::uint8_t singleStepping_ = 0;
};

// A connection held for one scope. Only the record that opened the connection closes it, so
// nested records leave an outer connection open.
class ThreadConnection {
public:
    ThreadConnection(CGenericThread& thread, bool stateProcessing);
    ThreadConnection(const ThreadConnection&) = delete;
    ThreadConnection& operator=(const ThreadConnection&) = delete;
    ~ThreadConnection();

    bool IsConnected() const { return connected != 0; }
    // Whether this record opened the connection rather than joining one already open.
    bool MadeConnection() const { return madeConnection != 0; }

    // Connects, or throws Scripting::TargetDisconnected when the thread cannot be reached.
    static std::unique_ptr<ThreadConnection> Require(CGenericThread& thread, bool stateProcessing);

private:
    CGenericThread* thread;
    std::uint8_t madeConnection;
    std::uint8_t connected;
};

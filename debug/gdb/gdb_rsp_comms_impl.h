#pragma once

// The state of the comms of one debugger thread that a gdbserver serves: the client talking to
// the server, the server's threads as child threads of the debugger thread, the last stop and
// the run state. The comms (gdb_rsp_comms.h) call it; every call comes from the script thread
// under the facade's target lock.

#include "debug/gdb/gdb_stop_reply.h"
#include "debug/targets/stpid.h"
#include "foundation/numbers/target_address.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CGDBClient;
class CGenericComms;
class CGenericThread;

// Where a register of a server thread lies: its number in the server's numbering, its width
// and its place in the "g" block.
struct GdbRegisterInfo {
    std::uint32_t number = 0;
    std::uint32_t bitSize = 0;
    std::uint32_t offset = 0;
    std::string type;
};

using GdbRegisterMap = std::map<std::uint16_t, GdbRegisterInfo>;

struct GdbThreadRecord {
    std::uint16_t softwareThread = 0;
    std::string threadId;
    // Set for a thread a "create" stop reply announced; kind unset for others.
    TargetAddress shaderInfo;
    std::uint32_t instancesValid = 0;
    bool seen = false;
    GdbRegisterMap registers;
    // The length of the thread's "g" block; 0 until read.
    std::uint32_t contextSize = 0;
};

class GDB_RSPCommsImpl {
public:
    static constexpr std::uint32_t kShaderType = 0xFD00;
    static constexpr std::uint32_t kI386Type = 0xF000;
    static constexpr std::uint32_t kMips32Type = 0x2000;
    static constexpr std::uint32_t kMips64Type = 0x2001;
    static constexpr std::uint32_t kKorva2Type = 0x1300;

    // The comms status codes a thread reports.
    static constexpr std::uint32_t kStatusStopped = 6;
    static constexpr std::uint32_t kStatusBreakpoint = 8;
    static constexpr std::uint32_t kStatusRunning = 9;
    static constexpr std::uint32_t kStatusStepped = 12;
    static constexpr std::uint32_t kStatusException = 13;
    static constexpr std::uint32_t kStatusNotStopThread = 17;

    // The thread events that announce server threads.
    static constexpr std::uint32_t kThreadAppeared = 20;
    static constexpr std::uint32_t kThreadGone = 17;

    // Connects to the server at the address text; a failure to connect propagates. rawComms
    // posts the thread events; fallbackType is the processor type the target comms derived
    // from their "default-target-type" option.
    GDB_RSPCommsImpl(CGenericThread& owner, CGenericComms& rawComms, const std::string& address,
                     std::uint32_t fallbackType);
    ~GDB_RSPCommsImpl();
    GDB_RSPCommsImpl(const GDB_RSPCommsImpl&) = delete;
    GDB_RSPCommsImpl& operator=(const GDB_RSPCommsImpl&) = delete;

    CGDBClient& client() { return *client_; }
    CGenericThread& owner() { return owner_; }
    const std::string& address() const { return address_; }

    std::uint32_t GetProcessorType(const std::string& threadId) const;
    bool IsLinux() const;
    GdbThreadRecord* FindThreadRecord(const STPID& id);

    // std::runtime_error "Cannot <operation> when the target is running" while running.
    void CheckNotRunning(const std::string& operation) const;
    void SelectThread(const std::string& threadId);
    void SelectRecordThread(const GdbThreadRecord& record);
    bool GetEventThread(STPID& id);

    std::uint32_t GetStopState(const STPID& process);
    void UpdateThreads(const STPID& process);
    void RemoveAllThreads(const STPID& process);

    bool Resume(const STPID& id, bool step);
    bool Kill(const STPID& id);
    bool GetStatus(const STPID& id, std::uint32_t& status);
    void QueueStopRegister(const STPID& id, std::uint32_t value);

    // Notes a breakpoint the server was given with "Z0" (or that went), so that a trap there is
    // known to be reported at the breakpoint's own address.
    void NoteServerBreakpoint(std::uint64_t address, bool set);

    // Notes a write of target memory through the comms: whether it wrote the thread's breakpoint
    // instruction at the address. A trap at the address after it is one the debugger set.
    void NoteMemoryWrite(std::uint64_t address, std::uint64_t size, bool breakpointInstruction);

    bool running() const { return running_; }
    bool stale() const { return stale_; }
    void MarkStale() { stale_ = true; }
    const GdbStopInfo& stopInfo() const { return stop_; }
    void ForgetStopKind() { stop_.kind = GdbStopInfo::kNone; }
    const std::string& currentStopThread() const { return currentStopThread_; }
    std::uint32_t stopRequestState() const { return stopRequest_; }
    void SetStopRequestState(std::uint32_t state) { stopRequest_ = state; }
    const std::map<STPID, GdbThreadRecord>& records() const { return records_; }

private:
    // An x86 trap at a breakpoint the debugger wrote into memory reports the address after the
    // breakpoint instruction: the PC is moved back onto it.
    void FixBreakpointPC(const std::string& threadId, CGenericThread* thread, bool wasRunning);
    void AnnounceGone(const STPID& process, const STPID& id);
    void Announce(const STPID& id, std::uint32_t event, std::uint16_t processThread,
                  std::uint32_t processorType, const std::string& threadId, std::uint32_t flags);

    CGenericThread& owner_;
    CGenericComms& rawComms_;
    std::string address_;
    std::unique_ptr<CGDBClient> client_;
    bool running_ = false;
    bool stepping_ = false;
    std::uint32_t stopRequest_ = 0;
    bool stale_ = true;
    std::string currentStopThread_;
    std::string selectedThread_;
    std::map<STPID, GdbThreadRecord> records_;
    std::map<std::string, STPID> threadIds_;
    SoftwareThreadNumbers numbers_;
    std::uint32_t fallbackType_;
    GdbStopInfo stop_;
    std::map<std::uint64_t, std::uint32_t> serverBreakpoints_;
    std::set<std::uint64_t> writtenBreakpoints_;
    bool linux_ = false;
    // A resume's reply (the stop reply) is still to be read.
    bool replyPending_ = false;
};

/*
 * Keeps the thread list and run state of one gdbserver connection in step with what the server
 * reports. GetStopState is the hub: it takes the pending stop reply, or asks with "?", and from it
 * drives the thread listing, the notices sent through the raw comms and the correction of the PC
 * after a breakpoint trap. Resume marks the state running and stale, and later status calls poll
 * until a reply settles it. records_, keyed by STPID, and threadIds_, keyed by the server's text
 * id, describe the same threads and must change together.
 */
#include "debug/gdb/gdb_rsp_comms_impl.h"

#include "debug/comms/comms.h"
#include "debug/gdb/gdb_client.h"
#include "debug/targets/os_info.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"
#include "library/processor_type_codes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

constexpr std::uint32_t kMipsFamily = 5;
constexpr std::uint32_t kSigInt = 2;
constexpr std::uint32_t kSigTrap = 5;
// SIGSTOP and SIGCHLD in the protocol's numbering.
constexpr std::uint32_t kSigStop = 17;
constexpr std::uint32_t kSigChild = 20;
constexpr std::uint32_t kLinuxThreadFlags = 0x60000001;
constexpr std::uint32_t kThreadFlags = 0x40000000;
constexpr auto kKillWait = std::chrono::microseconds(200000);

bool ArchitectureHas(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

STPID ThreadOfProcess(const STPID& id, std::uint16_t softwareThread) {
    STPID with = id;
    with.softwareThread = softwareThread;
    return with;
}

// The process part of a thread id, as "vKill" takes it: "p1a2b.1a2c" names process 1a2b; an id
// without a process part is taken whole.
std::string ProcessOfThread(const std::string& threadId) {
    // For "p1a2b.1a2c" the dot is at index 5, so four characters from index 1 give "1a2b". Without
    // a dot the count is still huge, so everything after the "p" is returned.
    if (threadId.size() > 1 && threadId[0] == 'p') {
        return threadId.substr(1, threadId.find('.') - 1);
    }
    return threadId;
}

} // namespace

GDB_RSPCommsImpl::GDB_RSPCommsImpl(CGenericThread& owner, CGenericComms& rawComms,
                                   const std::string& address, std::uint32_t fallbackType)
    : owner_(owner), rawComms_(rawComms), address_(address),
      client_(std::make_unique<CGDBClient>(std::make_shared<TCPHandler>(address))),
      fallbackType_(fallbackType) {
    // The server's words are in the target's order: little-endian for x86, else as the
    // connection's "endian" option made the thread.
    const std::string& architecture = client_->Architecture();
    if (!ArchitectureHas(architecture, "386") && !ArchitectureHas(architecture, "x86")) {
        client_->SetTargetBigEndian(owner_.description().threadWord != 0);
    }
    // The owner's existing OS information is the starting point, so that only the kind and the
    // variant change.
    COSInfo info = owner_.osInfo();
    info.osKind = COSInfo::kChildThread;
    info.osVariant = COSInfo::kChildThread;
    owner_.SetOSInfo(info, false);
    linux_ = IsLinux();
}

GDB_RSPCommsImpl::~GDB_RSPCommsImpl() = default;

std::uint32_t GDB_RSPCommsImpl::GetProcessorType(const std::string& threadId) const {
    // The "0.s" prefix is tested before the architecture, because such threads have their own type
    // whatever the core is.
    if (threadId.compare(0, 3, "0.s") == 0) {
        return kShaderType;
    }
    const std::string& architecture = client_->Architecture();
    // This also matches "i386:x86-64", so 64-bit x86 gets kI386Type too; FixBreakpointPC relies on
    // that and tells the two widths apart itself.
    if (ArchitectureHas(architecture, "386")) {
        return kI386Type;
    }
    if (ArchitectureHas(architecture, "mips")) {
        if (ArchitectureHas(architecture, "64")) {
            return kMips64Type;
        }
        // The architecture name gave no width, so the core register size decides. If that is
        // neither 64 nor 32, the fallback type is used only when it is itself of the MIPS family.
        switch (client_->CoreRegisterSize()) {
        case 64:
            return kMips64Type;
        case 32:
            return kMips32Type;
        default:
            return ProcessorFamilyOf(fallbackType_) == kMipsFamily ? fallbackType_ : kMips32Type;
        }
    }
    if (ArchitectureHas(architecture, "korvag")) {
        return kKorva2Type;
    }
    return fallbackType_;
}

bool GDB_RSPCommsImpl::IsLinux() const {
    return ArchitectureHas(client_->OsAbi(), "GNU/Linux");
}

// Null for an unknown id. The pointer leads into records_, so it must not be kept across
// GetStopState, which can erase the record.
GdbThreadRecord* GDB_RSPCommsImpl::FindThreadRecord(const STPID& id) {
    const auto found = records_.find(id);
    return found == records_.end() ? nullptr : &found->second;
}

void GDB_RSPCommsImpl::CheckNotRunning(const std::string& operation) const {
    // running_ stays true until GetStopState has taken the stop reply, so this can throw although
    // the target has already halted.
    if (running_) {
        throw std::runtime_error("Cannot " + operation + " when the target is running");
    }
}

void GDB_RSPCommsImpl::SelectThread(const std::string& threadId) {
    if (threadId != selectedThread_) {
        // The selection is noted only after SetThread returns, so an exception leaves the previous
        // one on record.
        client_->SetThread(threadId);
        selectedThread_ = threadId;
    }
}

void GDB_RSPCommsImpl::SelectRecordThread(const GdbThreadRecord& record) {
    // Does nothing unless the last known state is a stop, so callers cannot count on the thread
    // being selected afterwards.
    if (stop_.kind == GdbStopInfo::kStopped) {
        SelectThread(record.threadId);
    }
}

bool GDB_RSPCommsImpl::GetEventThread(STPID& id) {
    // Selecting the stop thread is a side effect that happens even when the method then returns
    // false; id is written only on success.
    SelectThread(currentStopThread_);
    if (running_) {
        return false;
    }
    const auto found = threadIds_.find(currentStopThread_);
    if (found == threadIds_.end()) {
        return false;
    }
    id = found->second;
    return true;
}

std::uint32_t GDB_RSPCommsImpl::GetStopState(const STPID& process) {
    // A settled state is answered from stop_ without traffic. Whatever may change the target's
    // state has to set stale_, or the old answer is repeated.
    if (!stale_) {
        return stop_.kind;
    }
    std::string reply;
    if (replyPending_) {
        // Polling does not wait for a reply: with no input yet, the previous kind is returned,
        // which is kNone after Resume.
        if (!client_->HasInput()) {
            return stop_.kind;
        }
        // An "E" reply ends the wait as well as any other.
        replyPending_ = false;
        reply = client_->GetReply();
    } else {
        reply = client_->SendCommand("?", false);
    }
    stale_ = false;
    // The old value is kept for the PC correction below, while running_ must already be false
    // there because GetEventThread refuses a running target. Even a reply that fails to parse ends
    // the run.
    const bool wasRunning = running_;
    running_ = false;
    const bool parsed =
        ParseStopReply(reply, stop_, [this] { return client_->GetNotificationAddress(); });
    if (!parsed) {
        return stop_.kind;
    }
    if (stop_.kind == GdbStopInfo::kExited) {
        RemoveAllThreads(process);
        return stop_.kind;
    }
    if (stop_.kind == GdbStopInfo::kStopped) {
        // The thread the reply named: its registers are cached under it even when the listing
        // below names another thread first.
        const std::string named = stop_.threadId;
        currentStopThread_ = named;
        // The listing makes its first thread the stop thread. If the reply named p1.3 and the list
        // starts with p1.1, the lines below put p1.3 back, provided it has a record.
        UpdateThreads(process);
        if (!named.empty() && threadIds_.count(named) != 0) {
            currentStopThread_ = named;
            stop_.threadId = named;
        }
        // Which thread the server has selected after a stop is its own choice, and the client
        // keys its register cache by the thread it selected last: the next selection is sent.
        selectedThread_.clear();
        // Only a stop that ends a run is corrected; a state merely asked for again must not have
        // its PC moved back a second time.
        if (wasRunning) {
            STPID event;
            CGenericTarget* target = owner_.target();
            CGenericThread* thread = nullptr;
            if (GetEventThread(event) && target != nullptr) {
                thread = target->FindThread(event);
            }
            FixBreakpointPC(currentStopThread_, thread, wasRunning);
        }
        for (const auto& [number, value] : stop_.registers) {
            client_->CacheRegister(named, number, value);
        }
        stop_.registers.clear();
    }
    return stop_.kind;
}

// On x86 a one-byte breakpoint instruction leaves the PC one past itself. The whole register block
// is read, the PC bytes in it are patched and the block is written back, so the other registers
// keep their values.
void GDB_RSPCommsImpl::FixBreakpointPC(const std::string& threadId, CGenericThread* thread,
                                       bool wasRunning) {
    if (GetProcessorType(threadId) != kI386Type) {
        return;
    }
    // The PC's place in the block: rip, the seventeenth 64-bit word, on x86-64; the word of the
    // thread's PC register on i386 (eip, the ninth, for a thread not made yet: a thread the stop
    // brought is announced, and made, only after it).
    constexpr std::size_t kEip = 8;
    const bool wide = ArchitectureHas(client_->Architecture(), "x86-64");
    const std::size_t size = wide ? 8 : 4;
    // On x86-64 this is offset 128 with 8 bytes; on i386 with eip as register 8 it is offset 32
    // with 4 bytes, so the block must hold at least 36 bytes.
    const std::size_t at =
        wide ? 16 * 8 : (thread != nullptr ? thread->GetPCRegister().number : kEip) * 4;
    // A client error in here is swallowed: the stop is still processed, without a completed
    // correction.
    try {
        SelectThread(threadId);
        std::string block = client_->ReadAllRegisters();
        if (at + size > block.size()) {
            return;
        }
        // The block is in the target's (little-endian) order.
        std::uint64_t pc = 0;
        // Goes from the highest byte down: the bytes 01 10 40 00 become 0x00401001.
        for (std::size_t i = size; i-- > 0;) {
            pc = pc << 8 | static_cast<unsigned char>(block[at + i]);
        }
        TrapAtBreakpoint stop;
        stop.wasRunning = wasRunning;
        stop.stepped = stepping_;
        stop.interruptRequested = stopRequest_ != 0;
        stop.signal = stop_.signal;
        // With a breakpoint at 0x401000 the trap reports 0x401001, so the address looked up in
        // both tables is the PC less one.
        stop.memoryBreakpointBeforePC = writtenBreakpoints_.count(pc - 1) != 0;
        stop.serverBreakpointBeforePC = serverBreakpoints_.count(pc - 1) != 0;
        if (!MovesPCBackOverBreakpoint(stop)) {
            return;
        }
        pc -= 1;
        for (std::size_t i = 0; i < size; ++i) {
            block[at + i] = static_cast<char>(pc >> (8 * i));
        }
        client_->WriteAllRegisters(block);
    } catch (const CGDBClient::ClientError&) {
    }
}

void GDB_RSPCommsImpl::Announce(const STPID& id, std::uint32_t event, std::uint16_t processThread,
                                std::uint32_t processorType, const std::string& threadId,
                                std::uint32_t flags) {
    CNotifyParmeter parameter;
    // The first word tells whether a thread id text comes along; AnnounceGone passes none, which
    // makes it 0.
    parameter.words[0] = threadId.empty() ? 0 : 1;
    parameter.words[3] = processThread;
    parameter.words[4] = processorType;
    parameter.text = threadId;
    parameter.word = flags;
    rawComms_.Notify(id, static_cast<APPNOTIFY>(event), parameter);
}

void GDB_RSPCommsImpl::AnnounceGone(const STPID& process, const STPID& id) {
    Announce(id, kThreadGone, process.softwareThread, 0, std::string(), 0);
}

// Marks every record unseen, marks those the server lists, and removes the rest. An empty list
// therefore removes all threads. New ids copy everything but the software thread number from
// process.
void GDB_RSPCommsImpl::UpdateThreads(const STPID& process) {
    for (auto& [id, record] : records_) {
        record.seen = false;
    }
    const std::vector<std::string> listed = client_->UpdateThreadList();
    if (!listed.empty()) {
        stop_.threadId = listed.front();
        currentStopThread_ = listed.front();
    }
    for (const std::string& threadId : listed) {
        const std::uint32_t type = GetProcessorType(threadId);
        auto known = threadIds_.find(threadId);
        if (known == threadIds_.end()) {
            // Collects the numbers of all records, including those about to be removed below,
            // since they still hold their numbers at this point.
            std::set<std::uint16_t> live;
            for (const auto& [id, record] : records_) {
                live.insert(id.softwareThread);
            }
            known =
                threadIds_.emplace(threadId, ThreadOfProcess(process, numbers_.Next(live))).first;
        }
        const STPID& id = known->second;
        auto record = records_.find(id);
        if (record == records_.end()) {
            GdbThreadRecord made;
            made.softwareThread = id.softwareThread;
            made.threadId = threadId;
            made.seen = true;
            if (stop_.create) {
                made.shaderInfo = stop_.createAddress;
            }
            // The record is stored before the notice goes out, so a receiver that asks about the
            // new thread at once finds it.
            records_.emplace(id, std::move(made));
            Announce(id, kThreadAppeared, process.softwareThread, type, threadId,
                     linux_ ? kLinuxThreadFlags : kThreadFlags);
            continue;
        }
        GdbThreadRecord& existing = record->second;
        existing.seen = true;
        if (existing.shaderInfo.kind != TargetAddress::kind_unset) {
            SelectRecordThread(existing);
            std::uint32_t count = 0;
            if (client_->ReadInstancesValid(count, true) && count != existing.instancesValid) {
                existing.instancesValid = count;
                std::cout << "instances changed" << std::endl;
            }
        }
    }
    for (auto record = records_.begin(); record != records_.end();) {
        if (record->second.seen) {
            ++record;
            continue;
        }
        // Copied because the erase destroys the key, which the notice still needs.
        const STPID id = record->first;
        threadIds_.erase(record->second.threadId);
        record = records_.erase(record);
        AnnounceGone(process, id);
    }
}

void GDB_RSPCommsImpl::RemoveAllThreads(const STPID& process) {
    // Starts from the first record each round and holds no iterator across the notice, so records_
    // may change while a receiver handles it.
    while (!records_.empty()) {
        const STPID id = records_.begin()->first;
        threadIds_.erase(records_.begin()->second.threadId);
        records_.erase(records_.begin());
        AnnounceGone(process, id);
    }
}

bool GDB_RSPCommsImpl::Resume(const STPID&, bool step) {
    // Resuming a running target counts as success and sends nothing.
    if (running_) {
        return true;
    }
    // stopRequest_ is 0 without a request, 1 while a requested stop has not been reported, and 2
    // once it was reported or absorbed here. A resume that is really sent resets it to 0.
    if (stopRequest_ == 1) {
        // The requested stop has not been seen yet: the thread stays where it is.
        stepping_ = false;
        stopRequest_ = 2;
        return true;
    }
    // Cached register values belong to the halted state and would be stale once the target moves.
    client_->ClearRegisterCache();
    const std::string action = step ? "s" : "c";
    bool offered = false;
    // A reply such as "vCont;c;C;s;S" is split at the semicolons and compared piece by piece, so
    // "s" is not confused with "S". An empty reply yields one empty piece, and the plain "c" or
    // "s" is sent instead.
    const std::string actions = client_->SendCommand("vCont?", false);
    std::string::size_type start = 0;
    while (start <= actions.size()) {
        const std::string::size_type end = actions.find(';', start);
        const std::string piece =
            actions.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (piece == action) {
            offered = true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    client_->SendCommand(offered ? "vCont;" + action : action, true);
    // The answer to the resume is the stop reply, which GetStopState collects later. These fields
    // change only after the send, so an exception from it leaves the state as halted.
    replyPending_ = true;
    running_ = true;
    stopRequest_ = 0;
    stale_ = true;
    stepping_ = step;
    stop_.kind = GdbStopInfo::kNone;
    return true;
}

bool GDB_RSPCommsImpl::Kill(const STPID& id) {
    GdbThreadRecord* record = FindThreadRecord(id);
    if (record == nullptr) {
        return false;
    }
    // Copied because GetStopState below may remove the record, which is also why it is looked up
    // again before the selection.
    const std::string threadId = record->threadId;
    const STPID process = ThreadOfProcess(id, 0);
    try {
        if (running_) {
            client_->Interrupt();
            const auto until = std::chrono::steady_clock::now() + kKillWait;
            // Polls until the stop reply clears stale_ or 200 ms have passed; the kill is
            // attempted in either case.
            while (stale_ && std::chrono::steady_clock::now() < until) {
                GetStopState(process);
            }
        }
        if (GdbThreadRecord* still = FindThreadRecord(id)) {
            SelectRecordThread(*still);
        }
        const std::optional<std::vector<std::string>> left =
            client_->KillProcess(ProcessOfThread(threadId));
        stale_ = true;
        if (left) {
            // What became of the process: a server whose process ended may answer nothing more
            // about it (qemu stops acknowledging, gdbserver ends), which is its end too.
            try {
                GetStopState(process);
            } catch (const CGDBClient::ClientError&) {
                stop_.kind = GdbStopInfo::kExited;
                stop_.signal = 0;
                running_ = false;
                stale_ = false;
                RemoveAllThreads(process);
            }
        }
        return left.has_value();
    } catch (const CGDBClient::ClientError&) {
        // After a client error the state is unknown, so the next query has to go back to the
        // server.
        stale_ = true;
        return false;
    }
}

bool GDB_RSPCommsImpl::GetStatus(const STPID& id, std::uint32_t& status) {
    if (!id.NamesThread()) {
        // For an id that names no thread the call serves to take in news from the server, so that
        // threads appear and vanish; the status is running whatever the stop state is.
        GetStopState(id);
        status = kStatusRunning;
        if (stop_.kind == GdbStopInfo::kExited) {
            RemoveAllThreads(id);
        }
        return true;
    }
    // The thread models ask their own threads, not the server's: the stop reply, when it has
    // come, is read for them too.
    if (running_) {
        GetStopState(ThreadOfProcess(id, 0));
    }
    if (running_) {
        status = kStatusRunning;
        return true;
    }
    STPID event;
    // Only the thread that caused the stop gets a reason; the others are told that they are not
    // the stop thread.
    if (!GetEventThread(event) || event != id || stop_.kind != GdbStopInfo::kStopped) {
        status = kStatusNotStopThread;
        return true;
    }
    switch (stop_.signal) {
    case kSigInt:
        status = kStatusStopped;
        if (stopRequest_ == 1) {
            stopRequest_ = 2;
        }
        break;
    case kSigTrap:
        // Servers that answer the interrupt byte with a trap rather than the interrupt signal
        // report the stop asked for as a trap: it is that stop, whether or not it was taken yet
        // (as a breakpoint it would fail the stop request, and the next run would be taken as
        // the one the stop cut short).
        if (stepping_) {
            status = kStatusStepped;
        } else if (stopRequest_ != 0) {
            status = kStatusStopped;
            stopRequest_ = 2;
        } else {
            status = kStatusBreakpoint;
        }
        break;
    case kSigStop:
    case kSigChild:
        // These signals are not passed on as stops: the target is continued at once, so merely
        // asking for the status can set it running again.
        SelectThread(currentStopThread_);
        Resume(id, false);
        status = kStatusRunning;
        break;
    default:
        status = kStatusException;
        break;
    }
    return true;
}

void GDB_RSPCommsImpl::QueueStopRegister(const STPID& id, std::uint32_t value) {
    const GdbThreadRecord* record = FindThreadRecord(id);
    // Applies only to the current stop thread, and only if its record carries shader information;
    // otherwise the value is dropped.
    if (record == nullptr || record->shaderInfo.kind == TargetAddress::kind_unset ||
        record->threadId != currentStopThread_) {
        return;
    }
    char text[16];
    // Eight hex digits with leading zeros: 0x1A2B is stored as "00001A2B" for register 0.
    std::snprintf(text, sizeof text, "%08X", value);
    stop_.registers[0] = text;
}

void GDB_RSPCommsImpl::NoteServerBreakpoint(std::uint64_t address, bool set) {
    // Breakpoints are counted per address: after two sets, one clear leaves the address known and
    // the second removes it. Clearing an unknown address does nothing.
    if (set) {
        ++serverBreakpoints_[address];
    } else if (auto found = serverBreakpoints_.find(address);
               found != serverBreakpoints_.end() && --found->second == 0) {
        serverBreakpoints_.erase(found);
    }
}

void GDB_RSPCommsImpl::NoteMemoryWrite(std::uint64_t address, std::uint64_t size,
                                       bool breakpointInstruction) {
    // Written bytes replace any breakpoint in their range, end excluded: 4 bytes at 0x1000 drop
    // 0x1000 to 0x1003 and keep 0x1004. This must come before the insert, which would otherwise be
    // erased again.
    writtenBreakpoints_.erase(writtenBreakpoints_.lower_bound(address),
                              writtenBreakpoints_.lower_bound(address + size));
    if (breakpointInstruction) {
        writtenBreakpoints_.insert(address);
    }
}

// The thread's run, resynchronisation and snapshot operations.

#include "debug/osaware/rtos_comms.h"
#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"

#include <cstring>
#include <memory>
#include <vector>

#include <boost/format.hpp>

namespace {

const char* const kNoSnapshot = "No snapshot to restore";
const char* const kRestoreMemoryFailed = "Failed to restore memory at %s";
const char* const kSnapshotDoesNotFit =
    "The snapshot's registers do not fit the thread's register context";

// A toggle request runs without activating breakpoints, and so does a thread that stopped for
// this reason.
constexpr std::uint32_t kToggleRunKind = 9;
constexpr std::uint32_t kStopWithoutBreakpoints = 13;

} // namespace

// ---- Resuming and resynchronising. ----

bool CGenericThread::ResumeThread(std::uint32_t runKind, bool flag,
                                  const std::vector<STPID>& others) {
    FlushAllContexts();
    ResetMemoryCache();
    ForgetMemoryBeforeRun();
    if (runKind != kToggleRunKind && stopReason_ != kStopWithoutBreakpoints) {
        // Breakpoints taken out while the thread was stopped go back before it runs.
        ActivateAllBreakpoints(0, 0);
        CheckBreakpointAtPC();
    }
    ThreadConnection connection(*this, false);
    if (!connection.IsConnected()) {
        return false;
    }
    ResumeRecord resume;
    resume.mode = runKind;
    PrepareResume(resume);
    // The status the run starts from is taken while the comms may still keep it: asking for a
    // single step counts as setting the thread going, which would make them ask the probe again.
    std::uint32_t status = 0;
    const bool statusKnown = comms_->RefreshStatus(id_, status);
    if (singleStepping_) {
        singleStepping_ = 0;
        comms_->EnableHWSingleStep(id_);
    }
    bool resumed = false;
    if (statusKnown && comms_->Run(id_, status, runKind, flag, others)) {
        stopDetail_ = 0;
        resumed = true;
        NoteKernelsResumed(others);
    }
    // Whatever the comms answered, nothing read before the run may be trusted afterwards.
    status_ = 0;
    stopState_.osRefresh = false;
    ResetMemoryCache();
    commsInfoCached_ = 0;
    commsInfoValue_ = 0;
    triggerKind_ = 0;
    triggerIndex_ = -1;
    triggeredAtStop_ = stopCount_;
    return resumed;
}

void CGenericThread::NoteKernelsResumed(const std::vector<STPID>& others) {
    // The threads resumed with this one through its comms run too: a real-time kernel's
    // awareness among them reads its task list again at their next stop.
    for (const STPID& other : others) {
        CGenericThread* thread = target_ != nullptr ? target_->FindThread(other) : nullptr;
        if (thread == nullptr || thread->comms_ == comms_) {
            continue;
        }
        if (auto* kernel = dynamic_cast<RTOSComms*>(thread->comms_.get())) {
            kernel->SetRunState(true);
        }
    }
}

void CGenericThread::ResynchroniseThreads() {
    std::unique_ptr<ThreadConnection> connection = ThreadConnection::Require(*this, false);
    const bool openedHere = connection->MadeConnection();
    if (!openedHere) {
        // The outer connection's state is stale once the target changed behind it.
        ReleaseConnection(true);
    }

    std::vector<CGenericThread*> threads{this};
    if (!HasOSStub() && parent_ == nullptr && target_ != nullptr) {
        for (std::size_t i = 0; i < target_->GetThreadCount(); ++i) {
            CGenericThread* other = target_->GetThread(i);
            if (other != nullptr && other != this && !other->id().NamesThread() &&
                STPID::SameCore(other->id(), id_)) {
                threads.push_back(other);
            }
        }
    }

    bool anotherPass = true;
    for (int pass = 0; pass < kResyncPassLimit && anotherPass; ++pass) {
        comms_->UpdateStatus(id_, pass == 0 || !openedHere);
        anotherPass = false;
        for (CGenericThread* thread : threads) {
            thread->RunConnectBody(true);
            if (thread->resyncRequest_ != 0 || thread->resyncPending_ != 0) {
                anotherPass = true;
            }
            thread->resyncRequest_ = 0;
            thread->resyncPending_ = 0;
            thread->ReleaseConnection(true);
        }
    }

    if (openedHere) {
        connectedWithStateProcessing_ = 0;
    } else {
        comms_->UpdateStatus(id_, true);
        RunConnectBody(true);
    }
}

// ---- Snapshots. ----

bool CGenericThread::TakeSnapshot(const std::vector<SnapshotRegion>& regions,
                                  const TargetAddress& address, std::uint32_t word,
                                  std::uint8_t flag) {
    if (!FetchContext(kMainContext)) {
        return false;
    }
    MemorySnapshot snapshot;
    snapshot.address = address;
    snapshot.word = word;
    snapshot.flag = flag;
    snapshot.stopCount = stopCount_;
    const auto* context = static_cast<const std::uint8_t*>(GetContext(kMainContext));
    if (context != nullptr) {
        snapshot.context.assign(context, context + GetContextSize(kMainContext));
    }
    MemoryAccessOptions request;
    request.width = 4;
    for (const SnapshotRegion& region : regions) {
        for (const SnapshotEntry& entry : region) {
            if (entry.size == 0 || entry.size > kLargestSnapshotEntry) {
                continue;
            }
            MemorySnapshot::Block block{entry.address, std::vector<std::uint8_t>(entry.size)};
            if (!ReadMemoryChecked(entry.address, entry.size, block.bytes.data(), request)
                     .Succeeded()) {
                return false;
            }
            snapshot.blocks.push_back(std::move(block));
        }
    }
    if (history_.size() >= kHistoryLimit) {
        history_.pop_front();
        if (!history_.empty() && history_.front().word == kLinkedSnapshot) {
            history_.pop_front();
        }
    }
    history_.push_back(std::move(snapshot));
    return true;
}

bool CGenericThread::RestoreSnapshot() {
    if (history_.empty()) {
        Warn(kNoSnapshot);
        return false;
    }
    const MemorySnapshot& snapshot = history_.back();
    void* context = GetContext(kMainContext);
    // Bytes of another size would leave registers unrestored or run past the context.
    if (snapshot.context.size() != GetContextSize(kMainContext) ||
        (context == nullptr && !snapshot.context.empty())) {
        Warn(kSnapshotDoesNotFit);
        return false;
    }
    if (!snapshot.context.empty()) {
        std::memcpy(context, snapshot.context.data(), snapshot.context.size());
        // The buffer now holds what the target is to get; a read in this connection must not
        // replace it with the registers the target still has.
        contextValidMask_ |= kMainContext;
        if (!FlushContext(kMainContext, false)) {
            return false;
        }
    }
    MemoryAccessOptions request;
    request.width = 4;
    request.masking = 1;
    for (const MemorySnapshot::Block& block : snapshot.blocks) {
        if (!WriteMemoryChecked(block.address, block.bytes.size(), block.bytes.data(), request)
                 .Succeeded()) {
            Warn((boost::format(kRestoreMemoryFailed) % block.address.ToString()).str());
            return false;
        }
    }
    return true;
}

bool CGenericThread::ClearSnapshots() {
    history_.clear();
    return true;
}

// ---- Queries and helpers of the stop processing. ----

std::vector<STPID> CGenericThread::ChildThreadIds() {
    std::vector<STPID> children;
    if (target_ == nullptr) {
        return children;
    }
    // A child thread works with the breakpoints of the thread it runs on.
    for (std::size_t i = 0; i < target_->GetThreadCount(); ++i) {
        CGenericThread* other = target_->GetThread(i);
        if (other != nullptr && other->parent() == this) {
            children.push_back(other->id());
        }
    }
    return children;
}

void CGenericThread::CopySharedLibraryState(CGenericThread& to) const {
    to.SetSharedLibraryState(GetSharedLibraryState());
}

bool CGenericThread::SkipInstructionAtPC() {
    // A request of the program to the host is answered by the file server, which moves the
    // program on itself.
    if (fileServer_->IsInitialised()) {
        FileServerRunState handled;
        if (fileServer_->PrepareRun(handled)) {
            return true;
        }
    }
    TargetAddress pc;
    if (!ReadPC(pc)) {
        return false;
    }
    const std::uint8_t smallest = GetMinInstrSize();
    const std::uint8_t largest = GetMaxInstrSize();
    // With instructions of several sizes the length depends on the instruction set at the PC,
    // which only the breakpoint at the PC tells.
    if (smallest != largest || largest == 0) {
        return false;
    }
    // The model moves the address on: code addresses of some cores count units of several bytes.
    InstructionBytes instruction;
    instruction.address = pc;
    instruction.length = largest;
    pc = AdvanceAddress(pc, instruction);
    const RegisterSpecification reg = GetPCRegister();
    if (reg.number == kNoRegister) {
        return false;
    }
    const integer_variant value = pc.kind == TargetAddress::kind_32
                                      ? integer_variant(static_cast<std::uint32_t>(pc.value))
                                      : integer_variant(pc.value);
    return WriteRegister(reg.number, value, true, -1);
}

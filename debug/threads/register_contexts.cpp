// The thread's connection, its raw register contexts and its run state.

#include "debug/threads/generic_thread.h"

#include "debug/callstack/call_stack.h"
#include "debug/targets/target_threads.h"
#include "foundation/log/logger.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace {

class NoOtherHolders : public TargetLookup {
public:
    CGenericThread* FindThreadOf(const STPID&) override { return nullptr; }
    CGenericTarget* FindTargetOf(const STPIDCore&) override { return nullptr; }
};

constexpr std::uint32_t kTargetUnavailable = 2;
constexpr std::uint32_t kStatusError = 1;
constexpr std::uint32_t kStatusOffline = 3;
constexpr std::uint32_t kStatusOsStub = 9;
constexpr std::uint32_t kStopByStub = 3;

std::uint32_t ContextClass(std::uint32_t contextClass) {
    return contextClass == 0 ? CGenericThread::kMainContext : contextClass;
}

std::string ClassList(std::uint32_t classes) {
    std::string text;
    for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
        if (classes & bit) {
            text += (text.empty() ? "" : ", ") + std::to_string(bit);
        }
    }
    return text;
}

} // namespace

// --- Connection. ---

bool CGenericThread::SelectOnComms(bool& made) {
    // A thread without a registry behind it has no other holder of the comms to release first.
    static NoOtherHolders none;
    return ::SelectTarget(none, id_, *comms_, made);
}

bool CGenericThread::Connect(bool stateProcessing, bool& madeConnection) {
    madeConnection = false;
    if (!comms_) {
        return false;
    }
    const bool selected = SelectOnComms(madeConnection);
    if (!madeConnection) {
        return selected;
    }
    if (!RunConnectBody(stateProcessing)) {
        madeConnection = false;
        comms_->DeselectTarget();
        return false;
    }
    return true;
}

bool CGenericThread::RunConnectBody(bool stateProcessing) {
    connectedWithStateProcessing_ = stateProcessing ? 1 : 0;
    if (comms_->GetTargetState().state != static_cast<std::int32_t>(kTargetUnavailable)) {
        // Contexts deferred by an earlier connection reach the target now.
        FlushAllContexts();
    }
    statusValid_ = 0;
    contextValidMask_ = 0;
    // Bytes a connection kept are good for that connection only.
    ResetConnectCache();
    DropReadsOfEarlierEpoch();
    connectionOpen_ = 1;
    OnConnect();
    bool usable = true;
    if (stateProcessing) {
        // The file server of a hardware thread takes its service step while the thread's state is
        // processed.
        if (id_.softwareThread == 0 && fileServerEnabled_ != 0) {
            fileServer_->Poll();
        }
        if (target_ != nullptr) {
            // The target judges what the thread did since the last connection.
            usable = target_->OnThreadConnected(*this);
        }
    }
    if (id_.softwareThread == 0) {
        // Text the target wrote while nobody was connected reaches its listeners now.
        PollChannelListeners();
    }
    return usable;
}

void CGenericThread::DropReadsOfEarlierEpoch() {
    const std::uint64_t epoch = comms_->KeptReadsEpoch(id_);
    if (epoch == readsEpoch_) {
        return;
    }
    readsEpoch_ = epoch;
    const std::int32_t selected = GetCallStackDepth();
    // The frames go aside with what they were built from, which is read again before any of
    // them is used; the blocks they were read into go.
    frameToSelectAgain_ = 0;
    if (callStack_ != nullptr) {
        callStack_->SetFramesAside();
    }
    ResetCallStackMemory(0);
    ResetStopAndConnectCaches();
    ResetProgFileCache();
    frameToSelectAgain_ = selected;
}

void CGenericThread::SelectRememberedFrame() {
    const std::int32_t level = frameToSelectAgain_;
    frameToSelectAgain_ = 0;
    if (level > 0 && callStack_ != nullptr && IsStopped() && !resumedSinceRunState_) {
        callStack_->SelectFrame(level);
    }
}

CGenericThread::HaltMark CGenericThread::CurrentHaltMark() {
    HaltMark mark;
    mark.stamp = comms_ && IsStopped() ? comms_->KeptHaltStamp(id_) : 0;
    mark.memoryChanges = MemoryChangeCount();
    return mark;
}

bool CGenericThread::HaltMarkHolds(const HaltMark& mark) {
    const HaltMark now = CurrentHaltMark();
    return mark.stamp != 0 && mark.stamp == now.stamp && mark.memoryChanges == now.memoryChanges;
}

void CGenericThread::Disconnect() {
    if (!comms_) {
        return;
    }
    if (comms_->IsCurrentTarget(id_) &&
        comms_->GetTargetState().state != static_cast<std::int32_t>(kTargetUnavailable)) {
        try {
            ReleaseConnection(true);
        } catch (...) {
            // A release the target refused still gives the probe back: the failure is the
            // caller's to report, not a reason to keep the target claimed.
            comms_->DeselectTarget();
            throw;
        }
    }
    comms_->DeselectTarget();
}

void CGenericThread::ForceDisconnect() {
    connectedWithStateProcessing_ = 0;
    ReleaseConnection(false);
    if (comms_) {
        comms_->DeselectTarget();
    }
}

void CGenericThread::ReleaseConnection(bool writeBack) {
    // A request stored while the thread was connected for state processing is started as that
    // connection ends.
    if (connectedWithStateProcessing_ && target_ != nullptr) {
        try {
            target_->OnThreadDisconnecting(*this);
        } catch (...) {
            // What this connection read is not to be trusted by the next one.
            ForgetConnectionState();
            throw;
        }
    }
    // Register writes deferred while the connection was open reach the target as it is released;
    // a forced disconnect leaves them for the next connection.
    if (writeBack) {
        FlushAllContexts();
    }
    ForgetConnectionState();
}

void CGenericThread::ForgetConnectionState() {
    statusValid_ = 0;
    contextValidMask_ = 0;
    // The frames stay until the thread runs (or its registers change), so that a script's frame
    // selection lasts from one request to the next; so do the stack and code words they were
    // unwound from, which the next request's frames are unwound from too, while the thread is
    // known to be stopped. Those of a thread that may be running can change before the next
    // connection.
    if (!IsStopped() || resumedSinceRunState_) {
        ResetCallStackMemory(0);
    }
    ResetConnectCache();
}

bool CGenericThread::TestConnect() {
    ThreadConnection connection(*this, true);
    return connection.IsConnected();
}

bool CGenericThread::IsUnavailableTarget() {
    if (!comms_) {
        return false;
    }
    const SessionContext context = comms_->GetSessionContext();
    return context.currentTarget == id_ &&
           context.sessionState.state == static_cast<std::int32_t>(kTargetUnavailable);
}

zel::logger* CGenericThread::MessageLogger() {
    return target_ != nullptr ? &target_->GetLogger() : nullptr;
}

void CGenericThread::Warn(const std::string& text) {
    if (zel::logger* logger = MessageLogger()) {
        logger->warning(text);
    }
}

// --- Register contexts. ---

void* CGenericThread::GetContext(std::uint32_t) {
    return nullptr;
}

std::uint16_t CGenericThread::GetContextSize(std::uint32_t) {
    return 0;
}

void CGenericThread::OnContextLoaded(std::uint32_t, bool) {}

bool CGenericThread::DefersContextWrite(std::uint32_t) {
    return false;
}

bool CGenericThread::ContextInTargetOrder() {
    return true;
}

void CGenericThread::OnConnect() {}

bool CGenericThread::FetchContext(std::uint32_t contextClass) {
    const std::uint32_t c = ContextClass(contextClass);
    ThreadConnection connection(*this, true);
    if (!connection.IsConnected()) {
        return false;
    }
    if (contextValidMask_ & c) {
        return true;
    }
    const std::uint16_t size = GetContextSize(c);
    void* buffer = GetContext(c);
    if (buffer == nullptr || size == 0) {
        return true;
    }
    if (!ReadRegisterBlock(c, buffer, size)) {
        return false;
    }
    contextValidMask_ |= c;
    OnContextLoaded(c, true);
    return true;
}

bool CGenericThread::FlushContext(std::uint32_t contextClass, bool forced) {
    const std::uint32_t c = ContextClass(contextClass);
    if (!forced && DefersContextWrite(c)) {
        if (!connectionOpen_) {
            FlushPendingRegisterWrites();
        }
        OnContextLoaded(c, true);
        return true;
    }
    if (connectionOpen_) {
        pendingBits_ |= c;
        OnContextLoaded(c, true);
        return true;
    }
    const std::uint16_t size = GetContextSize(c);
    void* buffer = GetContext(c);
    ThreadConnection connection(*this, false);
    if (!connection.IsConnected() || !WriteRegisterBlock(c, buffer, size)) {
        return false;
    }
    pendingBits_ &= ~c;
    OnContextLoaded(c, true);
    return true;
}

bool CGenericThread::FlushAllContexts() {
    ThreadConnection connection(*this, false);
    if (!connection.IsConnected()) {
        return false;
    }
    std::uint32_t remaining = pendingBits_;
    connectionOpen_ = 0;
    contextValidMask_ &= ~remaining;
    for (std::uint32_t bit = 1; bit != 0 && remaining != 0; bit <<= 1) {
        if ((remaining & bit) && FlushContext(bit, true)) {
            remaining &= ~bit;
        }
    }
    std::vector<std::uint32_t> unsent;
    if (!pendingRegisterWrites_.empty()) {
        for (const auto& write : pendingRegisterWrites_) {
            unsent.push_back(write.first);
        }
        FlushPendingRegisterWrites();
        if (pendingRegisterWrites_.empty()) {
            unsent.clear();
        }
    }
    pendingBits_ = 0;
    // Classes whose write failed are dropped from the pending set, but the caller learns of it.
    if (remaining != 0) {
        Warn("Register contexts " + ClassList(remaining) + " of " + id_.ToString() +
             " could not be written to the target");
    }
    if (!unsent.empty()) {
        std::string numbers;
        for (std::uint32_t number : unsent) {
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(number);
        }
        Warn("Registers " + numbers + " of " + id_.ToString() +
             " could not be written to the target");
        pendingRegisterWrites_.clear();
    }
    return remaining == 0 && unsent.empty();
}

void CGenericThread::FlushPendingRegisterWrites() {
    if (pendingRegisterWrites_.empty()) {
        return;
    }
    ThreadConnection connection(*this, false);
    // A connection that opened just now has flushed the writes already.
    if (!connection.IsConnected() || pendingRegisterWrites_.empty()) {
        return;
    }
    std::vector<std::uint32_t> numbers;
    std::vector<integer_variant> values;
    for (const auto& write : pendingRegisterWrites_) {
        numbers.push_back(write.first);
        values.push_back(write.second);
    }
    try {
        comms_->WriteRegisters(id_, numbers, values);
    } catch (const std::runtime_error&) {
        // Refused: kept, so the flush that asked can say which registers did not reach the target.
        return;
    }
    pendingRegisterWrites_.clear();
}

void CGenericThread::InvalidateContext() {
    contextValidMask_ = 0;
    pendingBits_ = 0;
    commsInfoCached_ = 0;
    commsInfoValue_ = 0;
    Notify(kContextInvalidatedEvent, CNotifyParmeter(0));
}

bool CGenericThread::ReadContextBytes(std::vector<std::uint8_t>& bytes) {
    if (!FetchContext(0)) {
        return false;
    }
    const auto* context = static_cast<const std::uint8_t*>(GetContext(kMainContext));
    const std::uint16_t size = GetContextSize(kMainContext);
    bytes.assign(context, context == nullptr ? context : context + size);
    return true;
}

bool CGenericThread::WriteContextBytes(const std::vector<std::uint8_t>& bytes) {
    auto* context = static_cast<std::uint8_t*>(GetContext(kMainContext));
    const std::size_t size =
        std::min<std::size_t>(GetContextSize(kMainContext), context ? bytes.size() : 0);
    if (size != 0) {
        std::memcpy(context, bytes.data(), size);
    }
    return FlushContext(0, true);
}

void CGenericThread::CopyInTargetOrder(std::uint32_t size, void* destination, const void* source,
                                       bool swap) const {
    const auto* from = static_cast<const std::uint8_t*>(source);
    auto* to = static_cast<std::uint8_t*>(destination);
    if (swap && description_.threadWord != 0) {
        std::reverse_copy(from, from + size, to);
    } else {
        std::memmove(to, from, size);
    }
}

// --- Run status. ---

bool CGenericThread::ReadPC(TargetAddress& address) {
    ThreadConnection connection(*this, true);
    if (!connection.IsConnected()) {
        return false;
    }
    integer_variant value;
    if (!comms_->GetStatusPC(id_, value)) {
        return false;
    }
    address = TargetAddress(value.to_uint64(), addressKind_);
    return true;
}

void CGenericThread::ForgetStatus() {
    status_ = kStatusError;
    statusValid_ = 0;
}

bool CGenericThread::QueryRunStatus(std::uint32_t& runStatus) {
    runStatus = kStatusError;
    ThreadConnection connection(*this, true);
    if (!connection.IsConnected() && !IsUnavailableTarget()) {
        ForgetStatus();
        return false;
    }
    if (statusValid_) {
        runStatus = status_;
        return true;
    }
    std::uint32_t second = 0;
    if (!comms_->GetTargetStatus(id_, runStatus, second)) {
        runStatus = kStatusError;
        ForgetStatus();
        return false;
    }
    if (comms_->TakeStatusChangedElsewhere(id_)) {
        // Another host connection ran, stopped or reset the thread while it was kept halted:
        // nothing read of it since its stop holds, nor the frames unwound from it.
        ResetMemoryCache();
        ForgetStopTimeState();
    }
    if (second == kStatusOsStub && HasStub(*osInfo_) && stopReason_ == kStopByStub &&
        !comms_->QueryStubState(id_, second)) {
        runStatus = kStatusOffline;
    } else if (runStatus == 0 || runStatus == 2) {
        if (!ReadStatusWords()) {
            ForgetStatus();
            return false;
        }
        runStatus = DecodeRunStatus();
    }
    status_ = runStatus;
    statusValid_ = 1;
    return true;
}

bool CGenericThread::ReadStatusWords() {
    ThreadConnection connection(*this, true);
    if (!connection.IsConnected()) {
        return false;
    }
    StatusWords words;
    if (!comms_->Inquiry(id_, words)) {
        return false;
    }
    const bool swap = !IsGdbServerProcess();
    CopyInTargetOrder(2, &errorCode_[0], &words.first, swap);
    CopyInTargetOrder(2, &errorCode_[1], &words.second, swap);
    return true;
}

bool CGenericThread::RefreshRunStatus(std::uint32_t& runStatus) {
    ThreadConnection connection(*this, true);
    if (!connection.IsConnected() || !QueryRunStatus(runStatus)) {
        return false;
    }
    return comms_->UpdateThreadList(id_, runStatus);
}

bool CGenericThread::QueryStatus(std::uint32_t& runStatus) {
    runStatus = kStatusError;
    {
        ThreadConnection connection(*this, true);
        if (connection.IsConnected()) {
            return QueryRunStatus(runStatus);
        }
    }
    if (IsUnavailableTarget()) {
        // The session still answers for a target that cannot serve; the answer becomes the
        // thread's stop state so that the target's stop processing sees it.
        const bool answered = QueryRunStatus(runStatus);
        ThreadStopState unavailable;
        unavailable.kind = 1;
        unavailable.status = runStatus == kStatusOffline ? 1 : 2;
        SetStopState(unavailable);
        return answered;
    }
    return false;
}

std::uint32_t CGenericThread::DecodeRunStatus() {
    return DecodeCommonRunStatus(ErrorCode());
}

std::uint32_t CGenericThread::DecodeCommonRunStatus(StatusWords words) {
    const std::uint32_t v = (static_cast<std::uint32_t>(words.first) << 16) | words.second;
    switch (v) {
    case 0:
        return 6;
    case 1:
        return 9;
    case 252:
        return 7;
    case 253:
        return 8;
    case 254:
        return 5;
    case 255:
        return 4;
    default:
        return 13;
    }
}

std::string CGenericThread::GetStopDetailText(std::uint32_t) {
    return std::string();
}

std::string CGenericThread::GetRunStatusText(std::uint32_t runStatus) {
    switch (runStatus) {
    case 1:
        return "ERROR";
    case 2:
        return "HALTED";
    case 3:
        return "OFFLINE...";
    case 4:
        return "HARD-RESET";
    case 5:
        return "SOFT-RESET";
    case 6:
    case 17:
        return "STOPPED";
    case 7:
        return "TRACED";
    case 8:
        return "BREAKPOINT";
    case 9:
        return "RUNNING...";
    case 10:
        if (stopDetail_ == 2) {
            return "BIOS-CALL ";
        }
        if (stopDetail_ == 1) {
            return "USER-BREAK";
        }
        return stopReason_ == 17 ? "AWAITING INPUT" : "SOFT-BREAK";
    case 11:
        return "HARD-BREAK";
    case 12:
        return "CPU-TRACED";
    case 13:
        return "EXCEPTION ";
    case 14:
        return "SUSPENDED";
    case 15:
        return "PAUSED";
    case 18:
        return "HALTED" + GetStopDetailText(18);
    default:
        return "UNKNOWN";
    }
}

std::string CGenericThread::GetSignalText(std::uint32_t signal) {
    switch (signal) {
    case 4:
        return "Illegal hardware instruction";
    case 6:
        return "Received Abort Signal";
    case 7:
        return "Hardware Fault";
    case 8:
        return "Arithmetic exception";
    case 11:
        return "Invalid memory reference";
    case 31:
        return "Invalid system call";
    default:
        return "Unknown signal";
    }
}

bool CGenericThread::Stop(bool defer) {
    ThreadConnection connection(*this, true);
    if (!connection.IsConnected()) {
        return false;
    }
    const bool stopped = comms_->Stop(id_, defer);
    stopState_.deferred = false;
    return stopped;
}

bool CGenericThread::StopPending() {
    ThreadConnection connection(*this, true);
    return connection.IsConnected() && comms_->StopPending(STPID::ForCore(id_.corePart));
}

bool CGenericThread::RunPending() {
    ThreadConnection connection(*this, true);
    return connection.IsConnected() && comms_->RunPending(STPID::ForCore(id_.corePart));
}

// --- Run state. ---

void CGenericThread::SetStopCount(std::uint32_t reason, std::uint32_t detail) {
    ++stopCount_;
    stopReason_ = reason;
    stopDetail_ = detail;
}

std::uint32_t CGenericThread::CallStopCallback(std::uint32_t code) {
    return stopCallback_ ? stopCallback_(id_, code) : 0;
}

void CGenericThread::RefreshPC() {
    TargetAddress pc;
    if (!ReadPC(pc)) {
        return;
    }
    if (lastPC_.kind != TargetAddress::kind_unset && lastPC_ == pc) {
        return;
    }
    lastPC_ = pc;
    ResetMemoryCache();
    RefreshSharedStopCaches();
    ++stopCount_;
}

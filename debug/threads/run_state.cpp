// The stop state and run state that the target's stop and run processing keeps on each thread.

#include "debug/targets/target.h"
#include "debug/threads/generic_thread.h"

void CGenericThread::SetStopState(const ThreadStopState& request) {
    // The outgoing state moves to previousStopState_ first; with the two lines swapped, both
    // fields would hold the request and the earlier state would be lost.
    previousStopState_ = stopState_;
    stopState_ = request;
}

void CGenericThread::SaveRunState(ThreadRunSnapshot& snapshot) const {
    snapshot.status = status_;
    snapshot.stopReason = stopReason_;
    snapshot.stopDetail = stopDetail_;
    snapshot.stopCount = stopCount_;
    snapshot.stopState = stopState_;
    snapshot.runState = runState_;
}

// Puts back what SaveRunState stored. previousStopState_ is in no snapshot: going through
// SetStopState leaves there the state that the restore replaced.
void CGenericThread::RestoreRunState(const ThreadRunSnapshot& snapshot) {
    runState_ = snapshot.runState;
    SetStopState(snapshot.stopState);
    stopReason_ = snapshot.stopReason;
    stopDetail_ = snapshot.stopDetail;
    stopCount_ = snapshot.stopCount;
    status_ = snapshot.status;
}

void CGenericThread::MarkOtherThreadsRunning() {
    if (target_ == nullptr) {
        return;
    }
    // A request already submitted (status 3) to run freely (kind 7).
    constexpr std::int32_t kRunFreely = 7;
    constexpr std::int32_t kSubmitted = 3;
    for (std::size_t i = 0; i < target_->GetThreadCount(); ++i) {
        CGenericThread* other = target_->GetThread(i);
        if (other == nullptr || other == this) {
            continue;
        }
        ++other->stopCount_;
        // Working on a copy keeps the remaining fields of the thread's stop state, and
        // SetStopState then files the old one as previous.
        ThreadStopState running = other->stopState_;
        running.kind = kRunFreely;
        running.status = kSubmitted;
        other->SetStopState(running);
    }
}

// The two halves of a reason go to SetStopCount in order; an id that the target cannot find is
// skipped without an error.
void CGenericThread::ApplyStopReasons(CGenericTarget& target, const StopReasons& reasons) {
    for (const auto& entry : reasons) {
        if (CGenericThread* thread = target.FindThread(entry.first)) {
            thread->SetStopCount(entry.second.first, entry.second.second);
        }
    }
}

// Without comms the result is 0 and nothing is sent.
NOTIFICATION_STATUS CGenericThread::Notify(APPNOTIFY kind, const CNotifyParmeter& parameter) {
    return comms_ ? comms_->Notify(id_, kind, parameter) : 0;
}

// The facade's notifier: routes a target's output, input requests, assertions and events to
// whatever the scripting layer installed.

#include "debug/targets/target.h"
#include "debug/targets/target_breakpoints.h"
#include "debug/threads/generic_thread.h"

namespace {

NOTIFICATION_STATUS AnswerNothing(const STPID&, APPNOTIFY, const CNotifyParmeter&) {
    return 0;
}

} // namespace

TargetNotifier::TargetNotifier() : callback_(&AnswerNothing) {}

TargetNotifier::~TargetNotifier() = default;

void TargetNotifier::NotifyBreakpointManager(CGenericTarget& target, const std::vector<STPID>& ids,
                                             std::uint32_t code, const BreakpointNotice& info) {
    // Every event a thread posts here goes on to the target list: this is the one path by which
    // the scripts hear of it, so a sender does not announce it again through its comms.
    // The record's first word is its type; its words follow in the parameter's order (state,
    // reason, param, process type), and a fifth is the additional word.
    CNotifyParmeter parameter;
    parameter.words[0] = info.code;
    for (std::size_t i = 0; i < info.words.size(); ++i) {
        if (i + 1 < parameter.words.size()) {
            parameter.words[i + 1] = info.words[i];
        } else if (i + 1 == parameter.words.size()) {
            parameter.word = info.words[i];
        }
    }
    Notify(target, ids, static_cast<APPNOTIFY>(code), parameter);
}

void TargetNotifier::Output(const STPID& id, std::uint32_t kind, const std::string& text) {
    if (outputSink_ != nullptr) {
        outputSink_->Output(id, kind, text);
    }
}

std::uint32_t TargetNotifier::ReadInput(const STPID& id, std::uint32_t count, std::string& text) {
    text.clear();
    if (inputProvider_ != nullptr &&
        (inputListener_ == nullptr || inputProvider_->ProvidesInput(id))) {
        text = inputProvider_->ReadInput(id, count);
        return 1;
    }
    if (inputListener_ != nullptr) {
        inputListener_->InputRequested(id, count);
        return 3;
    }
    return 0;
}

TargetNotifier::Callback TargetNotifier::SetCallback(Callback callback) {
    if (callback.empty()) {
        callback = &AnswerNothing;
    }
    callback_.swap(callback);
    return callback;
}

NOTIFICATION_STATUS TargetNotifier::Notify(CGenericTarget& target, const std::vector<STPID>& ids,
                                           APPNOTIFY kind, const CNotifyParmeter& parameter) {
    // A copy, so that a callback may install another one while it runs.
    const Callback callback = callback_;
    NOTIFICATION_STATUS answer = 1;
    constexpr std::uint16_t kCoreContext = 1;
    for (const STPID& id : ids) {
        if (id.kind == kCoreContext) {
            // The identifiers are collected first: a callback may add or remove threads.
            std::vector<STPID> all;
            all.reserve(target.GetThreadCount());
            for (std::size_t i = 0; i < target.GetThreadCount(); ++i) {
                all.push_back(target.GetThread(i)->id());
            }
            for (const STPID& thread : all) {
                answer = Notify(target, {thread}, kind, parameter);
            }
        } else if (id.NamesThread()) {
            answer = callback(id, kind, parameter);
        } else if (target.IsOSThreadEvent(id, static_cast<std::uint32_t>(kind))) {
            std::vector<STPID> matching;
            for (std::size_t i = 0; i < target.GetThreadCount(); ++i) {
                const STPID& thread = target.GetThread(i)->id();
                if (thread.CoreId() == id) {
                    matching.push_back(thread);
                }
            }
            for (const STPID& thread : matching) {
                answer = callback(thread, kind, parameter);
            }
        } else {
            answer = callback(id, kind, parameter);
        }
    }
    return answer;
}

NOTIFICATION_STATUS CGenericTarget::NotifyTargets(const std::vector<STPID>& ids, APPNOTIFY kind,
                                                  const CNotifyParmeter& parameter) {
    return notifier_ == nullptr ? 1 : notifier_->Notify(*this, ids, kind, parameter);
}

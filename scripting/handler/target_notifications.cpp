// The target list's event side: what registry notifications leave for the next script call, the
// per-thread event queues the script collects, reset tracking per probe, the deferred assertion
// and standard-input prompts, and the record of the thread an operating system announced last.
//
// Notifications arrive from inside registry operations, also while the list works through its
// own pending items, so every processing step moves its container out of the list first and
// works on that copy; what arrives meanwhile waits for the next pass.

#include "debug/facade/vorn.h"
#include "debug/threads/generic_thread.h"
#include "debug/threads/program_file_context.h"
#include "foundation/text/strings.h"
#include "scripting/handler/scanner_ui.h"
#include "scripting/handler/target_list.h"
#include "scripting/handler/thread_callbacks.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

namespace {

// Notification kinds with bookkeeping of their own.
constexpr APPNOTIFY kStopped = 1;
constexpr APPNOTIFY kBreakpointsLost = 2;
constexpr APPNOTIFY kRunStateChanged = 7;
constexpr APPNOTIFY kContextChanged = 11;
constexpr APPNOTIFY kTargetReset = 12;
constexpr APPNOTIFY kThreadAnnounced = 15;
constexpr APPNOTIFY kTargetGone = 17;
constexpr APPNOTIFY kAttachOS = 19;
constexpr APPNOTIFY kThreadStarted = 20;
constexpr APPNOTIFY kProgramChanged = 28;

// What the script is asked when a program's assertion fails; the answer comes through
// HandleAssert.
const char* const assert_prompt_format =
    "_ASSERT() encountered at address %s.\n\nExpr : %s\nFile : %s\nLine : %s\n\nDo you wish to "
    "stop "
    "(Stop), continue execution (Continue)\nor disable this _ASSERT (Ignore)";
const char* const no_message_text = "<no message>";
const char* const no_file_text = "<no file>";
const char* const no_line_text = "<no line>";

// The list tells the registry that the prompt's answer comes later.
constexpr NOTIFICATION_STATUS answer_deferred = 3;

// Event value names.
const char* const notify_type_key = "NotifyType";
const char* const state_key = "State";
const char* const reason_key = "Reason";
const char* const param_key = "Param";
const char* const proc_type_key = "ProcType";
const char* const additional_key = "Additional";
const char* const value_key = "Value";

// The parameter's words: the notification type, then state and reason (type 0) or param and
// process type (type 1).
enum ParameterWord { type_word = 0, state_word, reason_word, param_word, process_type_word };

Scripting::Any SignedWord(std::uint32_t word) {
    return Scripting::Any::FromInt32(static_cast<std::int32_t>(word));
}

// The value a parameter of another type carries: its 16 value bytes, least significant first,
// then its kind word and its width word; an empty value when the words describe none.
integer_variant ParameterValue(const CNotifyParmeter& parameter) {
    std::uint32_t kind = 0;
    std::uint32_t width = 0;
    std::memcpy(&kind, parameter.data.data() + 16, sizeof kind);
    std::memcpy(&width, parameter.data.data() + 20, sizeof width);
    const bool known =
        kind == integer_variant::kind_signed || kind == integer_variant::kind_unsigned;
    if (!known || (width != 1 && width != 2 && width != 4 && width != 8 && width != 16)) {
        return integer_variant();
    }
    const bool isSigned = kind == integer_variant::kind_signed;
    const integer_variant value =
        integer_variant::from_bytes(parameter.data.data(), width, isSigned);
    if (width == 16 && isSigned) {
        // Sixteen bytes read as unsigned; the kind word makes them signed.
        return integer_variant(zel::large_int<128u, true>(value.to_large_unsigned()));
    }
    return value;
}

Scripting::Any EventValue(const CNotifyParmeter& parameter) {
    std::map<std::string, Scripting::Any> entries;
    const std::uint32_t type = parameter.words[type_word];
    entries[notify_type_key] = SignedWord(type);
    if (type == 0) {
        entries[state_key] = SignedWord(parameter.words[state_word]);
        entries[reason_key] = SignedWord(parameter.words[reason_word]);
    } else if (type == 1) {
        entries[param_key] = SignedWord(parameter.words[param_word]);
        entries[proc_type_key] = SignedWord(parameter.words[process_type_word]);
        entries[additional_key] = SignedWord(parameter.word);
    } else {
        entries[value_key] = Scripting::AnyFromIntegerVariant(ParameterValue(parameter));
    }
    return Scripting::Any(entries);
}

std::string LineText(std::int32_t line) {
    return line == -1 ? std::string(no_line_text) : std::to_string(line);
}

Scripting::Any AddressValue(const TargetAddress& address) {
    switch (address.kind) {
    case TargetAddress::kind_32:
        return Scripting::Any::FromUInt32(static_cast<std::uint32_t>(address.value));
    case TargetAddress::kind_64:
        return Scripting::Any::FromUInt64(address.value);
    default:
        return Scripting::Any();
    }
}

} // namespace

// Holds the list's places in the registry's notifier while the list lives (the notification
// callback, one place among the assertion listeners, the delayed-input listener when enabled),
// and gives the previous callback back when it goes.
class CTargetList::NotificationHooks final : public TargetNotifier::InputRequestListener,
                                             public AssertNotify {
public:
    explicit NotificationHooks(CTargetList& list) : list_(list) {
        TargetNotifier& notifier = list_.registry_->notifier();
        previous_ = notifier.SetCallback(
            [this](const STPID& thread, APPNOTIFY kind, const CNotifyParmeter& parameter) {
                return list_.OnTargetNotification(thread, kind, parameter);
            });
        notifier.AddAssertHandler(this);
    }
    NotificationHooks(const NotificationHooks&) = delete;
    NotificationHooks& operator=(const NotificationHooks&) = delete;
    ~NotificationHooks() override {
        TargetNotifier& notifier = list_.registry_->notifier();
        notifier.RemoveAssertHandler(this);
        notifier.SetCallback(previous_);
        if (delayedInput_) {
            notifier.SetInputRequestListener(nullptr);
        }
    }

    void EnableDelayedInput() {
        delayedInput_ = true;
        list_.registry_->notifier().SetInputRequestListener(this);
    }

    void InputRequested(const STPID& id, std::uint32_t count) override {
        list_.ReadStandardInput(id, static_cast<std::int32_t>(count));
    }

    // The prompt waits in the thread's events for the script's answer.
    NOTIFICATION_STATUS Notify(const STPID& thread, const TargetAddress& address,
                               const std::string& message, const std::string& file,
                               std::int32_t line) override {
        return list_.Notify(thread, address, message, file, line);
    }

private:
    CTargetList& list_;
    TargetNotifier::Callback previous_;
    bool delayedInput_ = false;
};

std::shared_ptr<CTargetList::NotificationHooks>
CTargetList::InstallNotificationHooks(CTargetList& list) {
    return std::make_shared<NotificationHooks>(list);
}

NOTIFICATION_STATUS CTargetList::OnTargetNotification(const STPID& thread, APPNOTIFY kind,
                                                      CNotifyParmeter parameter) {
    switch (kind) {
    case kStopped:
    case kRunStateChanged:
    case kContextChanged:
    case kProgramChanged: {
        registry_->threadView.ResetMemoryCache(thread);
        registry_->threadView.RefreshFrames(thread);
        const VornLockHolder lock = registry_->LockRegistry();
        if (CGenericThread* found = registry_->FindThread(thread)) {
            // Overlays chosen by hand give way to those the overlay manager made active.
            if (ProgramFileContext* context = found->GetProgramFileContext()) {
                context->ReapplyActiveOverlays();
            }
            found->ClearSyncAddresses();
        }
        break;
    }
    case kBreakpointsLost:
        registry_->threadView.EnableMarkedBreakpoints(thread);
        break;
    case kTargetReset:
        if (std::find(resetTargets_.begin(), resetTargets_.end(), thread) == resetTargets_.end()) {
            resetTargets_.push_back(thread);
            pendingResets_.insert(thread.corePart.probe);
        }
        break;
    case kThreadAnnounced:
    case kThreadStarted: {
        PendingThread pending;
        pending.thread = thread;
        pending.text = parameter.text;
        pending.additional = parameter.word;
        pending.processType = parameter.words[process_type_word];
        pendingThreads_[thread.CoreId()].push_back(std::move(pending));
        loadedTarget_ = thread;
        break;
    }
    case kTargetGone:
        removedTargets_.push_back(thread);
        break;
    case kAttachOS:
        registry_->targetView.SetOSAwareness(thread, false, parameter.words[param_word],
                                             std::string());
        break;
    default:
        break;
    }
    TargetEvent event;
    event.kind = kind;
    event.value = EventValue(parameter);
    if (parameter.words[type_word] == 1) {
        event.text = parameter.text;
    }
    QueueEvent(thread, std::move(event));
    return 0;
}

NOTIFICATION_STATUS CTargetList::Notify(const STPID& thread, const TargetAddress& address,
                                        const std::string& message, const std::string& file,
                                        std::int32_t line) {
    TargetEvent event;
    event.kind = TargetEvent::kAssertionPrompt;
    event.value = AddressValue(address);
    event.text =
        zel::format_text(assert_prompt_format, address.ToString().c_str(),
                         message.empty() ? no_message_text : message.c_str(),
                         file.empty() ? no_file_text : file.c_str(), LineText(line).c_str());
    QueueEvent(thread, std::move(event));
    return answer_deferred;
}

void CTargetList::ReadStandardInput(const STPID& thread, std::int32_t count) {
    TargetEvent event;
    event.kind = TargetEvent::kStandardInputRequest;
    event.value = Scripting::Any::FromInt32(count);
    QueueEvent(thread, std::move(event));
}

void CTargetList::EnableDelayedStdInput() {
    hooks_->EnableDelayedInput();
}

void CTargetList::QueueEvent(const STPID& thread, TargetEvent event) {
    threadEvents_[thread].push_back(std::move(event));
}

std::vector<TargetEvent> CTargetList::TakeThreadEvents(const STPID& thread) {
    std::vector<TargetEvent> events;
    events.swap(threadEvents_[thread]);
    return events;
}

void CTargetList::ProcessPendingTargets(zel::logger* logger) {
    ReportRemovedTargets();
    ScanPendingTargets(logger);
    RefreshResetTargets();
}

void CTargetList::ReportRemovedTargets() {
    std::vector<STPID> removed;
    removed.swap(removedTargets_);
    for (const STPID& target : removed) {
        if (threadCallbacks_ != nullptr) {
            threadCallbacks_->TargetRemoved(target);
        }
        registry_->targetView.RemoveThread(target);
    }
}

void CTargetList::ScanPendingTargets(zel::logger* logger) {
    std::map<STPID, std::vector<PendingThread>> pending;
    pending.swap(pendingThreads_);
    for (auto core = pending.begin(); core != pending.end(); ++core) {
        CSXQScannerUI ui(registry_, logger);
        std::vector<PendingThread>& threads = core->second;
        auto next = threads.begin();
        bool connected = false;
        try {
            const CVORN::ScopedConnection connection(*registry_, core->first);
            connected = true;
            for (; next != threads.end(); ++next) {
                try {
                    registry_->targetView.AddChildThread(core->first, next->thread,
                                                         next->additional, next->processType,
                                                         next->text, ui);
                } catch (const std::runtime_error&) {
                    // One thread that cannot be made does not keep the others from the target;
                    // what it logged still reaches the scan log below.
                }
            }
        } catch (...) {
            AppendScanLog(core->first, ui.LogText());
            // Announced threads are never lost: those not tried yet go back ahead of the ones
            // announced meanwhile. The thread whose creation failed was tried.
            if (connected && next != threads.end()) {
                ++next;
            }
            threads.erase(threads.begin(), next);
            pending.erase(pending.begin(), core);
            for (auto& [id, newer] : pendingThreads_) {
                std::vector<PendingThread>& merged = pending[id];
                merged.insert(merged.end(), std::make_move_iterator(newer.begin()),
                              std::make_move_iterator(newer.end()));
            }
            for (auto entry = pending.begin(); entry != pending.end();) {
                entry = entry->second.empty() ? pending.erase(entry) : std::next(entry);
            }
            pendingThreads_.swap(pending);
            throw;
        }
        AppendScanLog(core->first, ui.LogText());
    }
}

void CTargetList::AppendScanLog(const STPID& core, const std::string& log) {
    if (!log.empty()) {
        diagnosticFiles_[core.corePart.probe][scan_target_log] += "\n" + log;
    }
}

void CTargetList::RefreshResetTargets() {
    std::vector<STPID> reset;
    reset.swap(resetTargets_);
    for (const STPID& target : reset) {
        try {
            for (const STPID& thread :
                 registry_->targetView.GetHardwareThreadIds(target.corePart)) {
                { const CVORN::ScopedConnection connection(*registry_, thread); }
                registry_->threadView.SuppressAllBreakpointsOnTarget(thread, 0, 2);
                registry_->threadView.ActivateAllBreakpointsOnTarget(thread, 0, 2);
            }
            registry_->targetView.RemoveChildThreads(target);
        } catch (const std::exception&) {
            // A target that cannot be refreshed ends only its own refresh.
        }
    }
}

bool CTargetList::IsResetPending(const VrellSerialNum& probe) const {
    return pendingResets_.count(probe) != 0;
}

void CTargetList::AcknowledgeReset(const VrellSerialNum& probe) {
    pendingResets_.erase(probe);
    // Raises the registry's error for a probe it does not know.
    registry_->LockProbe(probe);
    for (const STPID& target : TargetsOfProbe(probe)) {
        registry_->threadView.ResetMemoryCache(target);
        for (const STPID& child : registry_->threadView.GetChildThreadIds(target)) {
            registry_->threadView.ResetMemoryCache(child);
        }
    }
}

void CTargetList::ClearLoadedTarget() {
    loadedTarget_ = STPID();
}

STPID CTargetList::TakeLoadedTarget(const STPID& identifier) {
    STPID taken;
    std::swap(taken, loadedTarget_);
    if (!taken.IsEmpty() && taken.CoreId() == identifier) {
        return taken;
    }
    return identifier;
}

void CTargetList::ForgetPendingWork() {
    pendingThreads_.clear();
    removedTargets_.clear();
    threadEvents_.clear();
}

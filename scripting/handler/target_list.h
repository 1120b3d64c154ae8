#pragma once

// The probes a script has added and what the library learned scanning them: the targets in a
// fixed order (probes as the registry lists them, then cores, then hardware threads), the scan
// log and other diagnostic texts per probe, and the probes whose scan failed with the failure.

#include "debug/comms/comms_notification.h"
#include "debug/targets/stpid.h"
#include "foundation/numbers/target_address.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/probe_identifier.h"
#include "scripting/handler/target_event.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CVORN;
class ThreadCallbacks;

namespace zel {
class logger;
}

// Why a probe's last scan failed, with its diagnostic files as they stood then.
struct ScanFailure {
    std::string message;
    std::map<std::string, std::string> files;
};

class CTargetList {
public:
    using Files = std::map<std::string, std::string>;

    explicit CTargetList(CVORN* registry);
    CTargetList(const CTargetList&) = delete;
    CTargetList& operator=(const CTargetList&) = delete;
    ~CTargetList();

    // Connects and scans the probe; its hardware threads, coherence managers left out. A failure
    // leaves a failure record and the scan log; script errors travel on unchanged, other runtime
    // errors as TargetError.
    std::vector<STPID> AddProbe(zel::logger* forward, const VrellSerialNum& probe,
                                const Nail::OptionMap& options);
    bool HasProbe(const VrellSerialNum& probe) const;
    std::vector<VrellSerialNum> GetConnectedProbes() const;
    // Tells the thread callbacks of each of the probe's targets and removes it from the registry;
    // true when a failure record of the probe was dropped.
    bool RemoveProbe(const VrellSerialNum& probe);
    void Disconnect();

    STPID GetFirstTarget() const;
    STPID GetNextTarget(const STPID& target) const;
    std::vector<STPID> GetAllTargets() const;
    bool ContainsTarget(const STPID& target) const;
    STPID GetFirstThread(const STPID& target) const;
    STPID GetNextThread(const STPID& thread) const;

    std::map<VrellSerialNum, ScanFailure> GetUnconnectedTargets() const;
    // The invalid probe identifier stands for the probe scanned last.
    std::vector<std::string> GetDiagnosticFileList(const VrellSerialNum& probe) const;
    std::string GetDiagnosticFile(const VrellSerialNum& probe, const std::string& name) const;

    void SetThreadCallbacks(ThreadCallbacks* callbacks);

    // ---- Notifications, reset tracking and deferred prompts ----
    // The registry's notification sink, installed while the list lives. Bookkeeping waits for
    // the next ProcessPendingTargets; the notification also becomes an event of the thread.
    // Registry failures of the bookkeeping travel back into the notifying operation. Answers 0.
    NOTIFICATION_STATUS OnTargetNotification(const STPID& thread, APPNOTIFY kind,
                                             CNotifyParmeter parameter);
    // An assertion of the thread's program, queued as a prompt event for the script; answers 3:
    // the answer comes later and the thread waits for it.
    NOTIFICATION_STATUS Notify(const STPID& thread, const TargetAddress& address,
                               const std::string& message, const std::string& file,
                               std::int32_t line);
    // A read of the program's standard input that nobody answers at once, queued as an event.
    void ReadStandardInput(const STPID& thread, std::int32_t count);
    // From now on, reads of standard input without an immediate reader are queued here.
    void EnableDelayedStdInput();
    // Takes the thread's queued events in arrival order; the thread's queue is empty afterwards.
    // This is how other operations (the thread status report) collect them.
    std::vector<TargetEvent> TakeThreadEvents(const STPID& thread);
    // The work notifications left: removed targets reported and removed, announced threads
    // created, reset targets refreshed. The logger hears the announced threads' creation.
    void ProcessPendingTargets(zel::logger* logger);
    void ScanPendingTargets(zel::logger* logger);
    // A probe is pending from a reset of one of its targets until it is acknowledged.
    bool IsResetPending(const VrellSerialNum& probe) const;
    // Clears the pending reset, then forgets the memory caches of the probe's targets; a probe
    // the registry does not know raises TargetInvalid after the pending reset was cleared.
    void AcknowledgeReset(const VrellSerialNum& probe);
    // The thread an operating system announced last, around a program load.
    void ClearLoadedTarget();
    // The announced thread when it runs on the identifier's core, else the identifier; the
    // record is empty afterwards.
    STPID TakeLoadedTarget(const STPID& identifier);

private:
    std::vector<STPID> TargetsOfProbe(const VrellSerialNum& probe) const;
    std::vector<STPID> AllTargets() const;
    bool IsCoherenceManager(const STPID& target) const;
    void ConnectFoundTarget(const STPID& thread, const VrellSerialNum& probe);
    const Files* FilesOf(const VrellSerialNum& probe) const;
    void RecordFailure(const VrellSerialNum& probe, const std::string& message);

    CVORN* registry_;
    ThreadCallbacks* threadCallbacks_ = nullptr;
    std::map<VrellSerialNum, ScanFailure> unconnected_;
    std::map<VrellSerialNum, Files> diagnosticFiles_;
    VrellSerialNum lastScanned_;

    // ---- Notifications, reset tracking and deferred prompts: private ----
    class NotificationHooks;
    void ReportRemovedTargets();
    void RefreshResetTargets();
    void QueueEvent(const STPID& thread, TargetEvent event);
    void AppendScanLog(const STPID& core, const std::string& log);
    // What Disconnect drops of the notifications' work.
    void ForgetPendingWork();
    static std::shared_ptr<NotificationHooks> InstallNotificationHooks(CTargetList& list);

    STPID loadedTarget_;
    std::map<STPID, std::vector<PendingThread>> pendingThreads_;
    std::vector<STPID> removedTargets_;
    std::vector<STPID> resetTargets_;
    std::map<STPID, std::vector<TargetEvent>> threadEvents_;
    std::set<VrellSerialNum> pendingResets_;
    // Made last and dropped first: notifications reach the list only while it is whole.
    std::shared_ptr<NotificationHooks> hooks_ = InstallNotificationHooks(*this);
};

// The name of the scan log among a probe's diagnostic files.
extern const char* const scan_target_log;

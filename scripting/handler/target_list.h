#pragma once

// The probes a script has added and what the library learned scanning them: the targets in a
// fixed order (probes as the registry lists them, then cores, then hardware threads), the scan
// log and other diagnostic texts per probe, and the probes whose scan failed with the failure.

#include "debug/targets/stpid.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/probe_identifier.h"

#include <map>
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
    std::vector<STPID> GetChildThreads(const STPID& thread) const;
    // The probe's cores; TargetInvalid "Not connected to probe " for a probe not connected.
    std::vector<STPIDCore> GetBoardSupport(const VrellSerialNum& probe) const;
    // The hardware threads of the target's probe.
    std::vector<STPID> TargetsOnSameProbe(const STPID& target) const;
    // The first coherence manager among the targets; empty when there is none.
    STPID FindTraceOwner(const std::vector<STPID>& targets) const;

    std::map<VrellSerialNum, ScanFailure> GetUnconnectedTargets() const;
    // The invalid probe identifier stands for the probe scanned last.
    std::vector<std::string> GetDiagnosticFileList(const VrellSerialNum& probe) const;
    std::string GetDiagnosticFile(const VrellSerialNum& probe, const std::string& name) const;

    void SetThreadCallbacks(ThreadCallbacks* callbacks);

private:
    // The probe's hardware threads core by core, each followed by its child threads when asked.
    std::vector<STPID> TargetsOfProbe(const VrellSerialNum& probe, bool withChildren = false) const;
    std::vector<STPID> AllTargets() const;
    bool IsCoherenceManager(const STPID& target) const;
    std::vector<STPID> ConnectCoreTargets(const STPIDCore& core, const VrellSerialNum& probe);
    void ConnectFoundTarget(const STPID& thread, const VrellSerialNum& probe);
    void RemoveAllProbes();
    const Files* FilesOf(const VrellSerialNum& probe) const;
    void RecordFailure(const VrellSerialNum& probe, const std::string& message);

    CVORN* registry_;
    ThreadCallbacks* threadCallbacks_ = nullptr;
    std::map<VrellSerialNum, ScanFailure> unconnected_;
    std::map<VrellSerialNum, Files> diagnosticFiles_;
    VrellSerialNum lastScanned_;
};

// The name of the scan log among a probe's diagnostic files.
extern const char* const scan_target_log;

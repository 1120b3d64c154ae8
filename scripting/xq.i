// XQ: the script object over the process's one handler. A script object owns its wrapper, never
// the handler: deleting it disconnects every target and leaves the handler to the next CreateXQ.

%{
#include "scripting/handler/create_xq.h"
#include "scripting/handler/handler.h"
%}

%nodefaultctor Scripting::Handler;
%rename(XQ) Scripting::Handler;
%newobject CreateXQ;

namespace Scripting {

class Handler {
public:
    std::string GetVersion();
    std::string GetName();

    // ---- Program file loading; binary, Intel HEX and S-record files ----

    // ---- Channels, DCL command lists and DTM data requests ----

    // ---- Probe configuration, settings, setting items, board support files and teams ----
    void ConfigureTarget(const std::string& target, bool unused, bool haltAfterReset,
                         int debugSupport);
    void ConfigureTarget(const std::string& target, bool unused, bool haltAfterReset,
                         int debugSupport, const Scripting::Any& jtagFreq);
    double SetJTAGClock(double kHz);
    double GetJTAGClock();
    Scripting::Any GetXQSettingList();
    Scripting::Any GetProbeConfig();
    std::string GetFirmwareVersion();
    std::string GetFirmwareVersion(const std::string& probe);
    int GetFirmwareFlashCode();
    int GetFirmwareFlashCode(const std::string& probe);
    Scripting::Any ProbeCapabilities();
    Scripting::Any GetCommsOptions(const std::string& kind);
    Scripting::Any GetCommsOptions(const std::string& kind, bool full);
    Scripting::Any GetStartupOptions();
    Scripting::Any GetDebuggerSettings();
    void SetDebuggerSetting(const std::string& name, int value);
    Scripting::Any ReadXQSetting(const std::string& name);
    void WriteXQSetting(const std::string& name, const Scripting::Any& value);
    void WriteXQSetting(const std::string& name, const Scripting::Any& value, int elementType);
    Scripting::Any ReadSetting(const std::string& file, const std::string& section,
                               const std::string& key, const Scripting::Any& defaultValue);
    Scripting::Any GetZIZSettings(const std::string& probe);
    void SetZIZSettings(const std::string& probe, bool useUser, const Scripting::Any& files);
    Scripting::Any GetBoardFileInfo(const std::string& probe);
    std::string GetZIZFilename();
    bool HaveZIZFilesChanged(const std::string& probe);
    void ResetZIZFilesChanged(const std::string& probe);
    void ReloadZIZFiles(const std::string& probe, const Scripting::Any& progress);
    std::string CreateTeam(const Scripting::Any& members);
    std::string CreateTeam(const Scripting::Any& members, bool shared);
    Scripting::Any ListTeams();
    void DeleteTeam(const std::string& team);

    // ---- OS awareness, overlays, caches, TLB and performance counters ----

    void Disconnect();

    Scripting::Any AddTarget(const Scripting::Any& probe);
    Scripting::Any AddTarget(const Scripting::Any& probe, const Scripting::Any& options);
    Scripting::Any AddTarget(const Scripting::Any& probe, const Scripting::Any& options,
                             const Scripting::Any& logger);
    Scripting::Any AddTargetOn(const Scripting::Any& probe, const std::string& location);
    Scripting::Any UseTarget(const Scripting::Any& probe);
    Scripting::Any UseTarget(const Scripting::Any& probe, const Scripting::Any& options);
    Scripting::Any UseTarget(const Scripting::Any& probe, const Scripting::Any& options,
                             const Scripting::Any& logger);
    Scripting::Any UseTargetOn(const Scripting::Any& probe, const std::string& location);
    void RemoveTarget(const std::string& probe);
    void UpdateTargets();
    void DoNotScanTargets();
    Scripting::Any GetAllTargets();
    std::string GetFirstTarget();
    std::string GetNextTarget(const std::string& target);
    void SelectTarget(const std::string& target);
    std::string GetCurrentTarget();
    Scripting::Any GetUnconnectedTargets();
    std::string GetScanTargetLog();
    std::string GetScanTargetLog(const std::string& probe);
    void SetScanTargetLogger();
    void SetScanTargetLogger(const Scripting::Any& logger);
    std::string GetFirstThread();
    std::string GetNextThread(const std::string& thread);
    Scripting::Any GetAllThreads();
    bool IsChildThread(const std::string& thread);
    Scripting::Any GetConnectedProbes();
    bool IsProbeConnected(const std::string& probe);
    std::string NormaliseProbeIdentifier(const std::string& probe);
    Scripting::Any GetDiagnosticFileList();
    std::string GetDiagnosticFile(const std::string& name);
    Scripting::Any GetDiagnosticFileListFromCommsCookie(const Scripting::Any& probe);
    std::string GetDiagnosticFileFromCommsCookie(const Scripting::Any& probe,
                                                 const std::string& name);
    std::string GetCommsDiagnosticLog();
    std::string GetCommsErrorLog();

    // ---- Probe discovery and maintenance; target information ----

    // ---- Threads and cores ----

    // ---- Standard I/O, loggers and callback registration ----

    // ---- Expressions ----

    // ---- Memory access, fills, checks, copies, attributes and maps ----

    // ---- Run control, stepping, resets and thread status ----
};

void SetThreadName(const std::string& name);

} // namespace Scripting

%extend Scripting::Handler {
    ~Handler() {
        $self->Disconnect();
    }
}

Scripting::Handler* CreateXQ();
Scripting::Handler* CreateXQ(int ignored);

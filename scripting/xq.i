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
    Scripting::Any DiscoverProbes();
    Scripting::Any DiscoverProbes(const std::string& kind);
    Scripting::Any DiscoverProbes(const std::string& kind, const Scripting::Any& options);
    Scripting::Any GetConfiguredSimulators();
    void ForceDisconnectOwner(const Scripting::Any& probe);
    void ForceDisconnectOwner(const Scripting::Any& probe, const Scripting::Any& options);
    void ForceDisconnectOwner(const Scripting::Any& probe, const Scripting::Any& options,
                              const Scripting::Any& progress);
    void XQResetUnconnectedTarget(const Scripting::Any& probe);
    void XQResetUnconnectedTarget(const Scripting::Any& probe, const Scripting::Any& options);
    void XQResetUnconnectedTarget(const Scripting::Any& probe, const Scripting::Any& options,
                                  const Scripting::Any& progress);
    Scripting::Any GetTargetInfo();
    Scripting::Any GetTargetInfo(const Scripting::Any& targets);
    Scripting::Any CpuInfo();
    Scripting::Any GetOSInfo();
    bool UsesLinuxDebugStub();

    // ---- Threads and cores ----
    Scripting::Any GetLoadedThreads();
    Scripting::Any GetChildThreads();
    void ConnectThread();
    void LockThread();
    void DisconnectThread();
    void UnlockThread();
    void Reconnect();
    void BindTC(unsigned int tc, const Scripting::Any& address);
    Scripting::Any GetTCs();
    void EnableCore(bool enable);
    bool IsCoreEnabled();

    // ---- Standard I/O, loggers and callback registration ----
    void SetStandardOutput();
    void SetStandardOutput(const Scripting::Any& callback);
    void SetStandardError();
    void SetStandardError(const Scripting::Any& callback);
    void SetThreadExitHandler();
    void SetThreadExitHandler(const Scripting::Any& callback);
    void SetSharedLibLogger(const Scripting::Any& callback);
    void SetLogF();
    void SetLogF(const Scripting::Any& callback);
    void SetStandardInput();
    void SetStandardInput(const Scripting::Any& reader);
    void SetStdinput(const std::string& text, int answer);
    void SetLogger(const Scripting::Any& logger);
    void RefreshLoggerLevels();

    // ---- Expressions ----
    std::string EvaluateExpression(const Scripting::Any& expression);
    std::string EvaluateExpressionInternal(const Scripting::Any& expression, int base);
    Scripting::Any EvaluateSymbol(const Scripting::Any& expression);
    std::string FormatExpression(const std::string& breakpoint, const std::string& expression,
                                 const std::string& location);
    bool SetExpressionFunctionCallTimeout(int seconds);

    // ---- Memory access, fills, checks, copies, attributes and maps ----

    // ---- Run control, stepping, resets and thread status ----
    bool Run();
    bool Run(const Scripting::Any& threads);
    bool Stop();
    bool Stop(const Scripting::Any& threads);
    bool RunTarget(const std::string& target);
    bool StopTarget(const std::string& target);
    int RunAllTargets();
    int StopAllTargets();
    bool RunAllThreads();
    bool RunAllThreads(bool loadedOnly);
    bool StopAllThreads();
    bool StopAllThreads(bool loadedOnly);
    bool Step();
    bool StepInto();
    bool StepForce();
    bool StepOver();
    bool StepIn();
    bool StepOut();
    bool StepRun();
    bool Unstep();
    bool StepSrc();
    bool StepIntoSrc();
    bool StepForceSrc();
    bool StepOverSrc();
    bool StepInSrc();
    bool StepOutSrc();
    bool StepRunSrc();
    bool UnstepSrc();
    bool StepUntil(const std::string& location);
    bool StepUntilSrc(const std::string& location);
    bool StepReturn();
    void RunToAddress(const Scripting::Any& address);
    void RunToAddress(const Scripting::Any& address, const std::string& condition);
    bool IsRunning();
    bool IsTargetRunning(const std::string& target);
    Scripting::Any GetSteppingMethods();
    void SetUserSteppingMethod(bool method);
    void HardReset();
    void SoftReset();
    void AcknowledgeReset(const std::string& probe);
    void AcknowledgeReset(const std::string& probe, bool flag);
    bool GetHaltAfterReset();
    bool CanSetHaltAfterReset();
    void SetHaltAfterReset(bool halt);
    Scripting::Any GetThreadStatus();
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

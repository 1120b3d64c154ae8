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
    void LoadProgramFile(const std::string& path);
    void LoadProgramFile(const std::string& path, bool progress);
    void LoadProgramFile(const std::string& path, bool progress, const std::string& commandLine);
    void LoadProgramFileEx(const std::string& path, bool second, int options);
    void LoadProgramFileEx(const std::string& path, bool second, int options,
                           const Scripting::Any& progress);
    void LoadProgramFileEx(const std::string& path, bool second, int options,
                           const Scripting::Any& progress, const std::string& commandLine);
    void LoadProgramFileEx(const std::string& path, bool second, int options,
                           const Scripting::Any& progress, const std::string& commandLine,
                           const Scripting::Any& startAddress);
    void LoadProgramFileSymbolsAtAddress(const std::string& path, const Scripting::Any& address);
    void LoadProgramFileSymbolsAtAddress(const std::string& path, const Scripting::Any& address,
                                         const Scripting::Any& progress);
    void UnloadProgramFileSymbols(const std::string& path);
    void UnloadProgramFileInfo();
    Scripting::Any ProgramFileInfo(const std::string& path);
    Scripting::Any GetProgramFile();
    std::string GetProgramFileName();
    bool IsSameProgramFile(const std::string& path);
    void LoadBinaryFileEx(const std::string& path, const Scripting::Any& address,
                          const Scripting::Any& offset);
    void LoadBinaryFileEx(const std::string& path, const Scripting::Any& address,
                          const Scripting::Any& offset, const Scripting::Any& length);
    void LoadBinaryFileEx(const std::string& path, const Scripting::Any& address,
                          const Scripting::Any& offset, const Scripting::Any& length,
                          const Scripting::Any& progress);
    void LoadBinaryFileEx(const std::string& path, const Scripting::Any& address,
                          const Scripting::Any& offset, const Scripting::Any& length,
                          const Scripting::Any& progress, const Scripting::Any& memoryType);
    void LoadBinaryFile(const std::string& path, const Scripting::Any& address);
    void LoadBinaryFile(const std::string& path, const Scripting::Any& address, bool progress);
    void LoadBinaryFile(const std::string& path, const Scripting::Any& address, bool progress,
                        const Scripting::Any& memoryType);
    void SaveBinaryFile(const std::string& path, const Scripting::Any& address,
                        const Scripting::Any& length);
    void SaveBinaryFile(const std::string& path, const Scripting::Any& address,
                        const Scripting::Any& length, const Scripting::Any& progress);
    void SaveBinaryFile(const std::string& path, const Scripting::Any& address,
                        const Scripting::Any& length, const Scripting::Any& progress,
                        const Scripting::Any& memoryType);
    void LoadHex(const std::string& path);
    void LoadSREC(const std::string& path);
    // Assertions of target programs.
    void ForceAssertionFailure(const Scripting::Any& handler);
    void HandleAssert(int action);
    void ResetAsserts();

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

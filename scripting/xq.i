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
    void EnableOSDebug(const std::string& target);
    void EnableOSDebug(const std::string& target, bool enable);
    Scripting::Any SetOSFeature(const std::string& target, const Scripting::Any& osTypes,
                                int feature, int newValue);
    int GetOverlayAreaCount();
    int GetOverlayCount(int area);
    int GetActiveOverlay(int area);
    int GetCurrentOverlay(int area);
    void SetCurrentOverlay(int area, int overlay);
    std::string GetOverlayAreaString(int area);
    std::string GetOverlayString(int area, int overlay);
    Scripting::Any GetOverlayInfoFromAddress(const Scripting::Any& address);
    int SetOverlayHandlingMode(const std::string& target, int mode);
    int GetOverlayHandlingMode(const std::string& target);
    Scripting::Any GetCacheInfo();
    Scripting::Any ReadCache(const Scripting::Any& cache, const Scripting::Any& offset,
                             const Scripting::Any& lines, const Scripting::Any& ways,
                             const Scripting::Any& tagsOnly, const Scripting::Any& secondFlag);
    void CacheOperation(const Scripting::Any& address, const Scripting::Any& lineSize,
                        const Scripting::Any& operation);
    void CacheOperation(const Scripting::Any& address, const Scripting::Any& lineSize,
                        const Scripting::Any& operation, const Scripting::Any& count);
    void CacheOperation(const Scripting::Any& address, const Scripting::Any& lineSize,
                        const Scripting::Any& operation, const Scripting::Any& count,
                        const Scripting::Any& flags);
    Scripting::Any ReadTLB(unsigned int index);
    Scripting::Any ReadTLB(unsigned int index, bool guest);
    Scripting::Any ReadTLBRange(unsigned int first, unsigned int count, bool guest);
    void WriteTLB(unsigned int index, const Scripting::Any& entryLo0,
                  const Scripting::Any& entryLo1, const Scripting::Any& entryHi,
                  const Scripting::Any& pageMask);
    void WriteTLB(unsigned int index, const Scripting::Any& entryLo0,
                  const Scripting::Any& entryLo1, const Scripting::Any& entryHi,
                  const Scripting::Any& pageMask, const Scripting::Any& guestCtl1);
    void WriteTLB(unsigned int index, const Scripting::Any& entryLo0,
                  const Scripting::Any& entryLo1, const Scripting::Any& entryHi,
                  const Scripting::Any& pageMask, const Scripting::Any& guestCtl1, bool guest);
    Scripting::Any ReadPerformanceCounterRegs();
    void WritePerformanceCounterRegs(const Scripting::Any& entries);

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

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
    void ChannelValidate(int channel);
    void ChannelReserve(int channel);
    void ChannelRelease(int channel);
    unsigned int ChannelDataReady(int channel);
    int ChannelRead(int channel);
    std::string ChannelReadString(int channel);
    Scripting::Any ChannelReadBlock(int channel, const Scripting::Any& count);
    Scripting::Any ChannelReadBlock(int channel, const Scripting::Any& count, int kind);
    Scripting::Any ChannelReadBlock(int channel, const Scripting::Any& count, int kind,
                                    int timeout);
    Scripting::Any ChannelReadBlock(int channel, const Scripting::Any& count, int kind,
                                    int timeout, int byteOrder);
    void ChannelWrite(int channel, unsigned char value);
    void ChannelWriteString(int channel, const std::string& text);
    int ChannelWriteBlock(const Scripting::Any& data, int channel);
    int ChannelWriteBlock(const Scripting::Any& data, int channel, int kind);
    int ChannelWriteBlock(const Scripting::Any& data, int channel, int kind, int byteOrder);
    void ChannelFlush(int channel);
    void ChannelSetCallback(int channel, const Scripting::Any& callback);

    Scripting::Any DCLAssembleCommandList(const std::string& source);
    Scripting::Any DCLSetupCommandList(const std::string& words);
    Scripting::Any DCLSetupTimedEvent(const Scripting::Any& period, const Scripting::Any& repeat);
    void DCLAttachCommandList(const Scripting::Any& commandList, const Scripting::Any& event);
    void DCLDetachCommandList(const Scripting::Any& commandList, const Scripting::Any& event);
    void DCLRemoveCommandList(const Scripting::Any& commandList);
    void DCLRemoveEvent(const Scripting::Any& event);
    void DCLFlushAll();

    Scripting::Any DTMRequestSetup(const std::string& target, const Scripting::Any& id,
                                   const Scripting::Any& first, const Scripting::Any& second,
                                   int flag, const Scripting::Any& byteValue,
                                   const Scripting::Any& options);
    Scripting::Any DTMAddDataRequest(const std::string& target, const Scripting::Any& id,
                                     const Scripting::Any& option, const Scripting::Any& kind,
                                     const Scripting::Any& addressForm,
                                     const Scripting::Any& address, const Scripting::Any& count);
    Scripting::Any DTMDeleteRequest(const std::string& target, const Scripting::Any& id);
    Scripting::Any DTMDeleteAllRequests(const std::string& target);
    Scripting::Any DTMStartAllRequests(const std::string& target);
    Scripting::Any DTMStopAllRequests(const std::string& target);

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

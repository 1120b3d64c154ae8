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
    Scripting::Any ReadByte(const Scripting::Any& address);
    Scripting::Any ReadByte(const Scripting::Any& address, const Scripting::Any& memoryType);
    Scripting::Any ReadWord(const Scripting::Any& address);
    Scripting::Any ReadWord(const Scripting::Any& address, const Scripting::Any& memoryType);
    Scripting::Any ReadLong(const Scripting::Any& address);
    Scripting::Any ReadLong(const Scripting::Any& address, const Scripting::Any& memoryType);
    Scripting::Any ReadQuad(const Scripting::Any& address);
    Scripting::Any ReadQuad(const Scripting::Any& address, const Scripting::Any& memoryType);
    Scripting::Any ReadFloat(const Scripting::Any& address);
    Scripting::Any ReadFloat(const Scripting::Any& address, const Scripting::Any& memoryType);
    Scripting::Any ReadDouble(const Scripting::Any& address);
    Scripting::Any ReadDouble(const Scripting::Any& address, const Scripting::Any& memoryType);
    void WriteByte(const Scripting::Any& address, const Scripting::Any& value);
    void WriteByte(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& memoryType);
    void WriteWord(const Scripting::Any& address, const Scripting::Any& value);
    void WriteWord(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& memoryType);
    void WriteLong(const Scripting::Any& address, const Scripting::Any& value);
    void WriteLong(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& memoryType);
    void WriteQuad(const Scripting::Any& address, const Scripting::Any& value);
    void WriteQuad(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& memoryType);
    void WriteFloat(const Scripting::Any& address, const Scripting::Any& value);
    void WriteFloat(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& memoryType);
    void WriteDouble(const Scripting::Any& address, const Scripting::Any& value);
    void WriteDouble(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& memoryType);
    std::string ReadString(const Scripting::Any& address, const Scripting::Any& length);
    std::string ReadString(const Scripting::Any& address, const Scripting::Any& length, const Scripting::Any& memoryType);
    bool WriteString(const Scripting::Any& address, const std::string& text);
    bool WriteString(const Scripting::Any& address, const std::string& text, const Scripting::Any& memoryType);
    std::string ReadWString(const Scripting::Any& address, const Scripting::Any& length);
    std::string ReadWString(const Scripting::Any& address, const Scripting::Any& length, const Scripting::Any& memoryType);
    void WriteWString(const Scripting::Any& address, const std::string& text);
    void WriteWString(const Scripting::Any& address, const std::string& text,
                                   const Scripting::Any& memoryType);
    Scripting::Any ReadMemoryBlock(const Scripting::Any& address, const Scripting::Any& count);
    Scripting::Any ReadMemoryBlock(const Scripting::Any& address, const Scripting::Any& count, int elementType);
    Scripting::Any ReadMemoryBlock(const Scripting::Any& address, const Scripting::Any& count, int elementType,
                        const Scripting::Any& memoryType);
    Scripting::Any ReadMemoryBlock(const Scripting::Any& address, const Scripting::Any& count, int elementType,
                        const Scripting::Any& memoryType, const Scripting::Any& addressSpace);
    Scripting::Any WriteMemory(const Scripting::Any& address, const Scripting::Any& count, int elementType, const Scripting::Any& data);
    Scripting::Any WriteMemory(const Scripting::Any& address, const Scripting::Any& count, int elementType, const Scripting::Any& data,
                    const Scripting::Any& memoryType);
    Scripting::Any WriteMemory(const Scripting::Any& address, const Scripting::Any& count, int elementType, const Scripting::Any& data,
                    const Scripting::Any& memoryType, const Scripting::Any& addressSpace);
    Scripting::Any WriteMemoryBlock(const Scripting::Any& address, const Scripting::Any& count, int elementType, const Scripting::Any& data);
    Scripting::Any WriteMemoryBlock(const Scripting::Any& address, const Scripting::Any& count, int elementType, const Scripting::Any& data,
                         const Scripting::Any& memoryType);
    Scripting::Any WriteMemoryBlock(const Scripting::Any& address, const Scripting::Any& count, int elementType, const Scripting::Any& data,
                         const Scripting::Any& memoryType, const Scripting::Any& addressSpace);
    void ReadModWrite(const Scripting::Any& address, const Scripting::Any& value);
    void ReadModWrite(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& mask);
    void ReadModWrite(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& mask,
                      const std::string& operation);
    void ReadModWrite(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& mask,
                      const std::string& operation, int elementCount);
    void ReadModWrite(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& mask,
                      const std::string& operation, int elementCount, const Scripting::Any& memoryType);
    void ReadModWriteAtomic(const Scripting::Any& address, const Scripting::Any& value);
    void ReadModWriteAtomic(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& mask);
    void ReadModWriteAtomic(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& mask,
                            const std::string& operation);
    void ReadModWriteAtomic(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& mask,
                            const std::string& operation, int elementCount);
    void ReadModWriteAtomic(const Scripting::Any& address, const Scripting::Any& value, const Scripting::Any& mask,
                            const std::string& operation, int elementCount,
                            const Scripting::Any& memoryType);
    bool InitMemory(const Scripting::Any& address, const Scripting::Any& a, const Scripting::Any& b, const Scripting::Any& value,
                    const Scripting::Any& increment);
    bool InitMemory(const Scripting::Any& address, const Scripting::Any& a, const Scripting::Any& b, const Scripting::Any& value,
                    const Scripting::Any& increment, const Scripting::Any& memoryType);
    bool MemoryFill(const Scripting::Any& address, const Scripting::Any& a, const Scripting::Any& b, const Scripting::Any& value);
    bool MemoryFill(const Scripting::Any& address, const Scripting::Any& a, const Scripting::Any& b, const Scripting::Any& value,
                    const Scripting::Any& memoryType);
    bool CheckMemory(const Scripting::Any& address, const Scripting::Any& a, const Scripting::Any& b, const Scripting::Any& value,
                     const Scripting::Any& increment);
    bool CheckMemory(const Scripting::Any& address, const Scripting::Any& a, const Scripting::Any& b, const Scripting::Any& value,
                     const Scripting::Any& increment, const Scripting::Any& memoryType);
    bool CopyData(const std::string& sourceTarget, const Scripting::Any& sourceAddress, int elementSize,
                  int elementCount, const std::string& destinationTarget,
                  const Scripting::Any& destinationAddress);
    Scripting::Any ReadMemoryWithAttributes(const Scripting::Any& address, const Scripting::Any& count, int elementType,
                                 const Scripting::Any& memoryType);
    Scripting::Any ReadMemoryAttributes(const Scripting::Any& address, const Scripting::Any& count, const Scripting::Any& memoryType);
    Scripting::Any GetMemoryDetails();
    Scripting::Any GetMemoryDetails(bool flag);
    Scripting::Any GetValidRanges(int memoryMap);
    void SetMemoryAccessibility(int memoryMap, const Scripting::Any& start, const Scripting::Any& end);
    void SetMemoryAccessibility(int memoryMap, const Scripting::Any& start, const Scripting::Any& end,
                                const std::string& access);
    void EnableAllMemory();
    void EnableAllMemory(const std::string& probe);
    void ResetInternalMemoryCaches();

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

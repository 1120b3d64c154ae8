// XQtiny: the direct probe API. Only the script-facing methods are listed; every call passes the
// calling-thread check and runs without the interpreter lock (see script_values.i).

%{
#include "scripting/xqtiny/xqtiny.h"
%}

%newobject Scripting::CreateXQtiny;


namespace Scripting {

class XQtiny {
public:
    XQtiny(const std::string& identifier);
    XQtiny(const std::string& identifier, const Scripting::Any& options);
    XQtiny(const std::string& identifier, const Scripting::Any& options,
           const Scripting::Any& logger);
    XQtiny(const XQtiny& other);
    ~XQtiny();

    void UseTarget(const std::string& identifier);
    void UseTarget(const std::string& identifier, const Scripting::Any& options);
    void UseTargetOn(const std::string& identifier, const std::string& location);
    void Disconnect();
    std::string GetXQMode();
    void SetLogger(const Scripting::Any& logger);
    void RefreshLoggerLevels();
    std::string GetName();
    std::string GetVersion();
    std::string LookUpIPAddress(const std::string& name);

    int GetSoC();
    void SetSoC(int soc);
    int GetCore();
    void SetCore(int core);
    int GetTarget();
    void SetTarget(int target);
    int GetFlatCore();
    void SetThread(int thread);
    int GetThread();
    void SetActiveASID(int asid);
    int GetActiveASID();
    std::string NormaliseProbeIdentifier(const std::string& identifier);
    int GetSoCCount();
    int GetCoreCount();
    int GetTargetCount();
    unsigned int GetJTAGId();
    bool GetChannelDataEndian();

    int GetTargetFamily();
    bool GetEndian();
    int GetThreadCount();
    Scripting::Any CpuInfo();
    Scripting::Any CpuInfo(bool refresh);

    std::string GetABI();
    Scripting::Any GetABIs();
    void SetABI(const Scripting::Any& abi);
    Scripting::Any RegistersInfo();
    Scripting::Any RegistersInfo(const Scripting::Any& abi);

    std::string FormatBreakpoint(const Scripting::Any& handle);
    Scripting::Any GetAllBreakpointIDs();

    std::string GetCurrentISA();
    std::string GetCurrentISA(const Scripting::Any& address);
    Scripting::Any Disassemble(const Scripting::Any& address);
    Scripting::Any Disassemble(const Scripting::Any& address, const Scripting::Any& count);
    Scripting::Any Disassemble(const Scripting::Any& address, const Scripting::Any& count,
                               const std::string& isa);
    Scripting::Any Disassemble(const Scripting::Any& address, const Scripting::Any& count,
                               const std::string& isa, const std::string& abi);
    Scripting::Any Disassemble(const Scripting::Any& address, const Scripting::Any& count,
                               const std::string& isa, const std::string& abi,
                               const Scripting::Any& memory);
    Scripting::Any Disassemble(const Scripting::Any& address, const Scripting::Any& count,
                               const std::string& isa, const std::string& abi,
                               const Scripting::Any& memory, const std::string& options);


    // Memory and memory files.
    Scripting::Any ReadMemory(const Scripting::Any& address);
    Scripting::Any ReadMemory(const Scripting::Any& address, int elementSize);
    Scripting::Any ReadMemory(const Scripting::Any& address, int elementSize,
                              const Scripting::Any& memoryType);
    void WriteMemory(const Scripting::Any& address, const Scripting::Any& value);
    void WriteMemory(const Scripting::Any& address, const Scripting::Any& value, int elementSize);
    void WriteMemory(const Scripting::Any& address, const Scripting::Any& value, int elementSize,
                     const Scripting::Any& memoryType);
    bool CheckMemory(const Scripting::Any& address, const Scripting::Any& value);
    bool CheckMemory(const Scripting::Any& address, const Scripting::Any& value, int elementSize);
    bool CheckMemory(const Scripting::Any& address, const Scripting::Any& value, int elementSize,
                     const Scripting::Any& memoryType);
    bool PollMemory(const Scripting::Any& address, const Scripting::Any& mask);
    bool PollMemory(const Scripting::Any& address, const Scripting::Any& mask, int elementSize);
    bool PollMemory(const Scripting::Any& address, const Scripting::Any& mask, int elementSize,
                    const Scripting::Any& memoryType);
    Scripting::Any ReadMemoryBlock(const Scripting::Any& address, unsigned int count);
    Scripting::Any ReadMemoryBlock(const Scripting::Any& address, unsigned int count,
                                   unsigned int elementSize);
    Scripting::Any ReadMemoryBlock(const Scripting::Any& address, unsigned int count,
                                   unsigned int elementSize, const Scripting::Any& memoryType);
    Scripting::Any ReadMemoryBlock(const Scripting::Any& address, unsigned int count,
                                   unsigned int elementSize, const Scripting::Any& memoryType,
                                   const Scripting::Any& asid);
    unsigned int WriteMemoryBlock(const Scripting::Any& address, unsigned int elementCount,
                                  unsigned int elementSize, const Scripting::Any& data);
    unsigned int WriteMemoryBlock(const Scripting::Any& address, unsigned int elementCount,
                                  unsigned int elementSize, const Scripting::Any& data,
                                  const Scripting::Any& memoryType);
    unsigned int WriteMemoryBlock(const Scripting::Any& address, unsigned int elementCount,
                                  unsigned int elementSize, const Scripting::Any& data,
                                  const Scripting::Any& memoryType, const Scripting::Any& asid);
    bool FillMemory(const Scripting::Any& address, unsigned int count, const Scripting::Any& value);
    bool FillMemory(const Scripting::Any& address, unsigned int count, const Scripting::Any& value,
                    int elementSize);
    bool FillMemory(const Scripting::Any& address, unsigned int count, const Scripting::Any& value,
                    int elementSize, const Scripting::Any& memoryType);
    void TestMemory(const Scripting::Any& address, unsigned int length, bool random);
    void TestMemory(const Scripting::Any& address, unsigned int length, bool random,
                    int elementSize);
    void TestMemory(const Scripting::Any& address, unsigned int length, bool random,
                    int elementSize, const Scripting::Any& memoryType);
    Scripting::Any ReadModWrite(const Scripting::Any& address, unsigned int value);
    Scripting::Any ReadModWrite(const Scripting::Any& address, unsigned int value,
                                unsigned int mask);
    Scripting::Any ReadModWrite(const Scripting::Any& address, unsigned int value,
                                unsigned int mask, const std::string& operation);
    Scripting::Any ReadModWrite(const Scripting::Any& address, unsigned int value,
                                unsigned int mask, const std::string& operation, int elementCount);
    Scripting::Any ReadModWrite(const Scripting::Any& address, unsigned int value,
                                unsigned int mask, const std::string& operation, int elementCount,
                                const Scripting::Any& memoryType);
    Scripting::Any ReadModWriteAtomic(const Scripting::Any& address, unsigned int value);
    Scripting::Any ReadModWriteAtomic(const Scripting::Any& address, unsigned int value,
                                      unsigned int mask);
    Scripting::Any ReadModWriteAtomic(const Scripting::Any& address, unsigned int value,
                                      unsigned int mask, const std::string& operation);
    Scripting::Any ReadModWriteAtomic(const Scripting::Any& address, unsigned int value,
                                      unsigned int mask, const std::string& operation,
                                      int elementCount);
    Scripting::Any ReadModWriteAtomic(const Scripting::Any& address, unsigned int value,
                                      unsigned int mask, const std::string& operation,
                                      int elementCount, const Scripting::Any& memoryType);
    bool SaveBinaryFile(const std::string& fileName, const Scripting::Any& address,
                        unsigned int length);
    bool SaveBinaryFile(const std::string& fileName, const Scripting::Any& address,
                        unsigned int length, int elementSize);
    bool SaveBinaryFile(const std::string& fileName, const Scripting::Any& address,
                        unsigned int length, int elementSize, const Scripting::Any& memoryType);
    bool LoadBinaryFile(const std::string& fileName, const Scripting::Any& address);
    bool LoadBinaryFile(const std::string& fileName, const Scripting::Any& address,
                        unsigned int length);
    bool LoadBinaryFile(const std::string& fileName, const Scripting::Any& address,
                        unsigned int length, int elementSize);
    bool LoadBinaryFile(const std::string& fileName, const Scripting::Any& address,
                        unsigned int length, int elementSize, const Scripting::Any& memoryType);
    bool CheckFile(const std::string& fileName, const Scripting::Any& address);
    bool CheckFile(const std::string& fileName, const Scripting::Any& address, unsigned int length);
    bool CheckFile(const std::string& fileName, const Scripting::Any& address, unsigned int length,
                   int elementSize);
    bool CheckFile(const std::string& fileName, const Scripting::Any& address, unsigned int length,
                   int elementSize, const Scripting::Any& memoryType);

    // Registers, run control, target lists and teams.
    Scripting::Any ReadRegisters(const Scripting::Any& registers);
    Scripting::Any ReadRegisters(const Scripting::Any& registers, bool raw);
    Scripting::Any ReadRegister(const Scripting::Any& reg);
    void WriteRegisters(const Scripting::Any& registers, const Scripting::Any& values);
    void WriteRegisters(const Scripting::Any& registers, const Scripting::Any& values, bool raw);
    void WriteRegister(const Scripting::Any& reg, const Scripting::Any& value);
    Scripting::Any ReadModWriteRegister(const Scripting::Any& reg, const Scripting::Any& value);
    Scripting::Any ReadModWriteRegister(const Scripting::Any& reg, const Scripting::Any& value,
                                        const Scripting::Any& mask);
    Scripting::Any ReadModWriteRegister(const Scripting::Any& reg, const Scripting::Any& value,
                                        const Scripting::Any& mask, const std::string& operation);
    Scripting::Any ReadModWriteRegisters(const Scripting::Any& registers,
                                         const Scripting::Any& value);
    Scripting::Any ReadModWriteRegisters(const Scripting::Any& registers,
                                         const Scripting::Any& value, const Scripting::Any& mask);
    Scripting::Any ReadModWriteRegisters(const Scripting::Any& registers,
                                         const Scripting::Any& value, const Scripting::Any& mask,
                                         const std::string& operation);

    Scripting::Any GetState();
    bool IsCoreEnabled();
    void EnableCore(bool enable);
    void Run();
    void Run(const Scripting::Any& targets);
    void Step();
    void Step(int count);
    void Step(int count, const Scripting::Any& targets);
    void Stop();
    void Stop(const Scripting::Any& targets);
    std::string CreateTeam(const Scripting::Any& targets);
    void DeleteTeam(const std::string& team);

    // Breakpoints and hardware triggers.
    Scripting::Any CreateBreakpoint(const Scripting::Any& address, int type, const std::string& isa,
                                    const Scripting::Any& options);
    Scripting::Any CreateBreakpoint(const Scripting::Any& address, int type, const std::string& isa,
                                    const Scripting::Any& options, int trigger);
    Scripting::Any GetNumTriggers();
    void EnableBreakpoint(const Scripting::Any& handle, bool enable);
    void SuppressBreakpoint(const Scripting::Any& handle, bool suppress);
    void RefreshBreakpoint(const Scripting::Any& handle);
    void DeleteBreakpoint(const Scripting::Any& handle);
    Scripting::Any GetBreakpoint(const Scripting::Any& handle);
    void InitBreakpointsFromHardware();
    Scripting::Any GetTriggeredBreakpointID();

    // JTAG scans, thread contexts, TLB, caches and channels.
    Scripting::Any DRScan(const Scripting::Any& data);
    Scripting::Any DRScan(const Scripting::Any& data, const Scripting::Any& length);
    Scripting::Any IRScan(const Scripting::Any& data);
    Scripting::Any IRScan(const Scripting::Any& data, const Scripting::Any& length);
    std::string Scan(const Scripting::Any& ir, const Scripting::Any& dr);

    void SetActiveTC();
    void SetActiveTC(int tc);
    int GetActiveTC();
    Scripting::Any GetTCs();
    Scripting::Any GetTCStatus();
    void BindTC(int tc, const Scripting::Any& address);

    Scripting::Any ReadTLB(const Scripting::Any& index);
    Scripting::Any ReadTLB(const Scripting::Any& index, bool guest);
    void WriteTLB(const Scripting::Any& index, const Scripting::Any& entrylo0,
                  const Scripting::Any& entrylo1, const Scripting::Any& entryhi,
                  const Scripting::Any& pagemask);
    void WriteTLB(const Scripting::Any& index, const Scripting::Any& entrylo0,
                  const Scripting::Any& entrylo1, const Scripting::Any& entryhi,
                  const Scripting::Any& pagemask, const Scripting::Any& guestctl1);
    void WriteTLB(const Scripting::Any& index, const Scripting::Any& entrylo0,
                  const Scripting::Any& entrylo1, const Scripting::Any& entryhi,
                  const Scripting::Any& pagemask, const Scripting::Any& guestctl1, bool guest);

    void CacheOperation(const Scripting::Any& address, const Scripting::Any& lineSize,
                        const Scripting::Any& operation);
    void CacheOperation(const Scripting::Any& address, const Scripting::Any& lineSize,
                        const Scripting::Any& operation, const Scripting::Any& count);
    void CacheOperation(const Scripting::Any& address, const Scripting::Any& lineSize,
                        const Scripting::Any& operation, const Scripting::Any& count,
                        const Scripting::Any& flags);

    std::string ChannelReadString(int channel);
    std::string ChannelReadString(int channel, int maxLength);
    void ChannelWriteString(int channel, const std::string& text);

    Scripting::Any ReadCache(const Scripting::Any& cacheIndex, const Scripting::Any& offset,
                             const Scripting::Any& lineCount, const Scripting::Any& ways,
                             const Scripting::Any& tagsOnly, const Scripting::Any& flagB);
    void WriteCache(const Scripting::Any& cacheIndex, const Scripting::Any& offset,
                    const Scripting::Any& lineCount, const Scripting::Any& wayMask,
                    const Scripting::Any& tagsOnly, const Scripting::Any& flagB,
                    const Scripting::Any& data);

    // The probe: identity, settings, clock, resets, diagnostics, discovery, configuration, trace and flash.
    std::string GetSerialNumber();
    std::string GetIdentifier();
    std::string GetFirmwareVersion();
    std::string GetLocation();
    double GetJTAGClock();
    double SetJTAGClock(double rate);
    Scripting::Any ReadXQSetting(const std::string& name);
    Scripting::Any GetXQSettingList();
    Scripting::Any GetProbeSettings();
    void WriteXQSetting(const std::string& name, const Scripting::Any& value);
    void WriteXQSetting(const std::string& name, const Scripting::Any& value, unsigned int size);
    void SetProbeSetting(const std::string& name, const Scripting::Any& value);
    void SetProbeSetting(const std::string& name, const Scripting::Any& value, const std::string& scope);
    Scripting::Any GetDiagnosticFileList();
    std::string GetDiagnosticFile(const std::string& name);
    Scripting::Any ListTeams();
    void Reset();
    void Reset(const Scripting::Any& kind);
    void HardReset();
    void TapReset();
    void TapReset(const std::string& name);
    Scripting::Any DiscoverProbes();
    Scripting::Any DiscoverProbes(const std::string& kind);
    Scripting::Any DiscoverProbes(const std::string& kind, const Scripting::Any& options);
    Scripting::Any GetConfiguredSimulators();
    Scripting::Any GetCommsOptions(const Scripting::Any& identifiers);
    Scripting::Any GetCommsOptions(const Scripting::Any& identifiers, bool detailed);
    Scripting::Any GetZIZSettings(const std::string& identifier);
    void SetZIZSettings(const std::string& identifier, bool active, const Scripting::Any& items);
    Scripting::Any GetCommsSettings();
    void SetCommsSetting(const std::string& name, const Scripting::Any& value);
    Scripting::Any ProbeInfo();
    void XQReset();
    void AutoDetect();
    void AutoDetect(const Scripting::Any& tapology);
    void WriteXQConfigurationData(const Scripting::Any& data);
    Scripting::Any ReadXQConfigurationData();
    Scripting::Any ReadXQConfigurationData(bool refresh);
    Scripting::Any PollTrace();
    Scripting::Any ConfigureTrace(const std::string& traceCmd, const std::string& traceType);
    Scripting::Any ConfigureTrace(const std::string& traceCmd, const std::string& traceType,
                       unsigned int connectionOrSize);
    Scripting::Any ConfigureTrace(const std::string& traceCmd, const std::string& traceType,
                       unsigned int connectionOrSize, unsigned int channelOrPort);
    Scripting::Any ConfigureTrace(const std::string& traceCmd, const std::string& traceType,
                       unsigned int connectionOrSize, unsigned int channelOrPort,
                       unsigned long long offset);
    Scripting::Any ConfigureTrace(const std::string& traceCmd, const std::string& traceType,
                       unsigned int connectionOrSize, unsigned int channelOrPort,
                       unsigned long long offset, const std::string& fileName);
    Scripting::Any TraceCount(unsigned long long count);
    void FlashDeviceConfigure(const std::string& name, unsigned long long address, unsigned long long size,
                              const std::string& settings);
    Scripting::Any FlashDeviceList();
    std::string FlashDeviceSettings(const std::string& name);
    void FlashDeviceRemove(const std::string& name);
    void FlashDeviceCommand(const std::string& command, unsigned long long address, unsigned long long size);
    int GetFirmwareFlashCode();
    void ReflashFirmware(const std::string& fileName, const Scripting::Any& progress);
    void ReflashFirmware(const std::string& fileName, const Scripting::Any& progress, const Scripting::Any& unused);
};

XQtiny* CreateXQtiny();
XQtiny* CreateXQtiny(const std::string& identifier);
XQtiny* CreateXQtiny(const std::string& identifier, const Scripting::Any& options);

} // namespace Scripting

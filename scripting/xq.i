// XQ: the script object over the process's one handler. A script object owns its wrapper, never
// the handler: deleting it disconnects every target and leaves the handler to the next CreateXQ.

%{
#include "scripting/handler/create_xq.h"
#include "scripting/handler/handler.h"
%}

%nodefaultctor Scripting::Handler;
%rename(XQ) Scripting::Handler;
%newobject CreateXQ;
%newobject Scripting::Handler::CreateRealTimeTrace;
%newobject Scripting::Handler::CreateStatisticalProfiler;
%newobject Scripting::Handler::TraceMemorySource;
%newobject Scripting::Handler::GetProgramFile;
// Most addresses a script asks about have no symbol.
XQ_RETURNS_ERROR(Scripting::Handler::LookUpSymbol)

namespace Scripting {

class Handler {
public:
    std::string GetVersion();
    std::string GetName();

    // ---- Registers, ABI and ISA, raw disassembly ----
    Scripting::Any ReadRegister(const std::string& name);
    Scripting::Any ReadRegister(const std::string& name, bool inFrame);
    bool WriteRegister(const std::string& name, const Scripting::Any& value);
    bool WriteRegister(const std::string& name, const Scripting::Any& value, bool inFrame);
    Scripting::Any ReadRegisters(const Scripting::Any& names);
    Scripting::Any ReadRegisters(const Scripting::Any& names, bool floatsAsFloats);
    Scripting::Any RegistersInfo(const std::string& abi);
    Scripting::Any GetRegDefs(unsigned int unused);
    Scripting::Any GetShaderRegBlockSizes();
    std::string GetABI();
    Scripting::Any GetABIs();
    bool SetABI(const Scripting::Any& abi);
    Scripting::Any GetISA();
    Scripting::Any GetISAs();
    void SetISA(const std::string& first, const std::string& second);
    Scripting::Any GetInstrSizes();
    Scripting::Any GetMinMaxInstrSizesAtAddress(const Scripting::Any& address);
    bool GetEndian();
    Scripting::Any DisassembleRaw(const Scripting::Any& address);
    Scripting::Any DisassembleRaw(const Scripting::Any& address, unsigned int count);
    Scripting::Any DisassembleRaw(const Scripting::Any& address, unsigned int count,
                                  bool withSource);
    Scripting::Any DisassembleRaw(const Scripting::Any& address, unsigned int count,
                                  bool withSource, bool sourceOffset);
    Scripting::Any DisassembleRaw(const Scripting::Any& address, unsigned int count,
                                  bool withSource, bool sourceOffset, const std::string& isa);

    // ---- Breakpoint creation, update, state, attributes and choices ----
    std::string CreateBreakpoint(int kind, const Scripting::Any& location);
    std::string CreateBreakpoint(int kind, const Scripting::Any& location, int createSwitch);
    std::string CreateBreakpointEx(const Scripting::Any& description);
    std::string CreateBreakpointEx(const Scripting::Any& description, bool allowPending);
    Scripting::Any CreateMultipleBreakpoints(const Scripting::Any& descriptions);
    std::string UpdateBreakpoint(const std::string& identifier, const Scripting::Any& description);
    std::string UpdateBreakpoint(const std::string& identifier, const Scripting::Any& description,
                                 bool allowPending);
    std::string RecreateBreakpoint(const std::string& identifier, const Scripting::Any& location,
                                   int mechanism);
    std::string RecreateBreakpoint(const std::string& identifier, const Scripting::Any& location,
                                   int mechanism, bool allowPending);
    std::string DuplicateBreakpointToTarget(const std::string& identifier,
                                            const std::string& target);
    std::string CreateBreakpointOnTarget(const std::string& target, int kind,
                                         const Scripting::Any& location);
    std::string CreateBreakpointOnTarget(const std::string& target, int kind,
                                         const Scripting::Any& location, int createSwitch);
    void ClearBreakpoint(const std::string& identifier);
    void EnableBreakpoint(const std::string& identifier, bool enable);
    void ResetBreakpoint(const std::string& identifier);
    std::string GetLastBreakpointError(const std::string& identifier);
    void ClearAllBreakpointsOnTarget(const std::string& target);
    void EnableAllBreakpointsOnTarget(const std::string& target, bool enable);
    void SuppressAllBreakpointsOnTarget(const std::string& target);
    void ActivateAllBreakpointsOnTarget(const std::string& target);
    void ClearAllBreakpoints();
    void EnableAllBreakpoints(bool enable);
    void SuppressAllBreakpoints();
    void ActivateAllBreakpoints();
    void ResetAllBreakpoints();
    void SetUseSoftBreaks(bool use, bool automatic);
    void SetBreakpointLogger(const Scripting::Any& writer);
    void SetBreakpointAction(const std::string& identifier, int action, bool value);
    void SetBreakpointActionEx(const std::string& identifier, bool halt, int oneShot,
                               bool messageBox, bool runScript, const std::string& scriptFile,
                               const std::string& scriptArguments, bool promptForArguments,
                               int logWhen, const std::string& logExpression);
    void SetBreakpointCondition(const std::string& identifier, const std::string& expression,
                                int ignored, int trigger, bool flag,
                                int fourth);
    void SetBreakpointConditionEx(const std::string& identifier, const Scripting::Any& condition,
                                  const std::string& expression, const Scripting::Any& trigger,
                                  const Scripting::Any& count);
    Scripting::Any GetBreakpointConditionEx(const std::string& identifier);
    void SetBreakpointLocationMask(const std::string& identifier, int index);
    void SetBreakpointLocationMaskEx(const std::string& identifier, const Scripting::Any& mask);
    std::string GetBreakpointLocationMask(const std::string& identifier);
    void SetBreakpointDataMask(const std::string& identifier, const Scripting::Any& mask);
    std::string GetBreakpointDataMask(const std::string& identifier);
    void SetBreakpointOverlay(const std::string& identifier, int overlay);
    void SetWatchBreakpointParameters(const std::string& identifier, bool includeData,
                                      const std::string& dataExpression, int ignored,
                                      int accessSize, int accessType);
    Scripting::Any GetWatchBreakpointParameters(const std::string& identifier);
    Scripting::Any GetWatchBreakpointSupportedAccessSizes();
    Scripting::Any GetBreakpointChoices(int complexType);
    Scripting::Any GetBreakpointChoices(int complexType, int triggerClass,
                             int index);
    Scripting::Any GetComplexChoices(int triggerClass);
    Scripting::Any GetComplexChoices();
    Scripting::Any GetTupleChoices(const std::string& identifier);
    Scripting::Any GetPrimedChoices(const std::string& identifier);
    Scripting::Any GetQualifiedChoices(const std::string& identifier);
    Scripting::Any StaticGlobalChoices(const std::string& name);
    Scripting::Any StaticGlobalChoices(const std::string& name, bool display);

    // ---- Breakpoint queries and affected data; MIPS trigger objects; file server paths; initial data ----
    Scripting::Any GetBreakpointsRaw();
    Scripting::Any GetBreakpointConfiguration();
    Scripting::Any GetSupportedBreakpoints();
    Scripting::Any GetTriggeredBreakpointID();
    std::string IsBreakpointAtAddress(const Scripting::Any& address, int kind);
    std::string IsBreakpointAtAddress(const Scripting::Any& address, int kind, bool activeOnly);
    std::string IsBreakpointAtAddress(const Scripting::Any& address, int kind, bool activeOnly,
                                      const Scripting::Any& memoryType);
    Scripting::Any GetBreakpointAffectedData(const Scripting::Any& start, const Scripting::Any& end,
                                             int kind);
    Scripting::Any GetBreakpointAffectedData(const Scripting::Any& start, const Scripting::Any& end,
                                             int kind, bool activeOnly);
    Scripting::Any GetBreakpointAffectedData(const Scripting::Any& start, const Scripting::Any& end,
                                             int kind, bool activeOnly, bool withIdentifiers);
    Scripting::Any GetBreakpointAffectedData(const Scripting::Any& start, const Scripting::Any& end,
                                             int kind, bool activeOnly, bool withIdentifiers,
                                             const Scripting::Any& memoryType);
    Scripting::Any GetBreakpointAffectedDataForAddresses(const Scripting::Any& addresses);
    Scripting::Any GetBreakpointAffectedDataForAddresses(const Scripting::Any& addresses,
                                                         int createKind);
    Scripting::Any GetBreakpointAffectedDataForAddresses(const Scripting::Any& addresses,
                                                         int createKind,
                                                         const Scripting::Any& memoryType);

    IMipsTrigger* GetMipsTrigger(int type, int index);
    void ApplyMipsTrigger(IMipsTrigger* trigger);
    void EnableTrigger(IMipsTrigger* trigger, bool on);
    Scripting::Any GetTriggeredTrigger();

    void SetFileServerRoot(const std::string& root);
    void SetFileServerRoot(const std::string& root, const std::string& cwd);
    void SetFileServerRoot(const std::string& root, const std::string& cwd, bool global);
    void SetFileServerPath(const std::string& cwd);
    void SetFileServerPath(const std::string& cwd, bool global);
    std::string GetFileServerPath();
    std::string GetFileServerPath(bool global);
    std::string GetFileServerRoot();
    std::string GetFileServerRoot(bool unused);
    std::string GetFileServerRoot(bool unused, bool global);
    std::string MakeFileServerPath(const std::string& path);
    std::string MakeFileServerPath(const std::string& path, bool global);
    void UseTargetSpecificFileServer(bool on);
    bool IsUsingTargetSpecificFileServer();
    void UseTargetSpecificSharedLibraryPaths(bool on);
    bool IsUsingTargetSpecificSharedLibraryPaths();
    void SetSharedLibraryPath(const Scripting::Any& paths);
    void SetSharedLibraryPath(const Scripting::Any& paths, bool global);
    Scripting::Any GetSharedLibraryPath();
    Scripting::Any GetSharedLibraryPath(bool global);
    void SetFileServerOutput();
    void SetFileServerOutput(const Scripting::Any& callback);
    void SetVerboseFileServerOutput();
    void SetVerboseFileServerOutput(const Scripting::Any& callback);
    void SetVerboseFileServerOutput(const Scripting::Any& callback, bool global);

    Scripting::Any InitialiseData();

    // ---- Symbols, types, source lines and call frames ----
    Scripting::Any FrameArguments(int level);
    Scripting::Any FrameArguments(int level, unsigned int formatFlags);
    Scripting::Any FrameArguments(int level, unsigned int formatFlags, unsigned int formatArgument);
    Scripting::Any FrameArguments(int level, unsigned int formatFlags, unsigned int formatArgument,
                                  bool valueFlag);
    Scripting::Any FrameAssignSymbol(int level, const std::string& symbol, const std::string& value);
    Scripting::Any FrameEvaluateSymbol(int level, const Scripting::Any& symbols);
    Scripting::Any FrameEvaluateSymbol(int level, const Scripting::Any& symbols,
                                       const Scripting::Any& formatFlags);
    Scripting::Any FrameEvaluateSymbol(int level, const Scripting::Any& symbols,
                                       const Scripting::Any& formatFlags,
                                       const Scripting::Any& formatArgument);
    Scripting::Any FrameEvaluateSymbol(int level, const Scripting::Any& symbols,
                                       const Scripting::Any& formatFlags,
                                       const Scripting::Any& formatArgument,
                                       const Scripting::Any& options);
    bool SymbolExists(const Scripting::Any& text);
    std::string LookUpSymbol(const Scripting::Any& address);
    Scripting::Any SymbolComplete(const std::string& pattern);
    Scripting::Any SymbolComplete(const std::string& pattern, bool inScope);
    Scripting::Any SymbolComplete(const std::string& pattern, bool inScope, bool lowLevel);
    Scripting::Any SymbolComplete(const std::string& pattern, bool inScope, bool lowLevel,
                         bool processorObject);
    Scripting::Any SymbolComplete(const std::string& pattern, bool inScope, bool lowLevel,
                         bool processorObject, bool types);
    Scripting::Any AllGlobals();
    Scripting::Any MacroValue(const std::string& fileHandle, unsigned int line, const std::string& name);
    Scripting::Any GetMatchingHDItems(const std::string& pattern);
    Scripting::Any TypeEnumMembers(const std::string& typeHandle);
    Scripting::Any TypeMembers(const std::string& typeHandle);
    Scripting::Any TypeBases(const std::string& typeHandle);
    Scripting::Any GetAllSourceFiles();
    Scripting::Any SourceFileInfoAt(const Scripting::Any& address);
    Scripting::Any GetSourceLineInformation(const std::string& fileHandle);
    Scripting::Any GetSourceLineInformation(const std::string& fileHandle, unsigned int firstLine);
    Scripting::Any GetSourceLineInformation(const std::string& fileHandle, unsigned int firstLine,
                                            unsigned int lastLine);
    int FindNearestValidSourceLine(const std::string& fileName, int line);
    std::string FindEnclosingFunction(const Scripting::Any& address);
    std::string FindEnclosingFunction(const Scripting::Any& address, bool acceptInlined);
    int FrameCount();
    int FrameGetCurrent();
    int FrameSetCurrent(int level);
    Scripting::Any FrameDetails(int level);
    Scripting::Any FrameAllDetails();
    Scripting::Any FrameLocals(int level);

    // ---- Trace capture, real-time trace and profilers ----
    void StartTrace();
    void StopTrace();
    Scripting::Any ReadTrace(unsigned int count);
    Scripting::Any ReadTrace(unsigned int count, bool flag);
    Scripting::Any CollectTrace(unsigned int count);
    Scripting::Any CollectTrace(unsigned int count, bool flag);
    std::string GetTraceConfiguration();
    void InitTraceCalibration(int value);
    void TraceCalibrate(int value, bool flag);
    int ProbeWidth();
    int GetTraceTypes();
    Scripting::TraceThread* TraceMemorySource(int port, bool capture, const std::string& directory);
    Scripting::Any OfcPollTrace();
    Scripting::Any OfcConfigureTrace(const std::string& command, const std::string& type);
    Scripting::Any OfcConfigureTrace(const std::string& command, const std::string& type,
                                     unsigned int connectionOrSize);
    Scripting::Any OfcConfigureTrace(const std::string& command, const std::string& type,
                                     unsigned int connectionOrSize, unsigned int channelOrPort);
    Scripting::Any OfcConfigureTrace(const std::string& command, const std::string& type,
                                     unsigned int connectionOrSize, unsigned int channelOrPort,
                                     unsigned long long offset);
    Scripting::Any OfcConfigureTrace(const std::string& command, const std::string& type,
                                     unsigned int connectionOrSize, unsigned int channelOrPort,
                                     unsigned long long offset, const std::string& fileName);
    Scripting::RealTimeTraceDataReference* CreateRealTimeTrace();
    void DestroyRealTimeTrace(const Scripting::Any& thread);
    Scripting::StatisticalProfilerReference* CreateStatisticalProfiler();
    void DestroyStatisticalProfiler(const Scripting::Any& thread);
    bool HasStatisticalProfiler();
    bool XQTraceSetup(unsigned int word0, unsigned int word1, int word2, unsigned int word3,
                      unsigned int word4);
    Scripting::Any XQTraceReadSetup();
    unsigned int XQTraceGetState();
    unsigned int XQTraceDumpProgress();
    void XQTraceDumpData(int number, const Scripting::Any& address, const Scripting::Any& count);
    Scripting::Any XQTraceGetPacket(unsigned int packet);
    Scripting::Any XQTraceGetPacket(unsigned int packet, int elementType);
    void RTTStartCollection(const std::string& rawFile);
    void RTTStartCollection(const std::string& rawFile, const std::string& processedFile);
    void RTTStartCollection(const std::string& rawFile, const std::string& processedFile,
                            bool trigger);
    void RTTStartCollection(const std::string& rawFile, const std::string& processedFile,
                            bool trigger, int mode);
    void RTTStopCollection();
    void RTTStopCollection(const Scripting::Any& progress);
    void RTTDownloadData(const std::string& rawFile);
    void RTTDownloadData(const std::string& rawFile, const std::string& processedFile);
    void RTTDownloadData(const std::string& rawFile, const std::string& processedFile,
                         unsigned int count);
    void RTTDownloadData(const std::string& rawFile, const std::string& processedFile,
                         unsigned int count, const Scripting::Any& progress);
    unsigned int RTTGetProgress();
    int RTTRawFileOpen(const std::string& file);
    void RTTRawFileClose(int handle);
    Scripting::Any RTTRawSampleCount(int handle);
    int RTTRawBegin(int handle);
    int RTTRawBegin(int handle, int count);
    Scripting::Any RTTRawNext(int session);
    unsigned int NumTraceEntries();
    void SetTraceConfig(const ITcbRevAll* configuration);
    void SetTraceConfig(const Scripting::Any& words);
    Scripting::Any GetTraceConfig();
    int GetTraceWordSize();
    ITcbRevSupport* GetTraceSupport();
    Scripting::Any GetExecutionTraceMessages();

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
    ProgramFile* GetProgramFile();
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
    void EnableDelayedStdInput();

    // ---- Expressions ----
    std::string EvaluateExpression(const Scripting::Any& expression);
    std::string EvaluateExpressionInternal(const Scripting::Any& expression, int base);
    Scripting::Any EvaluateSymbol(const Scripting::Any& expression);
    std::string FormatExpression(const std::string& breakpointIdentifier,
                                 const std::string& expression,
                                 const std::string& location);
    bool SetExpressionFunctionCallTimeout(int timeLimit);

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
    int ResolveMemorySpace(int memoryType, const Scripting::Any& address);
    Scripting::Any GetAddressWindows();
    void SetMemoryAccessibility(int memoryMap, const Scripting::Any& start, const Scripting::Any& end);
    void SetMemoryAccessibility(int memoryMap, const Scripting::Any& start, const Scripting::Any& end,
                                const std::string& access);
    void EnableAllMemory();
    void EnableAllMemory(const std::string& probe);
    void ResetInternalMemoryCaches();
    bool MapAddressRange(unsigned long long sourceStart, unsigned long long sourceEnd,
                         unsigned long long mappedStart);
    bool UnMapAddressRange(unsigned long long start, unsigned long long end);
    void ClearAddressRangeMaps();
    Scripting::Any GetMapList();

    // ---- Run control, stepping, resets and thread status ----
    bool Run();
    bool Run(const Scripting::Any& threads);
    bool Stop();
    bool Stop(const Scripting::Any& threads);
    bool RunTarget(const std::string& id);
    bool StopTarget(const std::string& id);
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
    bool IsTargetRunning(const std::string& id);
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

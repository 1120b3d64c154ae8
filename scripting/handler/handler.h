#pragma once

// The one object behind the script class XQ. Every operation of XQ is a method of the handler;
// nearly all of them begin with BeginCall, which finishes the target work left by notifications
// and raises a script-callback failure parked since the last call.

#include "debug/facade/vorn.h"
#include "debug/targets/stpid.h"
#include "foundation/numbers/target_address.h"
#include "foundation/numbers/variant.h"
#include "protocol/client/probe_identifier.h"
#include "scripting/handler/assertion_listeners.h"
#include "scripting/handler/target_output.h"
#include "scripting/handler/thread_callbacks.h"
#include "scripting/values/script_error.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGenericThread;
class ITcbRevAll;
class ITcbRevSupport;
class ProgramFile;
class CProgress;
class ExpressionValue;
class ProgramSymbolTables;

namespace zel {
class logger;
}

namespace Scripting {

class Any;
class Environment;
class RealTimeTraceDataReference;
class TraceThread;
class StatisticalProfilerReference;
class Reader;
class Writer;

class Handler : public Logger,
                public StandardInputReader,
                public ThreadCallbacks,
                public ExceptionDeferer {
public:
    // Takes ownership of the environment (also when construction fails).
    explicit Handler(Environment* environment);
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;
    ~Handler() override;

    // The step before an operation's own work, before it connects to a thread: what the comms
    // kept of the targets' states is asked of the probe again when the call first needs it
    // (CGenericComms::DoubtKeptStatus), so that a thread another client of the probe set going,
    // stopped or moved is never answered, read or written as it was kept.
    void BeginCall();
    // Raises the parked failure with its own class, if one is parked.
    void ThrowDeferredException();
    // Disconnects every target of the process and drops the script logger; the handler, its
    // tables and a parked failure stay.
    void Disconnect();

    // The library's version, "major.minor.revision".
    std::string GetVersion();
    std::string GetName();

    // ---- Registers, ABI and ISA, raw disassembly ----
    // Registers of the current thread by name; in frame: as the selected call-stack frame sees
    // them. Errors "Unable to read register value <name>" and "Unable to write register <name>".
    Any ReadRegister(const std::string& name);
    Any ReadRegister(const std::string& name, bool inFrame);
    bool WriteRegister(const std::string& name, const Any& value);
    bool WriteRegister(const std::string& name, const Any& value, bool inFrame);
    Any ReadRegisters(const Any& names);
    Any ReadRegisters(const Any& names, bool floatsAsFloats);
    // One entry per register of the ABI ("auto": the thread's): name, index, width, whether it
    // is a floating-point register, its other names.
    Any RegistersInfo(const std::string& abi);
    // A header row, then one row per register definition of the thread.
    Any GetRegDefs(std::uint32_t unused);
    Any GetShaderRegBlockSizes();
    std::string GetABI();
    Any GetABIs();
    bool SetABI(const Any& abi);
    Any GetISA();
    Any GetISAs();
    void SetISA(const std::string& first, const std::string& second);
    Any GetInstrSizes();
    Any GetMinMaxInstrSizesAtAddress(const Any& address);
    bool GetEndian();
    // count instructions from the address, each [address, size, parts, encoding, symbol,
    // source line, flags, scope, ISA name]; unreadable memory gives an eight-value entry.
    Any DisassembleRaw(const Any& address);
    Any DisassembleRaw(const Any& address, std::uint32_t count);
    Any DisassembleRaw(const Any& address, std::uint32_t count, bool withSource);
    Any DisassembleRaw(const Any& address, std::uint32_t count, bool withSource, bool sourceOffset);
    Any DisassembleRaw(const Any& address, std::uint32_t count, bool withSource, bool sourceOffset,
                       const std::string& isa);

    // ---- Breakpoint creation, update, state, attributes and choices ----
    // Breakpoints of the current target, named by identifier texts ("<thread>b<number>"; the
    // empty text names none). Create kinds: 0 code, 1 watch, 2 simulator, 3 and 4 profiler
    // start and stop, 5 software code, 6 hardware code. Create switch: 0 enabled, 1 disabled,
    // 2 enabled and possibly pending. A description is an object whose attributes carry every
    // setting of one breakpoint.
    std::string CreateBreakpoint(std::int32_t kind, const Any& location);
    std::string CreateBreakpoint(std::int32_t kind, const Any& location, std::int32_t createSwitch);
    std::string CreateBreakpointEx(const Any& description);
    std::string CreateBreakpointEx(const Any& description, bool allowPending);
    Any CreateMultipleBreakpoints(const Any& descriptions);
    std::string UpdateBreakpoint(const std::string& identifier, const Any& description);
    std::string UpdateBreakpoint(const std::string& identifier, const Any& description,
                                 bool allowPending);
    // A failed recreation puts the old breakpoint back under its number before it raises.
    std::string RecreateBreakpoint(const std::string& identifier, const Any& location,
                                   std::int32_t mechanism);
    std::string RecreateBreakpoint(const std::string& identifier, const Any& location,
                                   std::int32_t mechanism, bool allowPending);
    std::string DuplicateBreakpointToTarget(const std::string& identifier,
                                            const std::string& target);
    std::string CreateBreakpointOnTarget(const std::string& target, std::int32_t kind,
                                         const Any& location);
    std::string CreateBreakpointOnTarget(const std::string& target, std::int32_t kind,
                                         const Any& location, std::int32_t createSwitch);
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
    void SetBreakpointLogger(const Any& writer);
    void SetBreakpointAction(const std::string& identifier, std::int32_t action, bool value);
    void SetBreakpointActionEx(const std::string& identifier, bool halt, std::int32_t oneShot,
                               bool messageBox, bool runScript, const std::string& scriptFile,
                               const std::string& scriptArguments, bool promptForArguments,
                               std::int32_t logWhen, const std::string& logExpression);
    void SetBreakpointCondition(const std::string& identifier, const std::string& expression,
                                std::int32_t ignored, std::int32_t trigger, bool flag,
                                std::int32_t fourth);
    void SetBreakpointConditionEx(const std::string& identifier, const Any& condition,
                                  const std::string& expression, const Any& trigger,
                                  const Any& count);
    Any GetBreakpointConditionEx(const std::string& identifier);
    void SetBreakpointLocationMask(const std::string& identifier, std::int32_t index);
    void SetBreakpointLocationMaskEx(const std::string& identifier, const Any& mask);
    std::string GetBreakpointLocationMask(const std::string& identifier);
    void SetBreakpointDataMask(const std::string& identifier, const Any& mask);
    std::string GetBreakpointDataMask(const std::string& identifier);
    void SetBreakpointOverlay(const std::string& identifier, std::int32_t overlay);
    void SetWatchBreakpointParameters(const std::string& identifier, bool includeData,
                                      const std::string& dataExpression, std::int32_t ignored,
                                      std::int32_t accessSize, std::int32_t accessType);
    Any GetWatchBreakpointParameters(const std::string& identifier);
    Any GetWatchBreakpointSupportedAccessSizes();
    // Hardware trigger choices ([class, index] pairs) and symbol choices.
    Any GetBreakpointChoices(std::int32_t complexType);
    Any GetBreakpointChoices(std::int32_t complexType, std::int32_t triggerClass,
                             std::int32_t index);
    Any GetComplexChoices(std::int32_t triggerClass);
    Any GetComplexChoices();
    Any GetTupleChoices(const std::string& identifier);
    Any GetPrimedChoices(const std::string& identifier);
    Any GetQualifiedChoices(const std::string& identifier);
    Any StaticGlobalChoices(const std::string& name);
    Any StaticGlobalChoices(const std::string& name, bool display);

    // ---- Breakpoint queries and affected data; MIPS trigger objects; file server paths; initial
    // data ----
    // Breakpoints of the current target, read without changing them. Identifiers are made from
    // the target's breakpoint context and the breakpoint's number.
    Any GetBreakpointsRaw();
    Any GetBreakpointConfiguration();
    Any GetSupportedBreakpoints();
    Any GetTriggeredBreakpointID();
    // Kind 1 code, 2 watch, any other value every kind.
    std::string IsBreakpointAtAddress(const Any& address, int kind);
    std::string IsBreakpointAtAddress(const Any& address, int kind, bool activeOnly);
    std::string IsBreakpointAtAddress(const Any& address, int kind, bool activeOnly,
                                      const Any& memoryType);
    // One text per address unit from start to end inclusive: "1" (or the identifier) where a
    // breakpoint covers the unit, else empty.
    Any GetBreakpointAffectedData(const Any& start, const Any& end, int kind);
    Any GetBreakpointAffectedData(const Any& start, const Any& end, int kind, bool activeOnly);
    Any GetBreakpointAffectedData(const Any& start, const Any& end, int kind, bool activeOnly,
                                  bool withIdentifiers);
    Any GetBreakpointAffectedData(const Any& start, const Any& end, int kind, bool activeOnly,
                                  bool withIdentifiers, const Any& memoryType);
    Any GetBreakpointAffectedDataForAddresses(const Any& addresses);
    Any GetBreakpointAffectedDataForAddresses(const Any& addresses, int createKind);
    Any GetBreakpointAffectedDataForAddresses(const Any& addresses, int createKind,
                                              const Any& memoryType);

    // Single hardware triggers: type 0 instruction, 1 data. The caller owns the object.
    class IMipsTrigger* GetMipsTrigger(int type, int index);
    // A null object, or one this library did not make, changes nothing.
    void ApplyMipsTrigger(IMipsTrigger* trigger);
    void EnableTrigger(IMipsTrigger* trigger, bool on);
    // [class, index]: class 1 instruction, 2 data, 0 none (index -1).
    Any GetTriggeredTrigger();

    // The file server's root and current directory and the shared-library search paths, of the
    // current target's record or, with global, of the shared one.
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
    void SetSharedLibraryPath(const Any& paths);
    void SetSharedLibraryPath(const Any& paths, bool global);
    Any GetSharedLibraryPath();
    Any GetSharedLibraryPath(bool global);
    void SetFileServerOutput();
    void SetFileServerOutput(const Any& callback);
    void SetVerboseFileServerOutput();
    void SetVerboseFileServerOutput(const Any& callback);
    void SetVerboseFileServerOutput(const Any& callback, bool global);

    // What a front end needs when it attaches to the current target: [keys, values].
    Any InitialiseData();

    // ---- Symbols, types, source lines and call frames ----
    // A frame's arguments: their descriptions, or with format flags other than 0xffffffff
    // [descriptions, value texts ("???" where no value is known), the frame's second flag].
    Any FrameArguments(std::int32_t level);
    Any FrameArguments(std::int32_t level, std::uint32_t formatFlags);
    Any FrameArguments(std::int32_t level, std::uint32_t formatFlags, std::uint32_t formatArgument);
    Any FrameArguments(std::int32_t level, std::uint32_t formatFlags, std::uint32_t formatArgument,
                       bool valueFlag);
    // Assigns the value text to the symbol as the frame sees it (no frame on a running thread):
    // [result text, message text].
    Any FrameAssignSymbol(std::int32_t level, const std::string& symbol, const std::string& value);
    // One symbol text, or a list of them, evaluated as the frame sees it; in a list a failing
    // evaluation gives its error text. Options bit 0 set: no connection is held meanwhile.
    Any FrameEvaluateSymbol(std::int32_t level, const Any& symbols);
    Any FrameEvaluateSymbol(std::int32_t level, const Any& symbols, const Any& formatFlags);
    Any FrameEvaluateSymbol(std::int32_t level, const Any& symbols, const Any& formatFlags,
                            const Any& formatArgument);
    Any FrameEvaluateSymbol(std::int32_t level, const Any& symbols, const Any& formatFlags,
                            const Any& formatArgument, const Any& options);
    // Symbols and types of the current target's program files. Symbol, type and file handles
    // cross as "##0x", the owner as 8 and the index as 16 hexadecimal digits; a handle argument
    // may leave out the prefix. Operations that need the program files raise Error when the
    // target has none with symbols. A symbol is described by a list of 13 values: type text,
    // name, symbol handle, 0, false, not available, location, type handle, flags, size, element
    // count and two further texts.
    bool SymbolExists(const Any& text);
    std::string LookUpSymbol(const Any& address);
    // Completion of a name: the names that contain the pattern, those that contain it when case
    // is ignored, and the others. The flags choose the names of the scopes around the program
    // counter, of the low-level symbol tables too, of the processor object, or of the types.
    Any SymbolComplete(const std::string& pattern);
    Any SymbolComplete(const std::string& pattern, bool inScope);
    Any SymbolComplete(const std::string& pattern, bool inScope, bool lowLevel);
    Any SymbolComplete(const std::string& pattern, bool inScope, bool lowLevel,
                       bool processorObject);
    Any SymbolComplete(const std::string& pattern, bool inScope, bool lowLevel,
                       bool processorObject, bool types);
    Any AllGlobals();
    Any MacroValue(const std::string& fileHandle, std::uint32_t line, const std::string& name);
    Any GetMatchingHDItems(const std::string& pattern);
    Any TypeEnumMembers(const std::string& typeHandle);
    Any TypeMembers(const std::string& typeHandle);
    Any TypeBases(const std::string& typeHandle);
    // Source files, the file and line at an address and the code addresses of a file's lines.
    Any GetAllSourceFiles();
    Any SourceFileInfoAt(const Any& address);
    Any GetSourceLineInformation(const std::string& fileHandle);
    Any GetSourceLineInformation(const std::string& fileHandle, std::uint32_t firstLine);
    Any GetSourceLineInformation(const std::string& fileHandle, std::uint32_t firstLine,
                                 std::uint32_t lastLine);
    std::int32_t FindNearestValidSourceLine(const std::string& fileName, std::int32_t line);
    std::string FindEnclosingFunction(const Any& address);
    std::string FindEnclosingFunction(const Any& address, bool acceptInlined);
    // The frames of the current thread's call stack; level 0 is the innermost.
    std::int32_t FrameCount();
    std::int32_t FrameGetCurrent();
    std::int32_t FrameSetCurrent(std::int32_t level);
    Any FrameDetails(std::int32_t level);
    Any FrameAllDetails();
    // The variables of the frame's scope and of the scopes enclosing it, innermost first.
    Any FrameLocals(std::int32_t level);

    // ---- Trace capture, real-time trace and profilers ----
    // Trace capture of the current target's probe group, through the environment; ReadTrace
    // gives the bytes read as a list of byte values, CollectTrace as raw bytes.
    void StartTrace();
    void StopTrace();
    Any ReadTrace(std::uint32_t count);
    Any ReadTrace(std::uint32_t count, bool flag);
    Any CollectTrace(std::uint32_t count);
    Any CollectTrace(std::uint32_t count, bool flag);
    std::string GetTraceConfiguration();
    void InitTraceCalibration(int value);
    void TraceCalibrate(int value, bool flag);
    std::int32_t ProbeWidth();
    std::int32_t GetTraceTypes();
    // The probe's off-chip trace capture: [status name, count] and [record size, port].
    Any OfcPollTrace();
    Any OfcConfigureTrace(const std::string& command, const std::string& type);
    Any OfcConfigureTrace(const std::string& command, const std::string& type,
                          std::uint32_t connectionOrSize);
    Any OfcConfigureTrace(const std::string& command, const std::string& type,
                          std::uint32_t connectionOrSize, std::uint32_t channelOrPort);
    Any OfcConfigureTrace(const std::string& command, const std::string& type,
                          std::uint32_t connectionOrSize, std::uint32_t channelOrPort,
                          std::uint64_t offset);
    Any OfcConfigureTrace(const std::string& command, const std::string& type,
                          std::uint32_t connectionOrSize, std::uint32_t channelOrPort,
                          std::uint64_t offset, const std::string& fileName);

    // A source of the current target's memory for a trace decoder listening on the port of
    // this host (TraceMemoryReader), owned by the caller.
    TraceThread* TraceMemorySource(std::int32_t port, bool capture, const std::string& directory);

    // One real-time trace object and one statistical profiler per thread of the current target,
    // owned by the handler; scripts receive references that raise Error once the object is
    // gone. A further CreateRealTimeTrace returns the same object and counts the extra call,
    // which a DestroyRealTimeTrace takes back before the object goes.
    RealTimeTraceDataReference* CreateRealTimeTrace();
    void DestroyRealTimeTrace(const Any& thread);
    StatisticalProfilerReference* CreateStatisticalProfiler();
    void DestroyStatisticalProfiler(const Any& thread);
    bool HasStatisticalProfiler();
    // Whether a profiler of another thread of the thread's probe collects.
    bool IsStatisticalProfilerCollectingOnThisProbe(const STPID& thread);

    // The probe's own trace capture for the current target: its six setup words, the capture
    // state, the progress of a dump into target memory and the captured packets.
    bool XQTraceSetup(std::uint32_t word0, std::uint32_t word1, std::int32_t word2,
                      std::uint32_t word3, std::uint32_t word4);
    Any XQTraceReadSetup();
    std::uint32_t XQTraceGetState();
    std::uint32_t XQTraceDumpProgress();
    void XQTraceDumpData(int number, const Any& address, const Any& count);
    Any XQTraceGetPacket(std::uint32_t packet);
    Any XQTraceGetPacket(std::uint32_t packet, int elementType);

    // Collection of real-time trace through the current target's profiler into trace files,
    // and the reader of raw trace files; ProfilerError "No profiler available" on a target
    // whose profiler collects no real-time trace.
    void RTTStartCollection(const std::string& rawFile);
    void RTTStartCollection(const std::string& rawFile, const std::string& processedFile);
    void RTTStartCollection(const std::string& rawFile, const std::string& processedFile,
                            bool trigger);
    void RTTStartCollection(const std::string& rawFile, const std::string& processedFile,
                            bool trigger, int mode);
    void RTTStopCollection();
    void RTTStopCollection(const Any& progress);
    void RTTDownloadData(const std::string& rawFile);
    void RTTDownloadData(const std::string& rawFile, const std::string& processedFile);
    void RTTDownloadData(const std::string& rawFile, const std::string& processedFile,
                         std::uint32_t count);
    void RTTDownloadData(const std::string& rawFile, const std::string& processedFile,
                         std::uint32_t count, const Any& progress);
    std::uint32_t RTTGetProgress();
    int RTTRawFileOpen(const std::string& file);
    void RTTRawFileClose(int handle);
    Any RTTRawSampleCount(int handle);
    int RTTRawBegin(int handle);
    int RTTRawBegin(int handle, int count);
    Any RTTRawNext(int session);

    // The trace hardware of the current target, through the environment's trace owner.
    std::uint32_t NumTraceEntries();
    void SetTraceConfig(const Any& words);
    // Stores the words of a configuration object made by a support object.
    void SetTraceConfig(const ::ITcbRevAll* configuration);
    Any GetTraceConfig();
    int GetTraceWordSize();
    // A new object describing the current target's trace hardware over a copy of its words,
    // owned by the caller; null when the target has none.
    ::ITcbRevSupport* GetTraceSupport();
    // Takes out the execution-trace messages collected since the last call, oldest first.
    Any GetExecutionTraceMessages();

    // ---- Program file loading; binary, Intel HEX and S-record files ----
    // Program files of the current target. Options of LoadProgramFileEx: 0x1 stop the target
    // first, 0x100 run it afterwards, bits 24 to 27 a start-up option of the thread; the other
    // bits choose what the loader does. Input files must exist ("Unable to open file ").
    void LoadProgramFile(const std::string& path);
    void LoadProgramFile(const std::string& path, bool progress);
    void LoadProgramFile(const std::string& path, bool progress, const std::string& commandLine);
    void LoadProgramFileEx(const std::string& path, bool second, std::int32_t options);
    void LoadProgramFileEx(const std::string& path, bool second, std::int32_t options,
                           const Any& progress);
    void LoadProgramFileEx(const std::string& path, bool second, std::int32_t options,
                           const Any& progress, const std::string& commandLine);
    void LoadProgramFileEx(const std::string& path, bool second, std::int32_t options,
                           const Any& progress, const std::string& commandLine,
                           const Any& startAddress);
    void LoadProgramFileSymbolsAtAddress(const std::string& path, const Any& address);
    void LoadProgramFileSymbolsAtAddress(const std::string& path, const Any& address,
                                         const Any& progress);
    void UnloadProgramFileSymbols(const std::string& path);
    void UnloadProgramFileInfo();
    // Processor kind, architecture variant, ABI, entry point, byte order and OS kind of a file.
    Any ProgramFileInfo(const std::string& path);
    // A new program-file object over the current target's program file (the caller owns it),
    // or none while the target has no program file.
    ::ProgramFile* GetProgramFile();
    std::string GetProgramFileName();
    bool IsSameProgramFile(const std::string& path);

    // Binary files to and from the current target's memory, and HEX and S-record files into it.
    // A range that would pass the end of a 32-bit address space is refused before anything moves.
    void LoadBinaryFileEx(const std::string& path, const Any& address, const Any& offset);
    void LoadBinaryFileEx(const std::string& path, const Any& address, const Any& offset,
                          const Any& length);
    void LoadBinaryFileEx(const std::string& path, const Any& address, const Any& offset,
                          const Any& length, const Any& progress);
    void LoadBinaryFileEx(const std::string& path, const Any& address, const Any& offset,
                          const Any& length, const Any& progress, const Any& memoryType);
    void LoadBinaryFile(const std::string& path, const Any& address);
    void LoadBinaryFile(const std::string& path, const Any& address, bool progress);
    void LoadBinaryFile(const std::string& path, const Any& address, bool progress,
                        const Any& memoryType);
    // The file is replaced only once the whole range was saved.
    void SaveBinaryFile(const std::string& path, const Any& address, const Any& length);
    void SaveBinaryFile(const std::string& path, const Any& address, const Any& length,
                        const Any& progress);
    void SaveBinaryFile(const std::string& path, const Any& address, const Any& length,
                        const Any& progress, const Any& memoryType);
    void LoadHex(const std::string& path);
    void LoadSREC(const std::string& path);

    // Assertions of target programs: an object with on_assert hears them, true turns each into
    // an AssertionFailed at the next call, false silences them; HandleAssert tells the stopped
    // thread how to go on.
    void ForceAssertionFailure(const Any& handler);
    void HandleAssert(std::int32_t action);
    void ResetAsserts();

    // ---- Channels, DCL command lists and DTM data requests ----
    // Channels of the current target. Reads take from a receive buffer per target and channel
    // that each fetch fills with what the probe holds; channels the comms do not know raise
    // InvalidArgError naming "ChannelNo".
    void ChannelValidate(int channel);
    void ChannelReserve(int channel);
    void ChannelRelease(int channel);
    std::uint32_t ChannelDataReady(int channel);
    int ChannelRead(int channel);
    std::string ChannelReadString(int channel);
    // count elements of the element type (default 1); a timeout in seconds, negative to wait
    // for ever, 0 (the default) for an empty list when the bytes are not there yet. Byte order:
    // 0 as the target's channel data, 1 as sent, 2 swapped.
    Any ChannelReadBlock(int channel, const Any& count);
    Any ChannelReadBlock(int channel, const Any& count, int kind);
    Any ChannelReadBlock(int channel, const Any& count, int kind, int timeout);
    Any ChannelReadBlock(int channel, const Any& count, int kind, int timeout, int byteOrder);
    void ChannelWrite(int channel, std::uint8_t value);
    void ChannelWriteString(int channel, const std::string& text);
    // The bytes the probe took (0 when the comms failed).
    int ChannelWriteBlock(const Any& data, int channel);
    int ChannelWriteBlock(const Any& data, int channel, int kind);
    int ChannelWriteBlock(const Any& data, int channel, int kind, int byteOrder);
    void ChannelFlush(int channel);
    // The writer gets the target's output of the channel (1 to 16).
    void ChannelSetCallback(int channel, const Any& callback);

    // Command lists of the current target's probe. Word lists go in as decimal numbers joined
    // by ","; the assembler gives them back in hexadecimal.
    Any DCLAssembleCommandList(const std::string& source);
    Any DCLSetupCommandList(const std::string& words);
    Any DCLSetupTimedEvent(const Any& period, const Any& repeat);
    void DCLAttachCommandList(const Any& commandList, const Any& event);
    void DCLDetachCommandList(const Any& commandList, const Any& event);
    void DCLRemoveCommandList(const Any& commandList);
    void DCLRemoveEvent(const Any& event);
    void DCLFlushAll();

    // Data requests per core, collected by the probe once started; each answers true.
    Any DTMRequestSetup(const std::string& target, const Any& id, const Any& first,
                        const Any& second, int flag, const Any& byteValue, const Any& options);
    Any DTMAddDataRequest(const std::string& target, const Any& id, const Any& option,
                          const Any& kind, const Any& addressForm, const Any& address,
                          const Any& count);
    Any DTMDeleteRequest(const std::string& target, const Any& id);
    Any DTMDeleteAllRequests(const std::string& target);
    Any DTMStartAllRequests(const std::string& target);
    Any DTMStopAllRequests(const std::string& target);

    // ---- Probe configuration, settings, setting items, board support files and teams ----
    // Probe configuration of the current target's probe (the target checked with the reset
    // check); a probe the registry holds no connection for raises its "Not connected to probe".
    void ConfigureTarget(const std::string& target, bool unused, bool haltAfterReset,
                         std::int32_t debugSupport);
    void ConfigureTarget(const std::string& target, bool unused, bool haltAfterReset,
                         std::int32_t debugSupport, const Any& jtagFreq);
    // Only probes with a JTAG clock have one; the rate asked for is cut to whole kHz.
    double SetJTAGClock(double kHz);
    double GetJTAGClock();
    Any GetXQSettingList();
    // Reads every item from the probe again first.
    Any GetProbeConfig();
    // Of the probe the text names, or of the current target's probe for an empty text.
    std::string GetFirmwareVersion();
    std::string GetFirmwareVersion(const std::string& probe);
    std::int32_t GetFirmwareFlashCode();
    std::int32_t GetFirmwareFlashCode(const std::string& probe);
    Any ProbeCapabilities();
    // Option name to description, each cut to its first line unless full.
    Any GetCommsOptions(const std::string& kind);
    Any GetCommsOptions(const std::string& kind, bool full);
    // [text, number, flag] per start-up option of the current thread; none without a thread.
    Any GetStartupOptions();
    // The process's debugger settings; scripts change existing ones only (names compared
    // exactly).
    Any GetDebuggerSettings();
    void SetDebuggerSetting(const std::string& name, std::int32_t value);
    // One configuration item of the probe, found without regard to case.
    Any ReadXQSetting(const std::string& name);
    void WriteXQSetting(const std::string& name, const Any& value);
    void WriteXQSetting(const std::string& name, const Any& value, std::int32_t elementType);
    // A value of a per-user settings file; the default when the file, section or key is missing.
    Any ReadSetting(const std::string& file, const std::string& section, const std::string& key,
                    const Any& defaultValue);
    // Board support files of a probe's cores.
    Any GetZIZSettings(const std::string& probe);
    void SetZIZSettings(const std::string& probe, bool useUser, const Any& files);
    Any GetBoardFileInfo(const std::string& probe);
    std::string GetZIZFilename();
    bool HaveZIZFilesChanged(const std::string& probe);
    void ResetZIZFilesChanged(const std::string& probe);
    void ReloadZIZFiles(const std::string& probe, const Any& progress);
    // Teams of the current target's probe, named "team<n>".
    std::string CreateTeam(const Any& members);
    std::string CreateTeam(const Any& members, bool shared);
    Any ListTeams();
    // "all" deletes every team.
    void DeleteTeam(const std::string& team);

    // ---- OS awareness, overlays, caches, TLB and performance counters ----
    // OS awareness of a thread: OS debugging on or off, and one feature of its OS-feature record
    // for one OS type (a number answered) or a list of them (a list answered).
    void EnableOSDebug(const std::string& target);
    void EnableOSDebug(const std::string& target, bool enable);
    Any SetOSFeature(const std::string& target, const Any& osTypes, int feature, int newValue);
    // Overlays of the current target's program files, by area and overlay index; without
    // program files the queries answer 0 or "", and index faults answer -1 or a text.
    std::int32_t GetOverlayAreaCount();
    std::int32_t GetOverlayCount(int area);
    std::int32_t GetActiveOverlay(int area);
    std::int32_t GetCurrentOverlay(int area);
    void SetCurrentOverlay(int area, int overlay);
    std::string GetOverlayAreaString(int area);
    std::string GetOverlayString(int area, int overlay);
    // [area, overlay] of the address; [-1, -1] outside every overlay area.
    Any GetOverlayInfoFromAddress(const Any& address);
    // The previous mode, or -1 (OS status unknown) or -2 (not available) with nothing changed.
    std::int32_t SetOverlayHandlingMode(const std::string& target, int mode);
    std::int32_t GetOverlayHandlingMode(const std::string& target);
    // Caches, TLB entries and performance counters of the current thread.
    Any GetCacheInfo();
    Any ReadCache(const Any& cache, const Any& offset, const Any& lines, const Any& ways,
                  const Any& tagsOnly, const Any& secondFlag);
    void CacheOperation(const Any& address, const Any& lineSize, const Any& operation);
    void CacheOperation(const Any& address, const Any& lineSize, const Any& operation,
                        const Any& count);
    void CacheOperation(const Any& address, const Any& lineSize, const Any& operation,
                        const Any& count, const Any& flags);
    // [EntryLo0, EntryLo1, EntryHi, PageMask, GuestCtl1].
    Any ReadTLB(std::uint32_t index);
    Any ReadTLB(std::uint32_t index, bool guest);
    Any ReadTLBRange(std::uint32_t first, std::uint32_t count, bool guest);
    void WriteTLB(std::uint32_t index, const Any& entryLo0, const Any& entryLo1, const Any& entryHi,
                  const Any& pageMask);
    void WriteTLB(std::uint32_t index, const Any& entryLo0, const Any& entryLo1, const Any& entryHi,
                  const Any& pageMask, const Any& guestCtl1);
    void WriteTLB(std::uint32_t index, const Any& entryLo0, const Any& entryLo1, const Any& entryHi,
                  const Any& pageMask, const Any& guestCtl1, bool guest);
    // [context, control register, counter register, control, counter] per counter pair.
    Any ReadPerformanceCounterRegs();
    void WritePerformanceCounterRegs(const Any& entries);

    // Target list and selection. Target texts that name nothing raise TargetInvalid.
    Any AddTarget(const Any& probe);
    Any AddTarget(const Any& probe, const Any& options);
    Any AddTarget(const Any& probe, const Any& options, const Any& logger);
    Any AddTargetOn(const Any& probe, const std::string& location);
    Any UseTarget(const Any& probe);
    Any UseTarget(const Any& probe, const Any& options);
    Any UseTarget(const Any& probe, const Any& options, const Any& logger);
    Any UseTargetOn(const Any& probe, const std::string& location);
    void RemoveTarget(const std::string& probe);
    [[noreturn]] void UpdateTargets();
    void DoNotScanTargets();
    Any GetAllTargets();
    std::string GetFirstTarget();
    std::string GetNextTarget(const std::string& target);
    void SelectTarget(const std::string& target);
    std::string GetCurrentTarget();
    // One [probe, message, diagnostic files] list per probe whose scan failed.
    Any GetUnconnectedTargets();
    // The scan log of the probe, or of the probe scanned last.
    std::string GetScanTargetLog();
    std::string GetScanTargetLog(const std::string& probe);
    // A true value becomes the logger of every later scan; anything else silences scanning.
    void SetScanTargetLogger();
    void SetScanTargetLogger(const Any& logger);

    // The threads of the current target, in the target list's order.
    std::string GetFirstThread();
    std::string GetNextThread(const std::string& thread);
    Any GetAllThreads();
    bool IsChildThread(const std::string& thread);

    // Probes: the connected ones in their canonical texts, whether one is connected, and the
    // canonical text of an identifier (InvalidArgError "Cannot parse ProbeIdentifier as a valid
    // probe identifier" for one that names no probe kind).
    Any GetConnectedProbes();
    bool IsProbeConnected(const std::string& probe);
    std::string NormaliseProbeIdentifier(const std::string& probe);

    // Diagnostic files: the current target's comms' files, the library's records of a scanned
    // probe (an empty probe value: the probe scanned last), and the probe-protocol transaction
    // log without its first line.
    Any GetDiagnosticFileList();
    std::string GetDiagnosticFile(const std::string& name);
    Any GetDiagnosticFileListFromCommsCookie(const Any& probe);
    std::string GetDiagnosticFileFromCommsCookie(const Any& probe, const std::string& name);
    std::string GetCommsDiagnosticLog();
    std::string GetCommsErrorLog();

    // ---- Probe discovery and maintenance; target information ----
    // Reachable probes of a kind (empty or unknown: BusBlaster, then ZA-zez probes), each as
    // [identifier text, dotted address, port]; options are a mapping or name/value pairs.
    Any DiscoverProbes();
    Any DiscoverProbes(const std::string& kind);
    Any DiscoverProbes(const std::string& kind, const Any& options);
    // The identifier texts of the simulators installed on this host.
    Any GetConfiguredSimulators();
    // Connects to the probe with "force-disconnect" set and drops the connection, so that the
    // probe's current owner loses it. A text as options is the search location.
    void ForceDisconnectOwner(const Any& probe);
    void ForceDisconnectOwner(const Any& probe, const Any& options);
    void ForceDisconnectOwner(const Any& probe, const Any& options, const Any& progress);
    // Resets the probe's targets without adding the probe to the target list.
    void XQResetUnconnectedTarget(const Any& probe);
    void XQResetUnconnectedTarget(const Any& probe, const Any& options);
    void XQResetUnconnectedTarget(const Any& probe, const Any& options, const Any& progress);
    // The 14-element record of the current target, a list of records for a list of targets, or
    // the one-line text for a thread identifier text.
    Any GetTargetInfo();
    Any GetTargetInfo(const Any& targets);
    // The current core's configuration as [name, value] pairs.
    Any CpuInfo();
    // The current thread's operating-system record as an eight-element list.
    Any GetOSInfo();
    // Whether the current target is reached through a Linux debug stub; no checks, no call frame.
    bool UsesLinuxDebugStub();

    // ---- Threads and cores ----
    // The threads of the current target with a program file loaded (a Linux kernel standing for
    // its processes), and the current target's child threads.
    Any GetLoadedThreads();
    Any GetChildThreads();
    // Connects the current target until DisconnectThread; meanwhile the registry stays locked
    // against other processes. TargetAlreadyConnected when an earlier call holds it already.
    void ConnectThread();
    void LockThread();
    // After a reset nobody acknowledged, the connection is dropped by force.
    void DisconnectThread();
    void UnlockThread();
    // Tells the comms that the probe connection was lost and connects once again.
    void Reconnect();
    void BindTC(std::uint32_t tc, const Any& address);
    // The thread-context numbers, in the registry's order.
    Any GetTCs();
    void EnableCore(bool enable);
    bool IsCoreEnabled();

    // ---- Standard I/O, loggers and callback registration ----
    // A true value becomes the current target's writer of the output kind; an empty or false one
    // drops it (and switches LogF off).
    void SetStandardOutput();
    void SetStandardOutput(const Any& callback);
    void SetStandardError();
    void SetStandardError(const Any& callback);
    void SetThreadExitHandler();
    void SetThreadExitHandler(const Any& callback);
    void SetSharedLibLogger(const Any& callback);
    void SetLogF();
    void SetLogF(const Any& callback);
    // A true value becomes the current target's standard-input reader; anything else drops it.
    void SetStandardInput();
    void SetStandardInput(const Any& reader);
    // Answers the current target's waiting standard-input request when answer is non-zero.
    void SetStdinput(const std::string& text, int answer);
    // Replaces the script logger in the registry's logger tee; an empty value only removes it.
    void SetLogger(const Any& logger);
    void RefreshLoggerLevels();
    // Requests for standard input that no reader answers wait as events of their thread, to be
    // answered with SetStdinput; stays so for the life of the module.
    void EnableDelayedStdInput();

    // ---- Expressions ----
    // C expressions on the current thread. As text: signed values in the base when it lies in 2
    // to 35 (else 10), other integers likewise (else 16), floating values with "%f"; a script
    // error's message becomes the answer instead of being raised.
    std::string EvaluateExpression(const Any& expression);
    std::string EvaluateExpressionInternal(const Any& expression, int base);
    // The value as a number of its width and signedness; failures are raised.
    Any EvaluateSymbol(const Any& expression);
    // A breakpoint's log expression formatted in the thread the breakpoint identifier names, or
    // the text that says why it cannot be.
    std::string FormatExpression(const std::string& breakpoint, const std::string& expression,
                                 const std::string& location);
    // Error "Failed to set function call timeout" when the thread refuses.
    bool SetExpressionFunctionCallTimeout(int seconds);
    // The thread's call stack; the process-wide symbol lock is held until the last copy of the
    // reference is dropped (on the calling thread), so that a program-file reload cannot replace
    // the stack meanwhile. Error "Cannot access the call stack when the target is running" or
    // "No call stack data available".
    std::shared_ptr<CCallStack> GetCallStack(const STPID& thread);
    // The stack of a thread this call has checked and found stopped, without asking again.
    std::shared_ptr<CCallStack> StoppedCallStack(const STPID& thread);
    std::shared_ptr<CCallStack> CurrentCallStack();

    // ---- Memory access, fills, checks, copies, attributes and maps ----
    // Addresses count in units of the memory type (empty: type 0); a byte address that would
    // run past the end of a 32-bit target's address space is refused before anything moves.
    // Single values: reads answer the value in host byte order, writes answer nothing.
    Any ReadByte(const Any& address);
    Any ReadByte(const Any& address, const Any& memoryType);
    Any ReadWord(const Any& address);
    Any ReadWord(const Any& address, const Any& memoryType);
    Any ReadLong(const Any& address);
    Any ReadLong(const Any& address, const Any& memoryType);
    Any ReadQuad(const Any& address);
    Any ReadQuad(const Any& address, const Any& memoryType);
    Any ReadFloat(const Any& address);
    Any ReadFloat(const Any& address, const Any& memoryType);
    Any ReadDouble(const Any& address);
    Any ReadDouble(const Any& address, const Any& memoryType);
    void WriteByte(const Any& address, const Any& value);
    void WriteByte(const Any& address, const Any& value, const Any& memoryType);
    void WriteWord(const Any& address, const Any& value);
    void WriteWord(const Any& address, const Any& value, const Any& memoryType);
    void WriteLong(const Any& address, const Any& value);
    void WriteLong(const Any& address, const Any& value, const Any& memoryType);
    void WriteQuad(const Any& address, const Any& value);
    void WriteQuad(const Any& address, const Any& value, const Any& memoryType);
    void WriteFloat(const Any& address, const Any& value);
    void WriteFloat(const Any& address, const Any& value, const Any& memoryType);
    void WriteDouble(const Any& address, const Any& value);
    void WriteDouble(const Any& address, const Any& value, const Any& memoryType);
    // C strings of at most 4096 bytes; the text read ends at the first zero byte.
    std::string ReadString(const Any& address, const Any& length);
    std::string ReadString(const Any& address, const Any& length, const Any& memoryType);
    bool WriteString(const Any& address, const std::string& text);
    bool WriteString(const Any& address, const std::string& text, const Any& memoryType);
    // Wide strings are refused on this platform.
    std::string ReadWString(const Any& address, const Any& length);
    std::string ReadWString(const Any& address, const Any& length, const Any& memoryType);
    [[noreturn]] void WriteWString(const Any& address, const std::string& text);
    [[noreturn]] void WriteWString(const Any& address, const std::string& text,
                                   const Any& memoryType);
    // Blocks of elements of an element type (default 4: unsigned 32-bit integers).
    Any ReadMemoryBlock(const Any& address, const Any& count);
    Any ReadMemoryBlock(const Any& address, const Any& count, int elementType);
    Any ReadMemoryBlock(const Any& address, const Any& count, int elementType,
                        const Any& memoryType);
    Any ReadMemoryBlock(const Any& address, const Any& count, int elementType,
                        const Any& memoryType, const Any& addressSpace);
    // Writes the first count elements of the data; answers the count.
    Any WriteMemory(const Any& address, const Any& count, int elementType, const Any& data);
    Any WriteMemory(const Any& address, const Any& count, int elementType, const Any& data,
                    const Any& memoryType);
    Any WriteMemory(const Any& address, const Any& count, int elementType, const Any& data,
                    const Any& memoryType, const Any& addressSpace);
    Any WriteMemoryBlock(const Any& address, const Any& count, int elementType, const Any& data);
    Any WriteMemoryBlock(const Any& address, const Any& count, int elementType, const Any& data,
                         const Any& memoryType);
    Any WriteMemoryBlock(const Any& address, const Any& count, int elementType, const Any& data,
                         const Any& memoryType, const Any& addressSpace);
    // The probe's read-modify-write of 32-bit words: "=" replaces, "+" adds, "-" subtracts and
    // "^" flips the bits of the mask.
    void ReadModWrite(const Any& address, const Any& value);
    void ReadModWrite(const Any& address, const Any& value, const Any& mask);
    void ReadModWrite(const Any& address, const Any& value, const Any& mask,
                      const std::string& operation);
    void ReadModWrite(const Any& address, const Any& value, const Any& mask,
                      const std::string& operation, int elementCount);
    void ReadModWrite(const Any& address, const Any& value, const Any& mask,
                      const std::string& operation, int elementCount, const Any& memoryType);
    void ReadModWriteAtomic(const Any& address, const Any& value);
    void ReadModWriteAtomic(const Any& address, const Any& value, const Any& mask);
    void ReadModWriteAtomic(const Any& address, const Any& value, const Any& mask,
                            const std::string& operation);
    void ReadModWriteAtomic(const Any& address, const Any& value, const Any& mask,
                            const std::string& operation, int elementCount);
    void ReadModWriteAtomic(const Any& address, const Any& value, const Any& mask,
                            const std::string& operation, int elementCount, const Any& memoryType);
    // Fills and checks of sequences value + i * increment; a and b are the element size and
    // count in either order.
    bool InitMemory(const Any& address, const Any& a, const Any& b, const Any& value,
                    const Any& increment);
    bool InitMemory(const Any& address, const Any& a, const Any& b, const Any& value,
                    const Any& increment, const Any& memoryType);
    bool MemoryFill(const Any& address, const Any& a, const Any& b, const Any& value);
    bool MemoryFill(const Any& address, const Any& a, const Any& b, const Any& value,
                    const Any& memoryType);
    bool CheckMemory(const Any& address, const Any& a, const Any& b, const Any& value,
                     const Any& increment);
    bool CheckMemory(const Any& address, const Any& a, const Any& b, const Any& value,
                     const Any& increment, const Any& memoryType);
    // Copies at most 64 KiB of memory type 0 from one target to another.
    bool CopyData(const std::string& sourceTarget, const Any& sourceAddress, int elementSize,
                  int elementCount, const std::string& destinationTarget,
                  const Any& destinationAddress);
    // [data, attribute bytes]: one attribute byte per byte read, 0 where the access failed.
    Any ReadMemoryWithAttributes(const Any& address, const Any& count, int elementType,
                                 const Any& memoryType);
    // One attribute byte per address unit.
    Any ReadMemoryAttributes(const Any& address, const Any& count, const Any& memoryType);
    // One 13-value entry per named memory type of the current thread, in name order.
    Any GetMemoryDetails();
    Any GetMemoryDetails(bool flag);
    // [start, end, "r" | "w" | "rw" | ""] per range of the memory map.
    Any GetValidRanges(int memoryMap);
    // The memory type an address of the memory type belongs to, as the current thread places it.
    int ResolveMemorySpace(int memoryType, const Any& address);
    // One [memory type, source base, source unit, target base, target limit, target unit, target
    // memory type, access size, mask, shift, word swap] per address translation window of the
    // current thread, in memory-type order; empty for a thread without windows.
    Any GetAddressWindows();
    void SetMemoryAccessibility(int memoryMap, const Any& start, const Any& end);
    void SetMemoryAccessibility(int memoryMap, const Any& start, const Any& end,
                                const std::string& access);
    void EnableAllMemory();
    void EnableAllMemory(const std::string& probe);
    void ResetInternalMemoryCaches();
    // The copies of program ranges at other target addresses, kept by the current thread's
    // program-file context: [source start, source end) copied to the range of the same length at
    // the mapped start. A refused map or unmap raises Error "Failed to map address range" or
    // "Failed to unmap address range".
    bool MapAddressRange(std::uint64_t sourceStart, std::uint64_t sourceEnd,
                         std::uint64_t mappedStart);
    bool UnMapAddressRange(std::uint64_t start, std::uint64_t end);
    void ClearAddressRangeMaps();
    // [[source start, source end], [[start, end] of each copy, sorted]] per source range.
    Any GetMapList();

    // ---- Run control, stepping, resets and thread status ----
    // Run and stop requests. The single-target forms answer false for a thread already in the
    // wanted state; a list is released or halted core by core, each core's requests as one batch.
    bool Run();
    bool Run(const Any& threads);
    bool Stop();
    bool Stop(const Any& threads);
    bool RunTarget(const std::string& target);
    bool StopTarget(const std::string& target);
    // How many targets of the environment answered true.
    std::int32_t RunAllTargets();
    std::int32_t StopAllTargets();
    bool RunAllThreads();
    bool RunAllThreads(bool loadedOnly);
    bool StopAllThreads();
    bool StopAllThreads(bool loadedOnly);
    // Steps of the current target; a running thread raises ExecutionStateError. They answer true.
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
    void RunToAddress(const Any& address);
    void RunToAddress(const Any& address, const std::string& condition);
    bool IsRunning();
    bool IsTargetRunning(const std::string& target);
    // Soft-breakpoint use and its changeability, automatic soft breakpoints, the user stepping
    // method and whether the thread can step that way.
    Any GetSteppingMethods();
    void SetUserSteppingMethod(bool method);
    // The display name of a run-control request kind; "undef" for a value without one.
    static std::string StopKindName(std::int32_t kind);

    // Resets. A hard reset makes the reset core the current target and refreshes every target.
    void HardReset();
    void SoftReset();
    // An empty probe text switches the reset check (on when no flag is given); any other text
    // acknowledges the pending reset of that probe.
    void AcknowledgeReset(const std::string& probe);
    void AcknowledgeReset(const std::string& probe, bool flag);
    bool GetHaltAfterReset();
    bool CanSetHaltAfterReset();
    void SetHaltAfterReset(bool halt);

    // The nested status record of the current thread and its child threads (13 values; 14 for
    // an offline core).
    Any GetThreadStatus();

    // Target validation: TargetInvalid "Invalid Target" for an identifier the registry does not
    // know. The reset check, once a script turned it on, raises ResetOccurred while a reset of
    // the target's probe is unacknowledged and its board names a reset script; without one the
    // target hears event 40 and the call goes on.
    STPID CheckTarget(const STPID& target, bool checkReset);
    STPID ResolveTarget(const std::string& text, bool checkReset);
    STPID CurrentTarget();
    void ValidateTarget(const STPID& target);
    STPID CheckedCurrentTarget(bool checkReset);
    STPID ResolveTargetArgument(const Any& value, bool checkReset);
    // Each element with the reset check, in list order; the first failure ends the call. A text
    // is taken as one identifier.
    std::vector<STPID> ResolveTargetList(const Any& value);
    // Off until a script turns it on; the reset check of CheckTarget reports nothing until then.
    void SetResetCheckEnabled(bool enabled) { resetCheckEnabled_ = enabled; }
    bool ResetCheckEnabled() const { return resetCheckEnabled_; }
    // Whether the thread runs: its status, or after an optional refresh its last stop event.
    // Error "Unable to read target status on <target>" when the facade cannot answer.
    bool QueryRunning(const STPID& target, bool refresh);
    // IsRunning's answer for the target: its status refreshed, then QueryRunning with a refresh,
    // all under one registry lock.
    bool AnswerRunning(const STPID& target);
    // Refreshes the run status of the target from its comms, and first that of the hardware
    // thread under a software thread with a context of its own; a thread sharing its core's
    // context is left alone when skipShared.
    void RefreshStatus(const STPID& target, bool skipShared);
    std::vector<STPID> StatusRefreshList(const STPID& target, bool skipShared);
    // Why a thread could not be connected, as the script exception that says it:
    // UnrecoverableMemoryFault, CoreDisabled, CoreOffline or TargetDisconnected.
    [[noreturn]] void RaiseTargetUnavailable(const STPID& target);
    // Opens the connection for the target into the caller's object, or raises why it cannot.
    void ConnectOrRaise(std::unique_ptr<CVORN::ScopedConnection>& connection, const STPID& target);
    // For a question the program files answer: raises as ConnectOrRaise does for a thread that is
    // not registered, and otherwise neither connects the thread nor asks or locks its probe.
    void RaiseUnlessRegistered(const STPID& target);

    // Argument conversions. Numbers are taken as they are; a text that is not a plain number is
    // evaluated as an expression on the thread. Every failure names the value's argument.
    variant EvaluateArgument(const Any& value, const STPID& thread, bool flagA);
    std::uint8_t ToUInt8(const Any& value, const STPID& thread);
    std::uint16_t ToUInt16(const Any& value, const STPID& thread);
    std::uint32_t ToUInt32(const Any& value, const STPID& thread, bool flagA = false);
    // A byte as a 32-bit argument narrowed to its low 8 bits: a wider value that fits 32 bits
    // is kept modulo 256 instead of refused.
    std::uint8_t ToUInt32Argument(const Any& value, const STPID& thread);
    std::uint64_t ToUInt64Argument(const Any& value, const STPID& thread);
    // A negative indicator means that no address space was given.
    TargetAddress ToAddressValue(const Any& value, const STPID& thread, std::uint32_t space = 0,
                                 std::int32_t indicator = -1);
    // The memory-type number (bit 31 clear), and bit 31 of the argument.
    static std::uint32_t ToMemoryType(const Any& value);
    static bool MemoryTypeFlag(const Any& value);
    static bool MemoryTypeMatches(const Any& value, int accessKind);
    static VrellSerialNum ParseProbeIdentifier(const std::string& text,
                                               const std::string& argumentName);
    static VrellSerialNum ProbeIdentifierArgument(const Any& value);

    // Expression evaluation on a thread; a failure raises ExpressionEvaluationError
    // "Unable to evaluate expression '<text>' : <reason>" naming the argument.
    ExpressionValue EvaluateForTarget(const STPID& thread, const std::string& text, bool flagA,
                                      const std::string& argumentName);
    ExpressionValue EvaluateOnThread(CGenericThread& thread, const std::string& text, bool flagA,
                                     const std::string& argumentName, bool flagB, bool finalFlag);

    // Logger: the text goes to the callback registered for exactly this target and kind.
    void Log(const STPID& target, std::uint32_t kind, const std::string& text) override;
    // ExceptionDeferer: the first failure is kept, later ones are dropped.
    void DeferException(const Error& error) override;
    bool HasDeferredException() const override;
    // StandardInputReader: the target's reader, or empty text without one.
    std::string ReadStandardInput(const STPID& target, std::int32_t count) override;
    bool HasStandardInputReader(const STPID& target) override;
    // ThreadCallbacks: drops the target's callbacks.
    bool TargetRemoved(const STPID& target) override;

    // Output callbacks per target and output kind, and input readers per target.
    void SetTargetCallback(const STPID& target, std::uint32_t kind,
                           boost::shared_ptr<Writer> writer);
    void SetStandardInputReader(const STPID& target, boost::shared_ptr<Reader> reader);

    Environment& environment() const { return *environment_; }
    CVORN& registry() const { return *registry_; }
    zel::logger& scanLogger() const { return *scanLogger_; }

private:
    // ---- Registers: private ----
    // The processor type code of the thread.
    std::uint32_t ProcessorTypeOf(const STPID& target);
    // The register value as scripts see it, floating registers of the thread's definitions
    // as floating values when floatsAsFloats.
    Any MakeRegisterValue(const integer_variant& value, bool floating, bool floatsAsFloats);

    // ---- Breakpoints: private ----

    // ---- Breakpoint queries: private ----
    // The record a file-server operation works on: the shared one (an empty identifier) for
    // global, else that of the checked current target.
    STPID FileServerRecordOwner(bool global);
    void StoreFileServerRoot(const std::string& root, const std::string& cwd, bool global);
    // Bodies shared with InitialiseData, which checks the target once for all of them.
    Any BreakpointConfiguration(const STPID& target);
    Any SupportedBreakpoints(const STPID& target);
    // The identifier of the breakpoint of the search kind at the address, preferring an active
    // one; empty when none, or when activeOnly and none is active.
    std::string BreakpointAtAddress(const STPID& target, const TargetAddress& address,
                                    int searchKind, bool activeOnly);

    // ---- Symbols: private ----
    Any EvaluateFrameSymbol(const STPID& target, std::int32_t level, const std::string& text,
                            std::uint32_t formatFlags, std::uint32_t formatArgument,
                            std::uint32_t options, ProgramSymbolTables* tables);
    // The text evaluated on the target's thread and described: [description list, value], and
    // with format flags other than all ones also the display text and its literal text. The
    // description's location is where the register table puts its own symbols, else where the
    // value was read from (its address, or the names of the registers that hold it).
    Any DescribeAndEvaluate(const STPID& target, const std::string& text, std::uint32_t formatFlags,
                            std::uint32_t formatArgument, std::uint32_t options,
                            ProgramSymbolTables* tables);

    // ---- Trace and profilers: private ----
    class TraceState;
    TraceState& traceState();
    // The current target, after the call's first step, checked with the reset check.
    STPID RealTimeTraceTarget();
    std::shared_ptr<TraceState> traceState_;

    // ---- Program files: private ----
    // Every backslash of the path becomes "/"; the file must then exist.
    static void CheckInputFile(std::string& path, const std::string& argumentName);
    // The current target, validated and connected into the caller's object for the operation.
    STPID ConnectedCurrentTarget(std::unique_ptr<CVORN::ScopedConnection>& connection);
    // The load of LoadHex and LoadSREC through their reader; failure starts the message of a
    // file that loads nothing or whose download fails.
    template <class Reader>
    void LoadTextObjectFile(const std::string& path, const char* failure);
    // Downloads the parsed file to the target's thread under the registry's lock; false when it
    // has no chunks or a write fails. An unknown target raises TargetInvalid.
    bool DownloadTextObjectFile(CTextObjectFile& reader, CProgress& progress, const STPID& target);
    // The listener that ForceAssertionFailure chose.
    AssertListenerSlot assertListener_;

    // ---- Channels and command lists: private ----
    class ChannelsState;
    ChannelsState& channelsState();
    void CheckChannel(const STPID& target, int channel);
    bool SwapsChannelElements(const STPID& target, int byteOrder);
    // Takes count bytes of the current target's channel, fetching until they are there or the
    // time-out in seconds passed (negative: never, 0: after one fetch); the bytes still missing.
    std::uint32_t ReadChannelBytes(int channel, std::uint32_t count, std::int32_t timeout,
                                   std::vector<std::uint8_t>& bytes);
    // Shared: the state's type is complete only where the operations are built.
    std::shared_ptr<ChannelsState> channelsState_;

    // ---- Probe settings: private ----
    // The probe of the current target, checked with the reset check.
    VrellSerialNum CheckedCurrentProbe();
    // The probe of a script's text, or that of the checked current target for an empty text.
    VrellSerialNum NamedOrCurrentProbe(const std::string& probe);
    // The cores of the probe the text names; none for a probe that is not connected.
    std::vector<STPIDCore> ProbeCores(const std::string& probe);

    // ---- OS, overlays and caches: private ----
    // Whether the registry connected the thread's OS debug stub.
    bool ConnectOSDebugStub(const STPID& thread);
    void SwitchOSDebugOff(const STPID& thread);
    // One TLB entry of the current target, checked again for each entry.
    Any ReadTLBEntry(std::uint32_t index, bool guest);

    // ---- Probe discovery and information: private ----
    // The GetTargetInfo answer for one target: its record, or its one-line text.
    Any TargetInfo(const STPID& target, bool oneLine);

    // ---- Threads and cores: private ----
    // The walk of the current target's threads.
    std::vector<STPID> WalkThreads();

    // ---- Standard I/O and callbacks: private ----
    // Writer registration of the output kind for the current target (also for the channel and
    // file-server operations).
    void RegisterWriter(std::uint32_t kind, const Any& callback);
    // The same for a target checked already.
    void RegisterWriter(const STPID& target, std::uint32_t kind, const Any& callback);
    // Made on first use; the elaborated name declares the class in the namespace.
    class TargetOutputReceiver& OutputReceiver();
    std::shared_ptr<TargetOutputReceiver> outputReceiver_;

    // ---- Expressions: private ----

    // ---- Memory: private ----
    // The element machinery every memory operation shares. Addresses are in units of the
    // memory type; the element size must cover at least one unit.
    void CheckElementSize(const STPID& target, const Any& memoryType, std::uint32_t size);
    // The size of a valid element type whose elements the memory type takes.
    std::uint32_t CheckedElementSize(const STPID& target, const Any& memoryType, int elementType);
    // Raises the read error on a hard failure.
    MemoryAccessResults ReadBlock(const STPID& target, const TargetAddress& address,
                                  std::uint32_t size, std::uint32_t count, void* destination,
                                  const MemoryAccessDescriptor& access, std::uint8_t* attributes,
                                  bool convert);
    // The block's results as they come, hard failures included, for a caller that shows each
    // failed stretch itself.
    MemoryAccessResults ReadBlockResults(const STPID& target, const TargetAddress& address,
                                         std::uint32_t size, std::uint32_t count, void* destination,
                                         const MemoryAccessDescriptor& access,
                                         std::uint8_t* attributes, bool convert);
    void ReadElements(const STPID& target, const TargetAddress& address, std::uint32_t size,
                      std::uint32_t count, void* destination, const Any& memoryType);
    void WriteElements(const STPID& target, const TargetAddress& address, std::uint32_t size,
                       std::uint32_t count, const void* source, const Any& memoryType);
    [[noreturn]] static void ThrowMemoryAccessError(const char* format,
                                                    const TargetAddress& address,
                                                    std::uint32_t memoryType,
                                                    const MemoryAccessResults& results);
    // One element of size bytes into value, and from the value convert makes once the target
    // is connected.
    void ReadScalar(const Any& address, const Any& memoryType, std::uint32_t size, void* value);
    void WriteScalar(const Any& address, const Any& memoryType, std::uint32_t size,
                     const std::function<void(const STPID&, void*)>& convert);
    double FloatingArgument(const Any& value, const STPID& target);
    Any ReadBlockValue(const Any& address, const Any& count, int elementType, const Any& memoryType,
                       const Any& addressSpace);
    Any WriteBlockValue(const Any& address, const Any& count, int elementType, const Any& data,
                        const Any& memoryType, const Any& addressSpace);
    TargetAddress BlockAddress(const Any& address, const Any& addressSpace, const STPID& target);
    void ReadModifyWrite(const Any& address, const Any& value, const Any& mask,
                         const std::string& operation, int elementCount, const Any& memoryType,
                         bool atomic);
    // Fills (check false) or checks the sequence chunk by chunk.
    bool SequenceOverMemory(const Any& address, const Any& a, const Any& b, const Any& value,
                            const Any& increment, const Any& memoryType, bool check);

    // ---- Run control: private ----
    // One run-control request on one target, after the state check; raises on refusal.
    void ExecuteRunControl(const STPID& target, std::int32_t kind, const TargetAddress& address,
                           const std::string& condition, bool moreFollow);
    // As ExecuteRunControl, answering false rather than raising ExecutionStateError.
    bool TryExecuteRunControl(const STPID& target, std::int32_t kind);
    std::int32_t ExecuteOnAll(std::int32_t kind);
    bool RunStopList(const Any& threads, std::int32_t kind);
    bool RunStopThreads(const std::vector<STPID>& threads, std::int32_t kind, bool batching);
    bool RunStopAllThreads(bool loadedOnly, std::int32_t kind);
    bool StepCurrent(std::int32_t kind, const std::string& condition);
    // Mode 1: a Linux kernel thread; mode 2: a Linux application thread; else any Linux thread.
    bool OSThreadFilter(const STPID& thread, std::int32_t mode);
    void RefreshUnlessFiltered(const STPID& target);
    Any ThreadStatusRecord(const STPID& thread, bool child, bool parentStepOut);
    std::string ThreadStatusText(const STPID& thread, std::uint32_t runStatus);

    // AddTarget, or UseTarget when useOnly.
    Any ScanProbe(const Any& probe, const Any& options, const Any& logger, bool useOnly);

    std::map<STPID, std::map<std::uint32_t, boost::shared_ptr<Writer>>> targetCallbacks_;
    std::map<STPID, boost::shared_ptr<Reader>> standardInputReaders_;
    std::unique_ptr<Environment> environment_;
    CVORN* registry_;
    DeferredError deferred_;
    boost::shared_ptr<zel::logger> scanLogger_;
    boost::shared_ptr<zel::logger> scriptLogger_;
    bool resetCheckEnabled_ = false;
};

} // namespace Scripting

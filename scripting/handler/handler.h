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
class ExpressionValue;

namespace zel {
class logger;
}

namespace Scripting {

class Any;
class Environment;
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

    // The step before an operation's own work.
    void BeginCall();
    // Raises the parked failure with its own class, if one is parked.
    void ThrowDeferredException();
    // Disconnects every target of the process and drops the script logger; the handler, its
    // tables and a parked failure stay.
    void Disconnect();

    // The library's version, "major.minor.revision".
    std::string GetVersion();
    std::string GetName();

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
    Any GetProgramFile();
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

    // ---- Probe configuration, settings, setting items, board support files and teams ----

    // ---- OS awareness, overlays, caches, TLB and performance counters ----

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

    // ---- Threads and cores ----

    // ---- Standard I/O, loggers and callback registration ----

    // ---- Expressions ----

    // ---- Memory access, fills, checks, copies, attributes and maps ----

    // ---- Run control, stepping, resets and thread status ----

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
    // Each element with the reset check, in list order; the first failure ends the call.
    std::vector<STPID> ResolveTargetList(const Any& value);
    // Off until a script turns it on; the reset check of CheckTarget reports nothing until then.
    void SetResetCheckEnabled(bool enabled) { resetCheckEnabled_ = enabled; }
    bool ResetCheckEnabled() const { return resetCheckEnabled_; }
    // Whether the thread runs: its status, or after an optional refresh its last stop event.
    // Error "Unable to read target status on <target>" when the facade cannot answer.
    bool QueryRunning(const STPID& target, bool refresh);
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

    // Argument conversions. Numbers are taken as they are; a text that is not a plain number is
    // evaluated as an expression on the thread. Every failure names the value's argument.
    variant EvaluateArgument(const Any& value, const STPID& thread, bool flagA);
    std::uint8_t ToUInt8(const Any& value, const STPID& thread);
    std::uint16_t ToUInt16(const Any& value, const STPID& thread);
    std::uint32_t ToUInt32(const Any& value, const STPID& thread, bool flagA = false);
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
    // ---- Program files: private ----
    // Every backslash of the path becomes "/"; the file must then exist.
    static void CheckInputFile(std::string& path, const std::string& argumentName);
    // The current target, validated and connected into the caller's object for the operation.
    STPID ConnectedCurrentTarget(std::unique_ptr<CVORN::ScopedConnection>& connection);
    // The load of LoadHex and LoadSREC; format 0 Intel HEX, 1 Motorola S-record.
    void LoadTextObjectFile(const std::string& path, int format);
    // The listener that ForceAssertionFailure chose.
    AssertListenerSlot assertListener_;

    // ---- Channels and command lists: private ----

    // ---- Probe settings: private ----

    // ---- OS, overlays and caches: private ----

    // ---- Probe discovery and information: private ----

    // ---- Threads and cores: private ----

    // ---- Standard I/O and callbacks: private ----

    // ---- Expressions: private ----

    // ---- Memory: private ----

    // ---- Run control: private ----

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

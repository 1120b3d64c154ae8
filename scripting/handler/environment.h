#pragma once

// What is global to the module, as the handler reaches it: the target registry, the current
// target, identity and version, and the probes the script has connected.

#include "debug/targets/stpid.h"
#include "foundation/numbers/target_address.h"
#include "protocol/client/connection_options.h"
#include "protocol/client/probe_identifier.h"
#include "scripting/handler/target_event.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CVORN;
class ThreadCallbacks;
struct CBreakpointRequest;
struct ScanFailure;

namespace zel {
class bin_progress;
class logger;
} // namespace zel

namespace Scripting {

// The later of the file's modification and status-change times in seconds, or the current time
// when the file cannot be examined: what a load records and what tells a file changed since.
std::int64_t ProgramFileTimeStamp(const std::string& path);

class Environment {
public:
    virtual ~Environment();

    virtual CVORN* Registry() = 0;
    virtual STPID CurrentTarget() = 0;
    // Disconnects every probe of the script and empties the target list.
    virtual void Disconnect() = 0;
    // Raises Error "RE-dadozi does not have a profiler".
    [[noreturn]] virtual void GetProfiler() = 0;
    // Raises Error "RE-dadozi does not have an internal simulator".
    [[noreturn]] virtual void GetInternalSimulator() = 0;
    // "major.minor.revision".
    virtual std::string GetVersion() = 0;
    virtual std::string GetName() = 0;
    // Removed targets are reported to the callbacks.
    virtual void RegisterThreadCallbacks(ThreadCallbacks* callbacks) = 0;
    // Finishes the target work that notifications left since the last call.
    virtual void ProcessPendingTargets(zel::logger& logger) = 0;

    // The targets of the connected probes in order; the empty identifier ends the walk.
    virtual STPID GetFirstTarget() = 0;
    virtual STPID GetNextTarget(const STPID& target) = 0;
    // Raises InvalidArgError "Target identifier not found" naming the argument for a target the
    // registry does not know.
    virtual void SelectTarget(const STPID& target, const std::string& argumentName) = 0;
    virtual STPID GetFirstThread() = 0;
    virtual STPID GetNextThread(const STPID& thread) = 0;
    virtual std::vector<VrellSerialNum> GetConnectedProbes() = 0;
    // Scans the probe, refusing one that is connected already; the first target found becomes
    // the current one.
    virtual std::vector<STPID> AddTarget(const VrellSerialNum& probe,
                                         const Nail::OptionMap& options, zel::logger& logger) = 0;
    // As AddTarget after disconnecting everything, unless the probe is the only one connected.
    virtual std::vector<STPID> UseTarget(const VrellSerialNum& probe,
                                         const Nail::OptionMap& options, zel::logger& logger) = 0;
    virtual std::vector<STPID> GetAllTargets() = 0;
    virtual std::map<VrellSerialNum, ScanFailure> GetUnconnectedTargets() = 0;
    // True when a failure record of the probe was dropped.
    virtual bool RemoveTarget(const VrellSerialNum& probe) = 0;
    virtual std::vector<std::string> GetDiagnosticFileList(const VrellSerialNum& probe) = 0;
    virtual std::string GetDiagnosticFile(const VrellSerialNum& probe, const std::string& name) = 0;

    // Resets and queued events of the target list; an environment without one has neither.
    // A probe stays reset-pending from a reset of one of its targets until it is acknowledged.
    virtual bool IsResetPending(const VrellSerialNum& probe);
    // Raises TargetInvalid "Not connected to probe ..." for a probe the registry does not know.
    virtual void AcknowledgeReset(const VrellSerialNum& probe);
    // The thread's events in arrival order, taken off its queue.
    virtual std::vector<TargetEvent> TakeThreadEvents(const STPID& thread);
    // From now on, requests for standard input that no reader answers wait as events of their
    // thread (kind 32) instead of being answered at once.
    virtual void EnableDelayedStdInput();

    virtual std::vector<STPID> GetChildThreads(const STPID& thread) = 0;
    // The probe's cores.
    virtual std::vector<STPIDCore> GetBoardSupport(const VrellSerialNum& probe) = 0;

    // Operating-system awareness: connects the thread's OS debug stub and answers the bit of
    // the OS it reports (1, 2, 4 or 16). Error "Unable to connect to debug stub, please check
    // connection or debug stub version" or "Unable to identify operating system", the stub
    // disconnected again.
    virtual std::uint32_t EnableOSDebug(const STPID& thread) = 0;
    virtual void DisableOSDebug(const STPID& thread) = 0;

    // Program files of the current target. The loads raise LoadProgramFileError "Failed to get
    // ProgFile for current target" while the target has no program-file container, which it has
    // only once a program-file loader serves it; the unloads then do nothing.
    // Loads the file with the load flags onto the current target (or the thread the load moves
    // to, which it answers); the logger hears the scan of threads the load announces.
    virtual STPID LoadProgramFile(const std::string& path, std::uint32_t flags, bool second,
                                  const std::string& commandLine, zel::bin_progress& progress,
                                  zel::logger& logger);
    virtual void LoadProgramFileSymbols(const std::string& path, const TargetAddress& address,
                                        zel::bin_progress& progress);
    virtual void UnloadProgramFileSymbols(const std::string& name);
    // Whether there was program information to unload.
    virtual bool UnloadProgramFileInfo();

    // The trace hardware the cores of one probe share, driven by its trace owner (the probe's
    // coherence manager) where there is one. The configuration words are the first thread's of
    // the thread's target; words 1 and 3 are the owner's.
    virtual std::uint32_t NumTraceEntries(const STPID& thread) = 0;
    virtual void SetTraceConfig(const STPID& thread, const std::vector<std::uint32_t>& words) = 0;
    virtual std::vector<std::uint32_t> GetTraceConfig(const STPID& thread) = 0;
    virtual std::uint32_t GetTraceWordSize(const STPID& thread) = 0;
    // The group's members (each core of the probe once, the owner left out) are prepared and
    // started before the owner, and stopped before it.
    virtual void StartTrace(const STPID& thread) = 0;
    virtual void StopTrace(const STPID& thread) = 0;
    // The trace read from the owner (or the thread), each word the thread hands over as its
    // four bytes, least significant first.
    virtual std::vector<std::uint8_t> ReadTrace(const STPID& thread, std::uint32_t count,
                                                bool flag) = 0;
    // Calibration and the probe's trace width are the owner's; a thread without an owner passes
    // the empty identifier on, which the registry refuses as an unknown target.
    virtual void InitTraceCalibration(const STPID& thread, std::int32_t value) = 0;
    virtual void TraceCalibrate(const STPID& thread, std::int32_t value, bool flag) = 0;
    virtual std::int32_t ProbeWidth(const STPID& thread) = 0;
    // Each member's configuration text, followed by "[section 2]\n" where it is not empty, and
    // at the end the owner's.
    virtual std::string GetTraceConfiguration(const STPID& thread) = 0;
    virtual std::int32_t GetTraceTypes(const STPID& thread) = 0;

    // Creates the breakpoint on the thread; its number goes to the out word (0 when none was
    // made) and the registry's message to the text; the preferred number is taken when it is
    // free (0: the next one). A lower layer's runtime failure becomes Error with its text.
    virtual bool CreateBreakpoint(const STPID& thread, std::uint32_t& breakpoint,
                                  const CBreakpointRequest& request, bool flag, std::string& text,
                                  std::uint32_t preferred) = 0;
};

} // namespace Scripting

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
struct ScanFailure;

namespace zel {
class bin_progress;
class logger;
} // namespace zel

namespace Scripting {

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
};

} // namespace Scripting

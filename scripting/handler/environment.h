#pragma once

// What is global to the module, as the handler reaches it: the target registry, the current
// target, identity and version, and the probes the script has connected.

#include "debug/targets/stpid.h"

#include <string>

class CVORN;
class ThreadCallbacks;

namespace zel {
class logger;
}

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
};

} // namespace Scripting

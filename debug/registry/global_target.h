#pragma once

// The registry of everything connected: one entry per probe (or simulator, demonstration target,
// remote agent), each with its SoCs and their targets. Every facade entry point takes the
// registry lock before it looks anything up: the process's recursive mutex first, then the
// cross-process lock of every registered probe in ascending identifier order.

#include "debug/comms/probe_lock.h"
#include "debug/registry/probe_record.h"
#include "debug/targets/stpid.h"
#include "debug/targets/target.h"
#include "foundation/ipc/named_mutex.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace zel {
class logger;
}

class CGenericThread;
class CGlobalComms;
class CObjFileManagerImpl;
class ExecTraceManager;
class TargetGroupInfo;
class TargetNotifier;
struct FileServerSettings;
struct ProbeDescription;

// The registry lock: the registry mutex and one probe lock per probe registered when it was
// taken. Released in reverse: the probe locks last to first, then the registry mutex.
class GlobalVrellLock {
public:
    using ScopedRegistryLock = std::unique_lock<std::recursive_mutex>;

    explicit GlobalVrellLock(std::shared_ptr<ScopedRegistryLock> registryLock);
    GlobalVrellLock(const GlobalVrellLock&) = delete;
    GlobalVrellLock& operator=(const GlobalVrellLock&) = delete;
    ~GlobalVrellLock();

    std::size_t ProbeLockCount() const { return probeLocks.size(); }

private:
    friend class CGlobalTarget;
    std::shared_ptr<ScopedRegistryLock> registryLock;
    std::vector<std::shared_ptr<CVrellLock>> probeLocks;
};

using GlobalVrellLockPtr = boost::shared_ptr<GlobalVrellLock>;

class CGlobalTarget {
public:
    using ProbeMap = std::map<VrellSerialNum, std::shared_ptr<Probe>>;

    // None of the objects given is owned; each must outlive the registry. programFileManager,
    // execTraceManager and targetGroupInfo may be null.
    CGlobalTarget(zel::logger& logger, CObjFileManagerImpl* programFileManager,
                  CGlobalComms& globalComms, ExecTraceManager* execTraceManager,
                  TargetGroupInfo* targetGroupInfo);
    CGlobalTarget(const CGlobalTarget&) = delete;
    CGlobalTarget& operator=(const CGlobalTarget&) = delete;
    ~CGlobalTarget();

    // Blocks without limit. A probe lock that cannot be taken releases everything taken so far,
    // the registry mutex included, and propagates.
    GlobalVrellLockPtr Lock();
    // The registry mutex alone, for questions answered from what this process holds (the
    // threads' program files and symbol tables, their address widths): no probe lock, so another
    // process that holds a probe never makes them wait.
    GlobalVrellLockPtr LockRegistryAlone();
    // A script call begins (CGenericComms::DoubtKeptStatus, for every probe). Takes the registry
    // mutex only, never a probe lock.
    void DoubtKeptStatuses();
    static void LockInPlace(GlobalVrellLockPtr& storage, CGlobalTarget& registry);
    static void LockInPlace(GlobalVrellLockPtr& storage,
                            const std::shared_ptr<CGlobalTarget>& registry);

    // Lookups; the caller holds the registry lock. The Get forms throw Scripting::TargetInvalid,
    // the Find forms answer null.
    Probe& GetProbe(const VrellSerialNum& probe);
    SoC& GetSoC(const VrellSerialNum& probe, std::int32_t socIndex);
    CGenericTarget& GetTarget(const STPIDCore& core);
    CGenericTarget* FindTarget(const STPIDCore& core);
    CGenericThread* FindThread(const STPID& id);
    bool IsValidThread(const STPID& id);
    std::vector<VrellSerialNum> ProbeIds() const;
    const ProbeMap& Probes() const { return probes; }

    // Builds the probe's records from the description and registers the probe; the caller holds
    // the registry lock. boardFiles, sharedSettings and notifier are handed to every target and
    // may be null. A failure leaves nothing registered; Scripting::FailedToConnectToProbe comes
    // with the diagnostic files the comms could read.
    Probe* ConnectTargets(const ProbeDescription& description, const BoardSupportFiles* boardFiles,
                          zel::logger& logger, FileServerSettings* sharedSettings,
                          TargetNotifier* notifier, std::int32_t facadeWord);

    // Nothing happens for a probe that is not registered.
    void DisconnectProbe(const VrellSerialNum& probe);
    // Drops every probe; keeps the exclusive flag and the enable-all-memory set.
    void Clear();

    // From now on, connecting a probe also takes its connection lock.
    CGlobalTarget& AcquireTargetsExclusively();
    bool ExclusiveAcquisition() const { return exclusiveAcquisition; }
    // The "Invalid" identifier stands for every probe, now and later.
    void EnableAllMemory(const VrellSerialNum& probe);
    bool AllMemoryEnabledFor(const VrellSerialNum& probe) const;

    zel::logger& Logger() const { return *logger; }
    CGlobalComms& GlobalComms() const { return *globalComms; }
    CObjFileManagerImpl* ProgramFileManager() const { return programFileManager; }
    ExecTraceManager* GetExecTraceManager() const { return execTraceManager; }
    TargetGroupInfo* GetTargetGroupInfo() const { return targetGroupInfo; }

    // Where the probes' lock files live; the system's lock directory unless a test names another
    // (ending with "/"). Applies to probes connected afterwards.
    void SetLockDirectory(const std::string& directory) { lockDirectory = directory; }
    const std::string& LockDirectory() const { return lockDirectory; }

    // What the targets ask the registry about threads and targets of other cores.
    TargetLookup& Lookup();

private:
    class RegistryLookup;

    ProbeMap probes;
    bool exclusiveAcquisition = false;
    std::recursive_mutex registryMutex;
    zel::logger* logger;
    CObjFileManagerImpl* programFileManager;
    CGlobalComms* globalComms;
    std::set<VrellSerialNum> enableAllMemory;
    ExecTraceManager* execTraceManager;
    TargetGroupInfo* targetGroupInfo;
    std::string lockDirectory;
    std::unique_ptr<RegistryLookup> lookup;
};

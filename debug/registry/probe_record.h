#pragma once

// The live records of a connected probe: the probe with its cross-process locks and
// configuration items, and each SoC with the targets of its cores. The registry builds them from
// a connection description and keeps them until the probe is disconnected.

#include "debug/comms/comms.h"
#include "debug/comms/description_head.h"
#include "debug/comms/probe_description.h"
#include "debug/comms/probe_lock.h"
#include "debug/targets/stpid.h"
#include "debug/targets/target.h"
#include "foundation/numbers/integer_variant.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace zel {
class logger;
}

class CGlobalTarget;
struct Probe;

class SoC : public DescriptionHead {
public:
    using TargetMap = std::map<std::int32_t, std::shared_ptr<CGenericTarget>>;

    SoC(const SoCDescription& description, Probe& probe);
    SoC(const SoC&) = delete;
    SoC& operator=(const SoC&) = delete;
    ~SoC();

    std::int32_t Index() const { return index; }
    std::int32_t SocArgument() const { return socArgument; }
    Probe& GetProbe() const { return *probe; }

    TargetMap::const_iterator begin() const { return targets.begin(); }
    TargetMap::const_iterator end() const { return targets.end(); }
    TargetMap::const_iterator find(std::int32_t coreIndex) const { return targets.find(coreIndex); }
    const TargetMap& Targets() const { return targets; }

    // Files a target under its core index; an index already present keeps the first.
    bool AddTarget(std::int32_t coreIndex, std::shared_ptr<CGenericTarget> target);
    // What the targets of the SoC share: the breakpoint indices they draw from and the targets
    // made so far, lowest core first.
    const SocTargets& Shared() const { return shared; }

private:
    std::int32_t index;
    std::int32_t socArgument;
    SocTargets shared;
    TargetMap targets;
    Probe* probe;
};

struct Probe : public DescriptionHead {
public:
    using SoCMap = std::map<std::int32_t, std::shared_ptr<SoC>>;

    // Opens the probe's lock files (zel::mutex_error when one cannot be opened) in lockDirectory
    // (ending with "/"); takes no lock.
    Probe(CGlobalTarget& registry, const CommsPtr& comms, zel::logger& logger,
          const ProbeDescription& description, bool allMemory, std::int32_t facadeWord,
          const std::string& lockDirectory);
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;
    ~Probe();

    VrellSerialNum GetProbeId() const { return probe; }
    CGlobalTarget& Registry() const { return *registry; }
    const CommsPtr& Comms() const { return comms; }
    zel::logger& Logger() const { return *logger; }
    const boost::shared_ptr<void>& Attachment() const { return attachment; }
    const std::shared_ptr<recursive_mutex>& Lock() const { return lock; }
    bool AllMemory() const { return allMemory; }
    std::int32_t FacadeWord() const { return facadeWord; }

    SoCMap::const_iterator begin() const { return socs.begin(); }
    SoCMap::const_iterator end() const { return socs.end(); }
    SoCMap::const_iterator find(std::int32_t socIndex) const { return socs.find(socIndex); }
    const SoCMap& SoCs() const { return socs; }
    // Files a SoC under its index; an index already present keeps the first. Returns the filed one.
    SoC& AddSoC(std::shared_ptr<SoC> soc);

    // The identifiers of all targets: SoCs in index order, within a SoC by core index.
    std::vector<STPIDCore> TargetIds() const;

    // One attempt at the connection lock; held until the record goes. Another process holding it
    // is Scripting::FailedToConnectToProbe.
    void AcquireConnectionLock();
    bool HoldsConnectionLock() const { return connectionLock.Held(); }

    const ConfigItemMap& ConfigItems() const { return configItems; }
    // A missing name throws std::runtime_error.
    integer_variant GetConfigItem(const std::string& name) const;
    // Writes the setting through the comms when it differs; failures are logged, not thrown.
    integer_variant SetConfigItem(const std::string& name, const integer_variant& value);
    // Reads every setting again and logs the ones that changed.
    void RefreshConfigItems();

    // The clock in kHz now in effect.
    std::uint32_t SetJTAGClock(std::uint32_t khz);
    std::uint32_t GetJTAGClock() const;

    std::uint32_t CreateTeam(const std::vector<STPID>& members);
    void DeleteTeam(std::uint32_t team);
    TeamList ListTeams();

    // The identifier under which the probe's settings are read and written.
    STPID SettingsId() const;

private:
    CGlobalTarget* registry;
    CommsPtr comms;
    zel::logger* logger;
    boost::shared_ptr<void> attachment;
    ConfigItemMap configItems;
    std::shared_ptr<recursive_mutex> lock;
    SoCMap socs;
    // Declared after the SoCs, so that the connection lock is released before they go.
    ProbeConnectionLock connectionLock;
    bool allMemory;
    std::int32_t facadeWord;
};

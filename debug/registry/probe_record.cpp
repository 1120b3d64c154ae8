/*
 * Keeps the state of one connected probe and passes requests about it to the comms. A SoC files
 * each target twice, in an owning map and in a raw list the targets share, and the two are changed
 * together. The configuration items are a local copy of the probe's settings: writing and
 * refreshing talk to the comms and bring the copy up to date, while plain reads and the JTAG clock
 * are answered from the copy. The calls here take no registry or probe lock themselves.
 */
#include "debug/registry/probe_record.h"

#include "debug/registry/registry_texts.h"
#include "foundation/log/logger.h"
#include "foundation/text/strings.h"
#include "protocol/client/device_base.h"

#include <stdexcept>
#include <utility>

SoC::SoC(const SoCDescription& description, Probe& probe)
    : DescriptionHead(description), index(description.index), socArgument(description.socArgument),
      probe(&probe) {}

// The targets go before the shared breakpoint indices they draw from.
SoC::~SoC() {
    // The shared list holds raw pointers into the map below, so it is emptied first and never
    // points at a destroyed target.
    shared.targets.clear();
    targets.clear();
}

bool SoC::AddTarget(std::int32_t coreIndex, std::shared_ptr<CGenericTarget> target) {
    // Taken before the move below, which leaves target empty.
    CGenericTarget* raw = target.get();
    // On a duplicate index the shared list stays untouched, so both containers keep describing the
    // same targets.
    if (!targets.emplace(coreIndex, std::move(target)).second) {
        return false;
    }
    // Appends in call order, so the list is lowest core first when the cores are added in
    // ascending order.
    shared.targets.push_back(raw);
    return true;
}

Probe::Probe(CGlobalTarget& registry, const CommsPtr& comms, zel::logger& logger,
             const ProbeDescription& description, bool allMemory, std::int32_t facadeWord,
             const std::string& lockDirectory)
    : DescriptionHead(description), registry(&registry), comms(comms), logger(&logger),
      attachment(description.attachment), configItems(description.configItems),
      lock(std::make_shared<recursive_mutex>(ProbeLockName(description.probe), lockDirectory)),
      connectionLock(description.probe, lockDirectory), allMemory(allMemory),
      facadeWord(facadeWord) {}

Probe::~Probe() = default;

SoC& Probe::AddSoC(std::shared_ptr<SoC> soc) {
    const std::int32_t index = soc->Index();
    // For an index already filed, emplace inserts nothing and yields the existing entry, so the
    // reference returned can be a different SoC from the one passed in.
    return *socs.emplace(index, std::move(soc)).first->second;
}

std::vector<STPIDCore> Probe::TargetIds() const {
    std::vector<STPIDCore> ids;
    for (const auto& soc : socs) {
        for (const auto& target : *soc.second) {
            ids.push_back(target.second->id());
        }
    }
    return ids;
}

void Probe::AcquireConnectionLock() {
    connectionLock.Acquire();
}

// Settings are addressed by a full thread identifier, so the probe's own settings use thread 0 of
// core 0 of SoC 0, whether or not such a target is filed.
STPID Probe::SettingsId() const {
    return STPID::ForThread(STPIDCore(probe, 0, 0), 0);
}

// Answers from the local copy without asking the probe, so the value is as old as the last write
// or refresh.
integer_variant Probe::GetConfigItem(const std::string& name) const {
    const auto found = configItems.find(name);
    if (found == configItems.end()) {
        throw std::runtime_error(zel::format_text(registry_texts::no_config_item, name.c_str()));
    }
    return found->second;
}

// The value returned is empty on success, on no change and on a logged failure alike; the result
// is found in the configuration items.
integer_variant Probe::SetConfigItem(const std::string& name, const integer_variant& value) {
    const auto found = configItems.find(name);
    if (found == configItems.end()) {
        logger->log(zel::log_level::debug, std::string(),
                    zel::format_text(registry_texts::no_config_item, name.c_str()));
        return integer_variant();
    }
    const std::string requested = value.to_string();
    try {
        const STPID id = SettingsId();
        // The comparison uses a fresh read because the local copy may be out of date. The copy is
        // corrected even when no write follows.
        const integer_variant current = comms->ReadSetting(id, name);
        found->second = current;
        if (current == value) {
            logger->log(
                zel::log_level::debug, std::string(),
                zel::format_text(registry_texts::config_already, name.c_str(), requested.c_str()));
            return integer_variant();
        }
        logger->log(zel::log_level::debug, std::string(),
                    zel::format_text(registry_texts::config_changing, name.c_str(),
                                     current.to_string().c_str(), requested.c_str()));
        // A value that carries no width of its own is written with width 4.
        const std::uint32_t width = value.width() != 0 ? value.width() : 4;
        comms->WriteSetting(id, name, value, width);
        // The probe may settle on another value than the one asked for. If 10000 is requested and
        // 8000 reads back, 8000 is stored and a warning names both.
        const integer_variant readBack = comms->ReadSetting(id, name);
        found->second = readBack;
        if (readBack != value) {
            logger->log(zel::log_level::warning, std::string(),
                        zel::format_text(registry_texts::config_did_not_change, name.c_str(),
                                         requested.c_str(), readBack.to_string().c_str()));
        }
    } catch (const std::runtime_error& error) {
        logger->log(
            zel::log_level::warning, std::string(),
            zel::format_text(registry_texts::config_change_failed, name.c_str(), error.what()));
    }
    return integer_variant();
}

void Probe::RefreshConfigItems() {
    // The old items are kept aside for comparison, and the list is rebuilt from nothing so that a
    // setting the probe no longer lists disappears.
    const ConfigItemMap previous = configItems;
    configItems.clear();
    try {
        const STPID id = SettingsId();
        for (const std::string& name : comms->ReadSettingList(id)) {
            const integer_variant value = comms->ReadSetting(id, name);
            configItems[name] = value;
            const auto before = previous.find(name);
            // A name not seen before is compared with an empty value, so a new setting is logged
            // as changed unless its value equals the empty one.
            const integer_variant old =
                before == previous.end() ? integer_variant() : before->second;
            if (old != value) {
                logger->log(zel::log_level::info, std::string(),
                            zel::format_text(registry_texts::config_has_changed, name.c_str(),
                                             value.to_string().c_str()));
            }
        }
    } catch (const std::exception& error) {
        logger->log(zel::log_level::error, std::string(),
                    zel::format_text(registry_texts::config_read_failed, error.what()));
    }
}

// The kHz figure is first turned into this probe's setting value. The clock returned comes from
// what the probe read back, so it can differ from khz; if the write fails, it reflects the last
// value stored.
std::uint32_t Probe::SetJTAGClock(std::uint32_t khz) {
    SetConfigItem(Nail::kJtagClockSetting, Nail::JtagClockSettingValue(probe, khz));
    return GetJTAGClock();
}

std::uint32_t Probe::GetJTAGClock() const {
    // Computed from a copy of the stored items, with no traffic to the probe.
    const Nail::SettingMap settings(configItems.begin(), configItems.end());
    return Nail::JtagClockKHz(probe, settings);
}

std::uint32_t Probe::CreateTeam(const std::vector<STPID>& members) {
    return comms->CreateTeam(probe, std::vector<STPID>(members));
}

void Probe::DeleteTeam(std::uint32_t team) {
    comms->DeleteTeam(probe, team);
}

TeamList Probe::ListTeams() {
    return comms->ListTeams(probe);
}

#pragma once

// The base of every core model's settings: it registers the core with the session's settings
// manager for its SoC and core number and the kinds of debug machinery it has, and receives a
// notification whenever a write concerns it. The core's own settings live in the manager's
// entry for the core, so a core model created again for the same SoC and core finds the values
// written for it before.

#include "probe_server/probe/settings_manager.h"
#include "probe_server/probe/settings_observer.h"
#include "probe_server/probe/settings_record.h"

#include <cstdint>

// The kinds with which the core models register.
namespace core_kinds {
constexpr std::uint32_t mips_core = setting_kind::mips | setting_kind::dbu | setting_kind::ejtag;
constexpr std::uint32_t coherence_manager = setting_kind::mips;
constexpr std::uint32_t korva_core = setting_kind::korva;
// Takes every setting written at probe scope and never adds to the kinds available.
constexpr std::uint32_t quv_core = 0;
} // namespace core_kinds

class settings_core : public settings_observer {
public:
    settings_core(settings_manager& manager, std::uint32_t soc, std::uint32_t core,
                  std::uint32_t kinds);
    // The entry and its values stay with the manager.
    ~settings_core() override;
    settings_core(const settings_core&) = delete;
    settings_core& operator=(const settings_core&) = delete;

    // The manager's probe values, whole; the core models read probe-level fields through it.
    const settings_record& core_settings() const noexcept;
    // This core's own settings.
    core_part& own_settings() noexcept { return own_; }
    const core_part& own_settings() const noexcept { return own_; }

    settings_manager& manager() const noexcept { return *manager_; }
    std::uint32_t soc_number() const noexcept { return soc_; }
    std::uint32_t core_number() const noexcept { return core_; }

private:
    friend class settings_manager;

    // Null once the manager has gone.
    settings_manager* manager_;
    std::uint32_t soc_;
    std::uint32_t core_;
    core_part& own_;
};

#pragma once

// The tests' session utilities with target settings of the test's choice.

#include "foundation/settings/section_impl.h"
#include "probe_server/target_settings.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <map>
#include <string>

namespace korva_sim_testing {

class settings_utilities : public xq_testing::sim_utilities {
public:
    // Setting key to text.
    explicit settings_utilities(const std::map<std::string, std::string>& settings)
        : settings_("", "false", "false") {
        zel::persistence::iosection section = zel::persistence::make_section_impl();
        for (const auto& [key, value] : settings) {
            section.set(key, value);
        }
        settings_.apply(section);
    }
    const config::target_settings& target_settings() override { return settings_; }

private:
    config::target_settings_impl settings_;
};

} // namespace korva_sim_testing

#include "probe_server/probe/settings_core.h"

settings_core::settings_core(settings_manager& manager, std::uint32_t soc, std::uint32_t core,
                             std::uint32_t kinds)
    : manager_(&manager), soc_(soc), core_(core),
      own_(manager.register_core(*this, soc, core, kinds)) {}

settings_core::~settings_core() {
    if (manager_ != nullptr) {
        manager_->unregister_core(*this, soc_, core_);
    }
}

const settings_record& settings_core::core_settings() const noexcept {
    return manager_->probe_values();
}

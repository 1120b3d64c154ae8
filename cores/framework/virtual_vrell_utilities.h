#pragma once

// The host services that a simulator session hands to each of its targets: logging, the
// settings of the target, the memory path to target memory and the memory map that processors
// register their memories with, and the canceller of long waits. The simulator connections
// implement it; processors and their helpers only use it.

#include "foundation/log/circular_log.h"

class canceller;

namespace config {
class target_settings;
} // namespace config

namespace memory {
class accessor;
class registrar;
} // namespace memory

namespace simulator {

class virtual_vrell_utilities : public zel::write_logger {
public:
    ~virtual_vrell_utilities() override;

    virtual const config::target_settings& target_settings() = 0;
    // Target memory through the memory map and the address translators of the target.
    virtual memory::accessor& memory() = 0;
    // The building side of the same map.
    virtual memory::registrar& memory_registrar() = 0;
    virtual ::canceller& canceller() = 0;
};

} // namespace simulator

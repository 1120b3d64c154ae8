#pragma once

// The host services that a simulator session hands to each of its targets: logging, the
// settings of the target, the memory path to target memory and the memory map that processors
// register their memories with, and the canceller of long waits. The simulator connections
// implement it; processors and their helpers only use it.
//
// The session object also keeps the session's diagnostic logs, makes the utilities of each
// further target (which share its loggers, logs and settings), holds the channel stores of the
// simulated targets and serves the host calls of simulated programs. Those operations have
// defaults here so that small utilities of tests need only what they use: a default refuses
// with not_supported_error or answers "nothing".

#include "foundation/log/circular_log.h"

#include <cstdint>
#include <memory>

class canceller;

namespace config {
class target_settings;
} // namespace config

namespace memory {
class accessor;
class map;
class registrar;
class translator_registrar;
} // namespace memory

namespace sim_channels {
class store;
} // namespace sim_channels

namespace simulator {

// The argument words of a host call made by a simulated program, and where its result goes.
class processor_callstack {
public:
    virtual ~processor_callstack();
    // The first count argument words of the calling thread, word 0 first.
    virtual void read_arguments(std::uint32_t count, std::uint32_t* words) = 0;
    virtual void set_result(std::uint32_t status, std::uint32_t value) = 0;
};

// Blocks for one poll interval of a simulator wait.
class waiter {
public:
    virtual ~waiter();
    virtual void wait(std::uint32_t microseconds, std::uint32_t flags) = 0;
};

class virtual_vrell_utilities : public zel::write_logger {
public:
    ~virtual_vrell_utilities() override;

    virtual const config::target_settings& target_settings() = 0;
    // Target memory through the memory map and the address translators of the target.
    virtual memory::accessor& memory() = 0;
    // The building side of the same map.
    virtual memory::registrar& memory_registrar() = 0;
    virtual ::canceller& canceller() = 0;

    // The utilities of a further target of the same session.
    virtual std::shared_ptr<virtual_vrell_utilities> child();
    // The session's circular server log (the "XQ ... Log" diagnostic files).
    virtual zel::circular_log* server_log();
    // The simulator's own log, or null when the session has none.
    virtual zel::circular_log* simulator_log();
    // Where the simulator's own output goes; the session makes its simulator log on first use.
    // These utilities themselves by default.
    virtual zel::logger& simulator_logger();
    // The channels of one simulated target, made on first request.
    virtual std::shared_ptr<sim_channels::store> sample_channels(std::int32_t target);
    virtual memory::map* memory_map();
    virtual memory::translator_registrar* translators();
    virtual simulator::waiter& waiter();
    // The host calls of a simulated program; true when the call was one and was served.
    virtual bool ruv_log_call(std::uint32_t thread, processor_callstack& stack);
    virtual bool bios_call(std::uint32_t thread, processor_callstack& stack);
};

} // namespace simulator

#pragma once

// The factory of links to simulators behind the MIPS Debug Interface. A link that cannot be made
// is not a failure of the session: it is logged ("Failed to attach to <sim> : <why>") and the
// session gets a failed link with no targets, which reports the reason when a target is asked
// for. The link itself comes from the creator given at construction.

#include "simulators/comms/comms_factory.h"

#include <functional>
#include <memory>

namespace simulator {

class mdi_comms_factory : public comms_factory {
public:
    using creator = std::function<std::shared_ptr<basic_simulator_comms>(
        const config::target_settings&, zel::logger&, std::uint32_t)>;

    explicit mdi_comms_factory(creator make) : make_(std::move(make)) {}

    // Only std::runtime_error becomes a failed link; any other failure passes.
    std::shared_ptr<basic_simulator_comms> create(const config::target_settings& settings,
                                                  zel::logger& logger,
                                                  std::uint32_t session_parameter) override;

private:
    creator make_;
};

} // namespace simulator

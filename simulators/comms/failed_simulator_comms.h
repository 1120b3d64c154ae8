#pragma once

// The link of a session whose simulator could not be reached: it has no targets, and asking for
// one reports why the simulator could not be reached.

#include "simulators/simulator_comms.h"

#include <string>

namespace simulator {

class failed_simulator_comms : public basic_simulator_comms {
public:
    explicit failed_simulator_comms(std::string reason) : reason_(std::move(reason)) {}

    int target_count() override;
    // Raises exceptions::connection_lost with the reason.
    simcore_comms& target(int index) override;

    const std::string& reason() const { return reason_; }

private:
    std::string reason_;
};

} // namespace simulator

#pragma once

// What the processors of simulator targets share beyond the interface: the session utilities
// they were made with, and the last run state they saw of each thread.

#include "cores/framework/simulator_processor.h"
#include "cores/framework/virtual_vrell_utilities.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

namespace simulator {

class processor_base : public processor {
public:
    // The utilities outlive the processor.
    explicit processor_base(virtual_vrell_utilities& utilities) : utilities_(utilities) {}

    virtual_vrell_utilities& utilities() noexcept override { return utilities_; }

protected:
    // A thread's last run state and its detail.
    using last_state = std::pair<std::uint32_t, std::uint32_t>;

    std::optional<last_state> last_state_of(std::uint32_t thread) const;
    void set_last_state(std::uint32_t thread, last_state state) { last_states_[thread] = state; }
    void forget_last_state(std::uint32_t thread) { last_states_.erase(thread); }
    void forget_last_states() { last_states_.clear(); }

private:
    virtual_vrell_utilities& utilities_;
    std::map<std::uint32_t, last_state> last_states_;
};

} // namespace simulator

#include "cores/framework/processor_base.h"

namespace simulator {

std::optional<processor_base::last_state>
processor_base::last_state_of(std::uint32_t thread) const {
    const auto found = last_states_.find(thread);
    if (found == last_states_.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace simulator

#include "bsp/tests/support/recording_progress.h"

namespace bsp_testing {

std::vector<std::string> recording_progress::texts(int level) const {
    std::vector<std::string> found;
    for (const message& m : messages_) {
        if (m.level >= level) {
            found.push_back(m.text);
        }
    }
    return found;
}

} // namespace bsp_testing

/*
 * Logs the sleep even when frozen, so a test can still count polls.
 */
#include "cores/access/tests/support/stepping_clock.h"

namespace access_testing {

void stepping_clock::sleep_us(std::uint64_t microseconds) {
    sleeps.push_back(microseconds);
    if (!frozen) {
        now_ += microseconds;
    }
}

} // namespace access_testing

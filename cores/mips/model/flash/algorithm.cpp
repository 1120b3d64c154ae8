#include "cores/mips/model/flash/algorithm.h"

#include "cores/framework/timeouts.h"
#include "foundation/os/elapsed_timer.h"

namespace flash {

timing timing::real() {
    return timing{[] { return elapsed_timer::now_us(); },
                  [](std::uint64_t milliseconds) { sleep_ms(milliseconds); }};
}

algorithm::~algorithm() = default;

} // namespace flash

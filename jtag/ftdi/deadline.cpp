/*
 * Bounds one wait loop: the clock is created running, the first check ignores it, and later checks
 * throw once elapsed time reaches the limit.
 */
#include "jtag/ftdi/deadline.h"

#include <utility>

namespace ftdi {

namespace {

const char* const timed_out = "Timed out ";

} // namespace

deadline::deadline(std::string name, std::uint64_t limit_us)
    : clock_(zel::timer::running), limit_us_(limit_us), name_(std::move(name)) {}

void deadline::check() {
    if (first_check_) {
        first_check_ = false;
        return;
    }
    if (clock_.elapsed() >= limit_us_) {
        throw error(timed_out + name_);
    }
}

} // namespace ftdi

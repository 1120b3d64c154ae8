/*
 * Derives a core's life state and live flags from the comms' power answer, and turns raised flags
 * into history bits that outlast them.
 */
#include "cores/mips/model/core_status.h"

#include "cores/access/target_comms.h"

#include <utility>

core_status::core_status(std::shared_ptr<target_comms> comms) : comms_(std::move(comms)) {}

void core_status::refresh() {
    const bool powered = comms_->simple_action(0, comms_action::is_powered);
    set_flag(core_status_flag::powered_off, !powered);
    set_flag(core_status_flag::reset_now, false);
    if (!powered) {
        state_ = core_life::powered_off;
    } else if (state_ == core_life::powered_off || state_ == core_life::in_reset) {
        // Power alone lifts only the powered-off and in-reset states; not connected, online and
        // the others pass a refresh unchanged.
        state_ = core_life::powered;
    }
}

void core_status::set_flag(std::uint32_t flag, bool on) noexcept {
    if (!on) {
        flags_ &= ~flag;
        return;
    }
    if ((flag & core_status_flag::powered_off) != 0) {
        flags_ |= core_status_flag::power_loss_history;
    }
    // A reset goes into the history when the flag rises from 0, a power loss at each raise.
    if ((flag & core_status_flag::reset_now) != 0 && (flags_ & core_status_flag::reset_now) == 0) {
        flags_ |= core_status_flag::reset_history;
    }
    flags_ |= flag;
}

void core_status::record_reset() noexcept {
    set_flag(core_status_flag::reset_now, true);
    set_flag(core_status_flag::reset_now, false);
}

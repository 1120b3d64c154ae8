#include "cores/korva/core_status_tracker.h"

#include "cores/access/target_comms.h"
#include "cores/access/target_comms_korva.h"
#include "foundation/log/server_log.h"

#include <exception>
#include <utility>

namespace korva {

namespace {

constexpr std::uint8_t clocked = 0x01;
constexpr std::uint8_t out_of_reset = 0x02;
constexpr std::uint8_t reset_history = 0x08;
constexpr std::uint32_t korva_probe_address = 0x04800000u;
constexpr std::uint32_t jov_probe_address = 0x04800FE0u;
constexpr std::uint32_t jov_id = 0x0F01u;

} // namespace

core_status_tracker::core_status_tracker(target_comms_korva& comms, int log_soc, int log_core,
                                         connect_hook on_connect)
    : comms_(comms), log_soc_(log_soc), log_core_(log_core), on_connect_(std::move(on_connect)) {}

void core_status_tracker::note_event(std::uint32_t bits, bool set) {
    if (!set) {
        flags_ &= ~bits;
        return;
    }
    if ((bits & core_event::power_loss_latch) != 0) {
        if ((flags_ & core_event::power_loss_latch) == 0) {
            flags_ |= core_event::powered_off;
        }
        flags_ |= core_event::power_loss_latch;
    }
    if ((bits & core_event::reset_latch) != 0) {
        if ((flags_ & core_event::reset_latch) == 0) {
            flags_ |= core_event::reset_occurred;
        }
        flags_ |= core_event::reset_latch;
    }
    flags_ |= bits & ~(core_event::power_loss_latch | core_event::reset_latch);
}

void core_status_tracker::clear_reported_events() noexcept {
    flags_ &= ~(core_event::powered_off | core_event::reset_occurred);
}

void core_status_tracker::clear_latched_events() noexcept {
    flags_ &= ~(core_event::power_loss_latch | core_event::reset_latch);
}

void core_status_tracker::note_presence(bool present) {
    note_event(core_event::power_loss_latch, !present);
    note_event(core_event::reset_latch, false);
}

void core_status_tracker::reconnected() {
    if (!offline_) {
        return;
    }
    offline_ = false;
    log_message(log_soc_, log_core_, server_log_level::warning, "update_status",
                "Core has come back online re-connecting \n");
    if (on_connect_) {
        on_connect_(false);
    }
}

std::uint8_t core_status_tracker::update_status(bool poll_jtag, bool jov) {
    const bool present = comms_.simple_action(0, comms_action::is_powered);
    note_presence(present);
    if (!present) {
        status_ = system_status::absent;
        return status_;
    }
    if (status_ == system_status::disabled) {
        return status_;
    }
    // A target back from a power loss needs a reset and a start before anything else: it is
    // never ready straight away, whatever its JTAG status says.
    if (status_ == system_status::absent || status_ == 3) {
        status_ = system_status::needs_start;
        return status_;
    }
    if (comms_.simple_action(0, comms_action::has_zeljtag_v12_min)) {
        if (poll_jtag) {
            const std::uint8_t jtag = comms_.read_jtag_status();
            if ((jtag & out_of_reset) == 0) {
                status_ = system_status::in_reset;
            } else if ((jtag & reset_history) != 0) {
                note_event(core_event::reset_latch, true);
                note_event(core_event::reset_latch, false);
                if (reset_expected_) {
                    reset_expected_ = false;
                } else {
                    log_message(log_soc_, log_core_, server_log_level::warning, "update_status",
                                jov ? "JTAG Status reports history of reset on JOV - doing "
                                      "nothing\n"
                                    : "JTAG Status reports history of reset - doing nothing!!\n");
                }
                status_ = system_status::ready;
            } else if ((jtag & clocked) == 0) {
                if (!offline_) {
                    log_message(log_soc_, log_core_, server_log_level::warning, "update_status",
                                "Core has gone offline (clocks and/or power gated off) \n");
                }
                status_ = system_status::offline;
                offline_ = true;
            } else {
                status_ = system_status::ready;
                reconnected();
            }
        }
    } else if (status_ == system_status::offline) {
        try {
            std::uint32_t word = 0;
            memory::request request(
                0, zel::make_range32(jov ? jov_probe_address : korva_probe_address, 4),
                reinterpret_cast<std::uint8_t*>(&word), 0);
            if (comms_.read(request, false)) {
                if (!jov) {
                    status_ = system_status::ready;
                    reconnected();
                } else if ((word >> 16) == jov_id) {
                    status_ = system_status::ready;
                }
            }
        } catch (const std::exception&) {
            // An unreadable core stays off line.
        }
    }
    return status_;
}

void core_status_tracker::refresh_presence() {
    const bool present = comms_.simple_action(0, comms_action::is_powered);
    note_presence(present);
    if (!present) {
        status_ = system_status::absent;
    } else if (status_ == system_status::absent || status_ == 3) {
        status_ = system_status::needs_start;
    }
}

void channel_ring::init(std::uint32_t size) noexcept {
    capacity = size;
    count = 0;
    start = 0;
}

void channel_ring::advance(std::uint32_t n) noexcept {
    // In 64 bits, and by the remainder, so that any n keeps start inside the ring.
    const std::uint64_t total = std::uint64_t{count} + n;
    if (total <= capacity) {
        count = static_cast<std::uint32_t>(total);
        return;
    }
    if (capacity == 0) {
        count = 0;
        start = 0;
        return;
    }
    start = static_cast<std::uint32_t>((std::uint64_t{start} + total - capacity) % capacity);
    count = capacity;
}

std::uint32_t channel_ring::end_index() const noexcept {
    std::uint64_t end = std::uint64_t{start} + count;
    while (capacity != 0 && end > capacity) {
        end -= capacity;
    }
    return static_cast<std::uint32_t>(end);
}

} // namespace korva

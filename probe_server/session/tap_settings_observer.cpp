/*
 * Carries changed probe settings over to the TAP, the server's log level and the stored JTAG
 * clock. Each on_ method handles one setting and passes the value on, with set_edge shared by the
 * two edge settings. Two settings are guarded by state: the protocol by the owner's operating
 * mode, the edges by the TAP's current protocol, so a switch to JTAG has to come before an edge
 * change.
 */
#include "probe_server/session/tap_settings_observer.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"

namespace {

const char* const protocol_locked_text = "Cannot change tap protocol in autodetect or table mode";
const char* const edge_locked_text = "Cannot change JTAG edge in non JTAG mode";

} // namespace

tap_settings_observer::tap_settings_observer(std::shared_ptr<tap> jtag, settings_manager& settings,
                                             probe_identity& identity, const operating_mode& mode)
    : tap_(std::move(jtag)), settings_(&settings), identity_(&identity), mode_(&mode) {}

tap_settings_observer::~tap_settings_observer() = default;

void tap_settings_observer::on_log_level(std::uint32_t value) {
    set_log_level(static_cast<int>(value));
}

void tap_settings_observer::on_assert_dint(std::uint32_t value) {
    // Nonzero means asserted, so 2 acts like 1; the same holds for the other two sideband lines.
    tap_->set_sideband(sideband::debug_interrupt, value != 0);
}

void tap_settings_observer::on_assert_nhardreset(std::uint32_t value) {
    tap_->set_sideband(sideband::hard_reset, value != 0);
}

void tap_settings_observer::on_assert_ntrst(std::uint32_t value) {
    tap_->set_sideband(sideband::trst, value != 0);
}

// If 25000000 is asked for and the TAP settles on 20000000, then 20000000 goes into both the live
// setting and the stored identity.
void tap_settings_observer::on_jtag_clock(std::uint32_t value) {
    // The TAP may not make the clock asked for; the one in force is what the host reads back
    // and what the probe starts with next time.
    const std::uint32_t in_force = tap_->set_jtag_clock(value);
    settings_->probe_values().probe.jtag_clock = in_force;
    identity_->save_jtag_clock(in_force);
}

void tap_settings_observer::on_jtag_logging(std::uint32_t value) {
    tap_->set_scan_logging(value != 0);
}

void tap_settings_observer::on_timeout_scale(std::uint32_t value) {
    tap_->set_timeout_factor(value);
}

void tap_settings_observer::on_tap_protocol(std::uint32_t value) {
    // Only these two modes have no SoC handlers built on the present link; autodetect and table
    // mode do.
    if (*mode_ != operating_mode::uncommitted && *mode_ != operating_mode::scan_only) {
        exceptions::raise_category_error(exceptions::code::not_available, protocol_locked_text);
    }
    // The setting's 0 is mapped to the JTAG constant by name; other values go to the TAP as they
    // are.
    tap_->set_protocol(value == 0 ? jtag_protocol::jtag : static_cast<int>(value));
}

void tap_settings_observer::on_jtag_input_edge(std::uint32_t value) {
    set_edge(jtag_edge::tdo_sample, value);
}

void tap_settings_observer::on_jtag_output_edge(std::uint32_t value) {
    set_edge(jtag_edge::output, value);
}

void tap_settings_observer::set_edge(int which, std::uint32_t value) {
    if (tap_->protocol() != jtag_protocol::jtag) {
        exceptions::raise_category_error(exceptions::code::not_available, edge_locked_text);
    }
    tap_->set_jtag_edge(which, static_cast<int>(value));
}

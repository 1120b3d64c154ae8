#pragma once

// The probe-level reactions to setting changes: JTAG settings become calls of the session's
// TAP, the JTAG clock actually in force is kept as the setting's value and in the probe's INI
// file, and the log level becomes the server's. The target handler is this observer (its
// second base, after target) and is registered with the session's settings manager; every
// other setting is only stored.
//
// The two refusals (changing the link protocol once the chain is described, changing a JTAG
// edge on a non-JTAG link) are target-command errors with code 9 and come before any TAP call;
// errors of the TAP pass through. Either way the settings manager puts the old value back.

#include "probe_server/probe/probe_identity.h"
#include "probe_server/probe/settings_manager.h"
#include "probe_server/probe/settings_observer.h"
#include "probe_server/target.h"

#include "jtag/tap/tap.h"

#include <cstdint>
#include <memory>

class tap_settings_observer : public settings_observer {
public:
    // The mode is read at each notification; it belongs to the owner, which may still be
    // building it when this part is made.
    tap_settings_observer(std::shared_ptr<tap> jtag, settings_manager& settings,
                          probe_identity& identity, const operating_mode& mode);
    ~tap_settings_observer() override;

    void on_log_level(std::uint32_t value) override;
    void on_assert_dint(std::uint32_t value) override;
    void on_assert_nhardreset(std::uint32_t value) override;
    void on_assert_ntrst(std::uint32_t value) override;
    void on_jtag_clock(std::uint32_t value) override;
    void on_jtag_logging(std::uint32_t value) override;
    void on_timeout_scale(std::uint32_t value) override;
    void on_tap_protocol(std::uint32_t value) override;
    void on_jtag_input_edge(std::uint32_t value) override;
    void on_jtag_output_edge(std::uint32_t value) override;

private:
    void set_edge(int which, std::uint32_t value);

    std::shared_ptr<tap> tap_;
    settings_manager* settings_;
    probe_identity* identity_;
    const operating_mode* mode_;
};

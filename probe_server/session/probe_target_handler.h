#pragma once

// The probe side of one session: everything the command handlers reach the hardware through.
//
//   identity ()        names, model number, firmware version and JTAG clock of the probe;
//                      what read_probe_info reports and what the firmware commands use.
//   settings ()        the per-probe and per-core settings store.
//   session_tap ()     the session's JTAG chain (shared: the target handler and the objects it
//                      creates hold it too); the command handler brackets every command with
//                      its statistics and read_probe_info reports its adapter kind.
//   events ()          the periodic events: monitor (id 0, every 1 ms), thermal (id 1, every
//                      5 s) and the command-list timed events that hosts set up.
//   session_target ()  the target handler that serves the target interface; nearly every
//                      command is one call of it.
//   host_history ()    the cores' reset and power-off history as each connected host sees it
//                      (the run-control and reset commands keep it).
//
// Built with the session and destroyed with it; members are released in reverse order
// (target, events, TAP, settings, identity). Main thread only.

#include "jtag/tap/tap.h"
#include "probe_server/probe/probe_identity.h"
#include "probe_server/probe/settings_manager.h"
#include "probe_server/session/host_event_history.h"
#include "probe_server/target.h"
#include "probe_server/target_settings.h"
#include "probe_server/timer_events.h"

#include <functional>
#include <memory>

class probe_target_handler {
public:
    // Makes the session's target handler once identity, settings, TAP and events are in place.
    using target_maker = std::function<std::shared_ptr<target>(probe_target_handler&)>;

    // Builds the whole probe side from the target settings: identity from the settings' name,
    // default settings, the TAP by build_tap (never fails: a TAP that cannot be built becomes a
    // retrying TAP), the session's target handler, then the monitor and thermal events.
    explicit probe_target_handler(const config::target_settings& settings,
                                  probe_locations places = probe_locations::from_environment());

    // The same with a TAP and a target of the caller's choice (other probes, tests). A null TAP
    // is built by build_tap.
    probe_target_handler(const config::target_settings& settings, std::shared_ptr<tap> jtag,
                         const target_maker& make_target,
                         probe_locations places = probe_locations::from_environment());

    probe_target_handler(const probe_target_handler&) = delete;
    probe_target_handler& operator=(const probe_target_handler&) = delete;
    ~probe_target_handler();

    // Where the probe keeps its files.
    const probe_locations& places() const noexcept { return places_; }
    probe_identity& identity() noexcept { return identity_; }
    settings_manager& settings() noexcept { return settings_; }
    tap& session_tap() noexcept { return *tap_; }
    const std::shared_ptr<tap>& shared_tap() const noexcept { return tap_; }
    timer_event_list& events() noexcept { return events_; }
    target& session_target() noexcept { return *target_; }
    const std::shared_ptr<target>& shared_target() const noexcept { return target_; }
    host_event_history& host_history() noexcept { return host_history_; }

    // Runs the periodic events that are due; the command handler's idle step.
    void run_due_events();

private:
    probe_locations places_;
    probe_identity identity_;
    settings_manager settings_;
    std::shared_ptr<tap> tap_;
    timer_event_list events_;
    std::shared_ptr<target> target_;
    host_event_history host_history_;
};

// The session's target handler over the probe target handler's TAP, events and settings.
std::shared_ptr<target> make_session_target(probe_target_handler& probe);

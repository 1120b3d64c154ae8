#pragma once

// Building the TAP of a probe session from the comms kind in front of the "sim" setting:
//   "tinytap"    the XQtiny library           (target settings)
//   "sockettap"  a simulated chain over TCP   (target settings)
//   "busblaster" an FTDI-based probe          (target settings)
//   "qb34"       the QB34 probe's scan engine (probe settings)
// The software TAPs come with their adaptor stacks. A session must get a TAP even when none
// can be built, so that the host can still connect and read the failure: build_tap then hands
// out a retrying TAP that reports it on use and tries again on reconnect.

#include "jtag/tap/tap.h"
#include "probe_server/probe/settings_manager.h"
#include "probe_server/target_settings.h"

#include <functional>
#include <memory>

namespace qb34 {
class device_nodes;
}

// Never fails with a std::exception: a TAP that cannot be built is logged (level 2, source
// "build_tap") and replaced by a retryable_tap whose reconnect runs the same creation again.
// Both settings objects must outlive the TAP (the retry and the QB34 engine refer to them).
std::shared_ptr<tap> build_tap(const config::target_settings& settings,
                               settings_manager& probe_settings);

// Builds the TAP for the kind. An unknown kind fails with exceptions::simulator_error
// "Unknown protocol: <kind>"; the TAPs' own construction failures pass on, except that a QB34
// engine that cannot be opened is logged and replaced by a j3_tap_faulty.
std::shared_ptr<tap> try_build_tap(const config::target_settings& settings,
                                   settings_manager& probe_settings);

// Where a "qb34" TAP opens the probe's device nodes. Without a provider (the probe itself) it
// opens the system's nodes; a program that stands in for the probe's hardware in the same
// process sets one before serving, and each TAP built then opens the nodes it provides.
using qb34_nodes_provider = std::function<std::unique_ptr<qb34::device_nodes>()>;
void set_qb34_nodes_provider(qb34_nodes_provider provider);

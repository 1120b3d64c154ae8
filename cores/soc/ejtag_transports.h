#pragma once

// The transports of MIPS cores with classic EJTAG, as the core creation makes them: over the
// core's EJTAG TAPs on the chain ("mips_ejtag", "mips_ejtag_behind_mux") or over the APB bus
// of a MIPS Debug Hub ("mips_mdh"). Each is the EJTAG register access of its kind, a 32-bit
// debug engine over it and the EJTAG target comms around the engine.

#include "cores/access/target_comms.h"
#include "cores/soc/core_creation.h"

#include <memory>

// The transport of one core; empty for a request that no EJTAG transport serves (another
// tap_type, no TAP, or a 64-bit core, for which no engine exists yet). The engine reads the
// core's settings record of the request's settings manager (built-in defaults without one) and
// the core's descriptor in the request's chain table, which must outlive the transport.
std::shared_ptr<target_comms> make_ejtag_transport(const transport_request& request);

// Registers make_ejtag_transport as the transport factory of both EJTAG access kinds.
void register_ejtag_transports();

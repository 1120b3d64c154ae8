#pragma once

// The transports of MIPS release-6 cores behind a debug unit, as the core creation makes them:
// over the cluster's DBU TAP on the chain ("mips_oci", "mips_oci_behind_mux") or over the APB
// bus of a MIPS Debug Hub ("mips_oci_apb"). Each is the DBU comms over the DBU register access
// of its kind.
//
// The cores of one cluster share its DBU TAP, and every one of them writes the same selector
// and control registers: their transports share one register access (so its cache of what
// the registers hold stays true) and one scan-chain state (so the slave-address cache of one
// core's transport is not stale after another core's access). A core behind the hub has an
// APB device of its own.

#include "cores/access/target_comms.h"
#include "cores/soc/core_creation.h"

#include <memory>

// The transport of one core; empty for a request that no DBU transport serves (another
// tap_type, or no TAP). The comms read the core's settings record of the request's settings
// manager (built-in defaults without one), which must outlive the transport.
std::shared_ptr<target_comms> make_dbu_transport(const transport_request& request);

// Registers make_dbu_transport as the transport factory of both DBU access kinds.
void register_dbu_transports();

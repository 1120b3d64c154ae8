#pragma once

// The making of MIPS core models by the core creation: a MIPS32 or MIPS64 release 6 core model
// over the transport that the creation built for the core's EJTAG TAP, debug unit or debug hub
// port.

#include "cores/framework/core.h"
#include "cores/soc/core_creation.h"

#include <memory>

// The MIPS32 model for the request, connected (on_connect_target) before it is returned; core 0
// reports the cores of its coherent system through the request's core count. Refuses (code 1)
// a request without a transport or without the session's settings store.
std::shared_ptr<core> make_mips32_core(const core_model_request& request);

// The MIPS64 release 6 model for the request (EJTAG TAPs and DBU cores), made and connected as
// make_mips32_core makes its model.
std::shared_ptr<core> make_mips64r6_core(const core_model_request& request);

// Registers the factories: make_mips32_core for MIPS32 cores (kinds 6 and 32),
// make_mips64r6_core for MIPS64 release 6 cores (kind 37), make_mips_cm for the coherence
// manager (kind 48).
void register_mips_core_models();

#pragma once

// The making of MIPS core models by the core creation: a MIPS32 core model over the transport
// that the creation built for the core's EJTAG TAP or debug hub port.

#include "cores/framework/core.h"
#include "cores/soc/core_creation.h"

#include <memory>

// The MIPS32 model for the request, connected (on_connect_target) before it is returned; core 0
// reports the cores of its coherent system through the request's core count. Refuses (code 1)
// a request without a transport or without the session's settings store.
std::shared_ptr<core> make_mips32_core(const core_model_request& request);

// Registers make_mips32_core as the core model factory of MIPS32 cores (kinds 6 and 32).
void register_mips_core_models();

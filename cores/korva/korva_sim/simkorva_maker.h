#pragma once

// Makes the Korva simulator processor of one variant.

#include "cores/framework/simulator_processor.h"

#include <memory>

namespace simulator {
class mcm_port;
class target_view;
} // namespace simulator

namespace korva_sim {

enum class variant { korva_ip, korva2, zib, pyrn2 };

// Nothing is owned; all outlive the processor. The MCM port serves the core memories, DSP RAM
// and cache RAMs; without one these memories are not registered.
std::unique_ptr<simulator::processor> make_processor(variant kind,
                                                     simulator::virtual_vrell_utilities& utilities,
                                                     simulator::target_view& view,
                                                     simulator::mcm_port* port = nullptr);

} // namespace korva_sim

#pragma once

// Makes the Korva simulator processor of one variant.

#include "cores/framework/simulator_processor.h"

#include <memory>

namespace simulator {
class target_view;
} // namespace simulator

namespace korva_sim {

enum class variant { korva_ip, korva2, zib, pyrn2 };

// Neither reference is owned; both outlive the processor.
std::unique_ptr<simulator::processor> make_processor(variant kind,
                                                     simulator::virtual_vrell_utilities& utilities,
                                                     simulator::target_view& view);

} // namespace korva_sim

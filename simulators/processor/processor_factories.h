#pragma once

// The processor factories of the server and the choice of a target's identity record among
// them.

#include "simulators/processor/processor_factory_list.h"

#include <memory>

namespace simulator {

class target_view;
class virtual_vrell_utilities;

// The factories that main hands to the simulator sessions, in the order in which they are
// asked: MIPS, then the custom register block. The Quv and Korva factories go before them as
// their processors are added.
processor_factory_list make_processor_factories();

// The identity record of the first factory in the list that recognises the target. When none
// does, raises category 1, code 5 "No compatible processor object was found for this target".
// Failures of the factories pass unchanged.
std::unique_ptr<xq_info> find_processor_identity(const processor_factory_list& factories,
                                                 virtual_vrell_utilities& utilities,
                                                 target_view& target);

} // namespace simulator

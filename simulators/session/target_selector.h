#pragma once

// The key under which a simulator session names one addressed target (SoC, core, hardware
// thread and thread context), as the command buffers read it from a host command's header.

#include "probe_server/target_selector.h"

class command_view;

namespace simulator {

using ::target_selector;
using ::target_selector_text;

// The selector of the command's header.
target_selector read_target_selector(const command_view& command);

} // namespace simulator

#pragma once

// The script class IMipsTrigger: one hardware trigger of a MIPS core, bound to a comparator of
// the core's instruction or data breakpoint unit. Its operations read and change the trigger's
// settings in the target's trigger model; the handler's ApplyMipsTrigger and EnableTrigger write
// them to the target. Failures are std::runtime_error with the model's text. The operations, in
// their order, are those the trigger model offers.

#include "debug/breakpoints/mips_trigger_model.h"

namespace Scripting {

class IMipsTrigger : public MipsTriggerOperations {};

} // namespace Scripting

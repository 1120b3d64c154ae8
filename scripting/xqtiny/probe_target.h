#pragma once

// The device of an XQtiny's connection together with the probe-side selector of its selection:
// what every command about a target sends.

#include "protocol/client/device.h"
#include "protocol/messages/target_selector.h"

#include <memory>

namespace Scripting {

class XQtiny;

struct ProbeTarget {
    std::shared_ptr<Nail::IDevice> device;
    Nail::TargetSelector target;
};

// Thread: the selector carries the selected thread. Core: thread 0 of the selected core.
enum class TargetForm { Thread, Core };

// Detect: the probe must know the board first (see XQtinyImpl::GetDevice).
ProbeTarget SelectedTarget(const XQtiny& tiny, bool detect, TargetForm form);

} // namespace Scripting

#pragma once

// What GetTargetInfo tells a script about one target, gathered from the facade, and the two
// forms it takes: the 14-element record and the one-line text.

#include "debug/facade/vorn.h"
#include "debug/targets/stpid.h"
#include "scripting/values/any.h"
#include "targets/cpu_info.h"

#include <cstdint>
#include <string>

namespace Scripting {

struct TargetDescription {
    // The probe as scripts see it: an XQ-sim serving a type-0 probe shows as "XQ-sim <serial>".
    std::string probeText;
    // Where the probe was reached; empty when the comms found no device.
    std::string location;
    // The canonical probe identifier; empty when the comms can describe the probe itself.
    std::string canonicalProbe;
    std::int32_t socPosition = 0;
    std::int32_t corePosition = 0;
    // 0 when the comms report none.
    std::uint32_t jtagId = 0;
    std::string coreName;
    std::string processorName;
    // The name shown in the one-line text: "^" and the thread's name for a software thread or TC.
    std::string headline;
    // The thread's name, or the software thread's number for one without a name.
    std::string threadName;
    std::int32_t infoWord = 0;
    std::uint32_t infoNumber = 0;
    std::uint32_t family = 0;
    std::uint32_t addressWidthMode = 1;
    std::string descriptionName;
};

// The ISA family name of a processor family number; "undef" outside the known families.
std::string IsaFamilyName(std::uint32_t family);

// Gathers the description of a registered target (a software thread that is not a Linux
// stub's thread is described by its core). Unknown targets raise the facade's TargetInvalid.
TargetDescription DescribeTarget(CVORN& registry, const STPID& target);

// "<probe>[@<location>][ (<canonical probe>)] : <core position + 1> - <core>-<processor><name>".
std::string OneLineText(const TargetDescription& description);
// The 14-element record, each element with its fixed type.
Any TargetRecord(const TargetDescription& description);

// The core's configuration values as [name, value] pairs: bools, unsigned 32-bit numbers and
// texts.
Any ConfigurationPairs(const targets::property_list& properties);

} // namespace Scripting

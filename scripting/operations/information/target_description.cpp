/*
 * Gathers what the debug facade knows about one target into a plain struct and renders that struct
 * for scripts. DescribeTarget makes the registry calls and takes the thread lock; OneLineText and
 * TargetRecord work from the filled struct alone, so they need neither a lock nor a particular
 * order. A software thread usually borrows its core's details and keeps just its own name.
 * ConfigurationPairs stands apart and turns a CPU property list into name and value pairs.
 */
#include "scripting/operations/information/target_description.h"

#include "debug/comms/nail/nail_comms.h"
#include "debug/targets/target.h"
#include "foundation/text/strings.h"
#include "library/processor_type_codes.h"
#include "scripting/values/result_builders.h"
#include "scripting/xqtiny/target_selection.h"

#include <boost/variant/static_visitor.hpp>

#include <vector>

namespace Scripting {
namespace {

// The position is the family number, so the order matters: 5 gives "mips". Entry 0 also serves as
// the answer for numbers past the end.
const char* const isa_family_names[] = {
    "undef", "hitachi", "arm",       "korva",  "jov",
    "mips",  "i386",    "gdbserver", "shader", "custom_register_block"};
const char* const unnamed_thread_format = "^Software Thread %d";
const char* const named_thread_prefix = "^";
const char* const simulator_prefix = "XQ-sim ";
const char* const one_line_format = "%s - %s-%s%s";
const char* const core_number_format = " : %d";
constexpr std::uint32_t wide_address_mode = 2;

// Whether the comms of the probe can describe it; a probe they do not is described by its
// identifier.
bool CommsDescribeProbe(CGenericThread& thread, const VrellSerialNum& probe) {
    return ::CommsDescribeProbe(thread.comms().get(), probe);
}

// The number a software thread or TC shows in its identifier text.
int ThreadNumber(const STPID& target) {
    // The softwareThread field holds the shown number plus one, with 0 meaning that there is none:
    // a field of 4 shows as 3. With 0 the number comes from the TC instead.
    return target.softwareThread != 0 ? int(target.softwareThread) - 1
                                      : ThreadIndexFromId(target.tc);
}

// Boost picks the overload by the type the variant holds. Signed numbers reach scripts as unsigned
// 32-bit values, so -1 becomes 4294967295.
struct ConfigurationValue : boost::static_visitor<Any> {
    Any operator()(bool value) const { return Any::FromBool(value); }
    Any operator()(std::int32_t value) const {
        return Any::FromUInt32(static_cast<std::uint32_t>(value));
    }
    Any operator()(const std::string& value) const { return Any(value); }
};

} // namespace

std::string IsaFamilyName(std::uint32_t family) {
    // Counted from the table, so a name appended there is accepted here without another change.
    constexpr std::uint32_t known = sizeof isa_family_names / sizeof isa_family_names[0];
    return isa_family_names[family < known ? family : 0];
}

// The headline and thread name come from the target as passed in; the remaining fields are read
// through described, which may have been moved to the core by then.
TargetDescription DescribeTarget(CVORN& registry, const STPID& target) {
    TargetDescription description;
    STPID described = target;
    description.headline = registry.threadView.GetThreadText(target);
    description.threadName = description.headline;
    if (target.NamesThread()) {
        // A nameless thread numbered 3 gets the headline "^Software Thread 3" and the thread name
        // "3". One named "worker" gets "^worker" and "worker". A target that names no thread keeps
        // its text unmarked in both fields.
        if (description.headline.empty()) {
            const int number = ThreadNumber(target);
            description.headline = zel::format_text(unnamed_thread_format, number);
            description.threadName = std::to_string(number);
        } else {
            description.headline = named_thread_prefix + description.headline;
        }
        // A gdbserver OS thread stays its own subject. For other threads the lookups below go to
        // the core.
        if (!registry.threadView.IsGdbServerOSThread(target)) {
            described = target.CoreId();
        }
    }

    const ConnectedCore record = registry.targetView.GetTargetInfo(described.corePart);
    bool describesProbe = false;
    {
        // The block keeps the lock just as long as the thread is being read. The CPU name is
        // copied into the description inside it, because cpuInfo refers into the locked thread.
        auto held = registry.threadView.LockThread(described).Acquire();
        describesProbe = CommsDescribeProbe(*held, record.probe);
        // The processor's family, not the family that picks its register names.
        description.family = ProcessorFamilyOf(held->description().processorType);
        const auto& cpuInfo = held->description().cpuInfo;
        description.descriptionName = cpuInfo ? cpuInfo->name() : std::string();
    }
    // Both conditions are needed for the simulator text: a type-0 probe that its comms cannot
    // describe keeps its ordinary identifier, such as "demo 007".
    description.probeText = record.probe.type == 0 && describesProbe
                                ? simulator_prefix + record.probe.serial
                                : record.probe.ToString();
    description.location = record.transport;
    // Left empty otherwise, which is what makes OneLineText drop the parentheses.
    if (!describesProbe) {
        description.canonicalProbe = NormaliseProbeIdentifier(record.probe.ToString());
    }
    description.socPosition = record.socIndex;
    description.corePosition = record.index;
    description.jtagId = static_cast<std::uint32_t>(record.socArgument);
    description.coreName = registry.threadView.GetCoreTypeName(described);
    description.processorName = registry.threadView.GetProcessorName(described);
    description.infoWord = registry.threadView.GetTargetInfoWord(described);
    description.infoNumber = registry.threadView.GetProcessorId(described);
    description.addressWidthMode = registry.threadView.GetAddressWidthMode(described);
    return description;
}

std::string OneLineText(const TargetDescription& description) {
    std::string probe = description.probeText;
    if (!description.location.empty()) {
        probe += "@" + description.location;
    }
    if (!description.canonicalProbe.empty()) {
        probe += " (" + description.canonicalProbe + ")";
    }
    // Positions count from 0 and the line counts from 1, so the first core shows as " : 1".
    probe += zel::format_text(core_number_format, description.corePosition + 1);
    // The headline follows the processor name with no separator of its own; the "^" it starts with
    // for a thread sets it apart.
    return zel::format_text(one_line_format, probe.c_str(), description.coreName.c_str(),
                            description.processorName.c_str(), description.headline.c_str());
}

Any TargetRecord(const TargetDescription& description) {
    // Scripts receive these by position, so the order and the type of each element are part of the
    // interface. The core position stays zero-based here, unlike in the one-line text. Element 9
    // is true when infoWord is 0, and element 12 when the address width mode is 2.
    return MakeTuple(description.probeText, description.location, description.corePosition,
                     description.coreName, description.processorName, description.threadName,
                     description.canonicalProbe, description.jtagId, description.infoWord == 0,
                     description.infoNumber, IsaFamilyName(description.family),
                     description.addressWidthMode == wide_address_mode, description.socPosition,
                     description.descriptionName);
}

namespace {

// A CPU information entry and its value, of the kind its tag gives.
Any ConfigurationPair(const targets::property& property) {
    return MakeTuple(property.first, boost::apply_visitor(ConfigurationValue(), property.second));
}

} // namespace

Any ConfigurationPairs(const targets::property_list& properties) {
    // Keeps the order of the properties; an empty list gives an empty list.
    return Any::MakeList(TransformToAnyVector(properties, ConfigurationPair));
}

} // namespace Scripting

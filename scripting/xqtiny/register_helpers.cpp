#include "scripting/xqtiny/register_helpers.h"

#include "foundation/numbers/large_int.h"
#include "foundation/text/strings.h"
#include "protocol/client/tamsel_records.h"
#include "scripting/values/script_error.h"
#include "scripting/xqtiny/shared_utilities.h"
#include "targets/abi.h"
#include "targets/register_naming.h"

#include <map>

namespace Scripting {

namespace {

constexpr const char* jov_lists_option = "access-jov-register-via-lists";
constexpr const char* unsupported_registers_text =
    "Cannot read registers because the following registers are not supported by the probe: ";
constexpr const char* too_few_values_format =
    "Cannot write %u registers with %u values: every register needs a value";
constexpr const char* empty_value_format = "Cannot write register %u: its value is empty";
constexpr const char* operation_text = "Operation not supported : ";

// Register values by id, as the block transfers gather them.
using ValuesById = std::map<std::uint32_t, integer_variant>;

bool UsesJovBlocks(Nail::IDevice& device, std::uint32_t abi) {
    return abi == targets::abi::jov && !SupportsJovRegisterLists(device);
}

ValuesById ReadBlocks(const std::set<std::string>& blocks, Nail::IDevice& device,
                      const Nail::TargetSelector& target) {
    ValuesById values;
    for (const std::string& block : blocks) {
        for (const auto& named : device.ReadRegisterByName(target, targets::abi::jov, block)) {
            values[targets::register_index(targets::abi::jov, named.first)] = named.second;
        }
    }
    return values;
}

} // namespace

bool SupportsJovRegisterLists(Nail::IDevice& device) {
    const VrellSerialNum identifier = device.GetIdentifier();
    switch (identifier.type) {
    case VrellSerialNum::Simulator:
    case VrellSerialNum::RemoteSimulator:
    case VrellSerialNum::RemoteImperas:
        return true;
    case VrellSerialNum::Quillbox:
    case VrellSerialNum::DarododOro:
    case VrellSerialNum::BusBlaster:
        if (!Nail::FirmwareOlderThan(device.GetFirmwareVersion(), 1, 1, 0, 0)) {
            return true;
        }
        break;
    default:
        break;
    }
    const Nail::OptionMap& options = device.GetOptions();
    const auto found = options.find(jov_lists_option);
    return found != options.end() && !found->second.empty();
}

std::set<std::string> JovRegisterBlocks(const std::vector<std::uint32_t>& ids) {
    std::set<std::string> blocks;
    std::string missing;
    for (std::uint32_t id : ids) {
        const std::string block = targets::jov::context_of_register(id);
        if (!block.empty()) {
            blocks.insert(block);
            continue;
        }
        if (!missing.empty()) {
            missing += ",";
        }
        missing += targets::register_display_name(targets::abi::jov, id);
    }
    if (!missing.empty()) {
        ThrowInvalidArg(unsupported_registers_text + missing, "Registers");
    }
    return blocks;
}

std::vector<integer_variant> ReadRegisterValues(const std::vector<std::uint32_t>& ids,
                                                Nail::IDevice& device,
                                                const Nail::TargetSelector& target,
                                                std::uint32_t abi) {
    if (!UsesJovBlocks(device, abi)) {
        return device.ReadRegistersByIndex(target, ids, abi);
    }
    const ValuesById values = ReadBlocks(JovRegisterBlocks(ids), device, target);
    std::vector<integer_variant> result;
    result.reserve(ids.size());
    for (std::uint32_t id : ids) {
        result.push_back(LookupRegisterValue(values, id));
    }
    return result;
}

void WriteRegisterValues(const std::vector<std::uint32_t>& ids,
                         const std::vector<integer_variant>& values, Nail::IDevice& device,
                         const Nail::TargetSelector& target, std::uint32_t abi) {
    if (values.size() < ids.size()) {
        ThrowInvalidArg(zel::format_text(too_few_values_format, static_cast<unsigned>(ids.size()),
                                         static_cast<unsigned>(values.size())),
                        "Values");
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!values[i].valid()) {
            ThrowInvalidArg(zel::format_text(empty_value_format, ids[i]), "Values");
        }
    }
    if (!UsesJovBlocks(device, abi)) {
        device.WriteRegistersByIndex(
            target, ids, std::vector<integer_variant>(values.begin(), values.begin() + ids.size()),
            abi);
        return;
    }
    const std::set<std::string> blocks = JovRegisterBlocks(ids);
    ValuesById current = ReadBlocks(blocks, device, target);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        current[ids[i]] = values[i];
    }
    Nail::SettingMap named;
    for (const auto& entry : current) {
        named[targets::register_name(targets::abi::jov, entry.first)] = entry.second;
    }
    for (const std::string& block : blocks) {
        device.WriteRegisterByName(target, targets::abi::jov, block, named);
    }
}

std::uint32_t RegisterIdFromAny(std::uint32_t abi, const Any& value) {
    if (value.kind() == kind_string) {
        return targets::register_index(abi, value.to_string());
    }
    return Any::ToUInt32(value);
}

std::vector<std::uint32_t> RegisterIdsFromAny(std::uint32_t abi, const Any& value) {
    if (value.kind() != kind_list) {
        return {RegisterIdFromAny(abi, value)};
    }
    std::vector<std::uint32_t> ids;
    for (const Any& element : value.ToVector()) {
        ids.push_back(RegisterIdFromAny(abi, element));
    }
    return ids;
}

variant RegisterValueToVariant(const integer_variant& value, std::uint32_t id, std::uint32_t abi) {
    return variant::from_integer_variant(value, targets::is_floating_point_register(abi, id),
                                         targets::register_size(abi, id));
}

integer_variant VariantToRegisterValue(const variant& value, std::uint32_t id, std::uint32_t abi) {
    return variant::to_integer_variant(value, targets::is_floating_point_register(abi, id),
                                       targets::register_size(abi, id));
}

variant VariantFromAny(const Any& value) {
    switch (value.kind()) {
    case kind_float:
        return variant(value.to_double());
    case kind_complex:
        // A register holds the real part.
        return variant(value.to_complex().real());
    case kind_bool:
    case kind_integer:
        return variant::from_integer_variant(AnyToIntegerVariant(value), false, 0);
    case kind_string:
        return variant(zel::large_int<128u, false>::from_string(value.to_string()));
    case kind_list:
        ThrowInvalidArg("Unexpected list", value.name());
    default:
        ThrowInvalidArg("Unexpected type " + std::to_string(value.type()), value.name());
    }
}

ReadModWriteOperation ParseReadModWriteOperation(const std::string& text, std::uint64_t& operand) {
    std::vector<std::string> items;
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type comma = text.find(',', start);
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    ReadModWriteOperation parsed;
    const std::string& first = items.front();
    if (first == "=") {
        parsed.operation = 0;
    } else if (first == "+") {
        parsed.operation = 1;
    } else if (first == "^") {
        parsed.operation = 2;
    } else if (first == "-") {
        parsed.operation = 1;
        operand = ~operand + 1;
    } else {
        ThrowInvalidArg(operation_text + text, "Operation");
    }
    for (const std::string& item : items) {
        parsed.restore = parsed.restore || item == "restore";
        parsed.newValues = parsed.newValues || item == "new_values";
        parsed.oldValues = parsed.oldValues || item == "old_values";
        parsed.atomic = parsed.atomic || item == "atomic";
    }
    return parsed;
}

void ThrowInvalidElementSize(std::int64_t size) {
    ThrowInvalidArg("Invalid ElementSize '" + std::to_string(size) + "'", "ElementSize");
}

} // namespace Scripting

#include "scripting/xqtiny/probe_discovery.h"

#include "foundation/net/ip_address.h"
#include "foundation/text/strings.h"
#include "library/package_locations.h"
#include "protocol/client/client_interface.h"
#include "protocol/client/tcp_transport.h"
#include "scripting/values/result_builders.h"
#include "scripting/xqtiny/xqtiny.h"
#include "scripting/xqtiny/xqtiny_impl.h"

namespace Scripting {
namespace {

// The kind that asks every transport.
constexpr std::uint32_t every_probe_kind = VrellSerialNum::Invalid;

} // namespace

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    for (zel::TokenIterator it(text, "\n", false), end; it != end; ++it) {
        lines.push_back(*it);
    }
    if (lines.empty()) {
        lines.emplace_back();
    }
    return lines;
}

Any ProbeInfoEntry(const std::string& name, const std::string& value) {
    const std::optional<std::int64_t> number = Nail::ParseSignedInteger(value);
    const Any converted =
        number ? Any::FromUInt32(static_cast<std::uint32_t>(*number)) : Any(value);
    return MakeTuple(name, converted);
}

Any FoundProbeEntry(const FoundProbe& probe) {
    return MakeTuple(probe.identifier.ToString(), zel::to_string(probe.address),
                     std::int32_t{probe.transport_kind});
}

Nail::OptionMap SearchOptionsFromAny(const Any& value) {
    if (value.kind() == kind_string) {
        return OptionsFromAny(Any::FromSingle(value));
    }
    return OptionsFromAny(value);
}

Any CommsOptionsMapping(const Nail::OptionMap& help, bool detailed) {
    std::map<std::string, std::string> mapping;
    for (const auto& entry : help) {
        mapping[entry.first] =
            detailed ? entry.second : entry.second.substr(0, entry.second.find('\n'));
    }
    return Any(mapping);
}

Any LoadProbePackageChoices(const std::string& identifier) {
    const ZIZSettings settings = LoadZIZSettings(ParseTinyIdentifier(identifier));
    return MakeTuple(settings.Active(), settings.Entries());
}

void StoreProbePackageChoices(const std::string& identifier, bool active, const Any& items) {
    const VrellSerialNum probe = ParseTinyIdentifier(identifier);
    const std::vector<std::string> texts = items.kind() == kind_string
                                               ? std::vector<std::string>{Any::ToString(items)}
                                               : items.ToStringVector();
    ZIZSettings settings;
    settings.Assign(ZIZSettings::default_max_size, active, texts);
    StoreZIZSettings(probe, settings);
}

Any XQtiny::DiscoverProbes() {
    return DiscoverProbes(std::string(), Any());
}

Any XQtiny::DiscoverProbes(const std::string& kind) {
    return DiscoverProbes(kind, Any());
}

Any XQtiny::DiscoverProbes(const std::string& kind, const Any& options) {
    const std::uint32_t code = kind.empty()
                                   ? every_probe_kind
                                   : static_cast<std::uint32_t>(VrellSerialNum::TypeFromName(kind));
    const Nail::OptionMap converted = SearchOptionsFromAny(options);
    std::vector<Any> entries;
    for (const FoundProbe& probe : Interface()->DiscoverProbes(code, converted)) {
        entries.push_back(FoundProbeEntry(probe));
    }
    return Any(entries);
}

Any XQtiny::GetConfiguredSimulators() {
    std::vector<std::string> identifiers;
    for (const FoundProbe& probe : Interface()->DiscoverProbes(VrellSerialNum::Simulator, {})) {
        identifiers.push_back(probe.identifier.ToString());
    }
    return Any(identifiers);
}

Any XQtiny::GetCommsOptions(const Any& identifiers) {
    return GetCommsOptions(identifiers, false);
}

Any XQtiny::GetCommsOptions(const Any& identifiers, bool detailed) {
    if (identifiers.kind() != kind_list) {
        return CommsOptionsMapping(Interface()->GetDefaultOptions(Any::ToString(identifiers)),
                                   detailed);
    }
    std::vector<Any> mappings;
    for (const std::string& identifier : identifiers.ToStringVector()) {
        mappings.push_back(
            CommsOptionsMapping(Interface()->GetDefaultOptions(identifier), detailed));
    }
    return Any(mappings);
}

Any XQtiny::GetZIZSettings(const std::string& identifier) {
    return LoadProbePackageChoices(identifier);
}

void XQtiny::SetZIZSettings(const std::string& identifier, bool active, const Any& items) {
    StoreProbePackageChoices(identifier, active, items);
}

} // namespace Scripting

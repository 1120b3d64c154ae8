// The handler's probe discovery and probe maintenance operations. None of them runs the call
// frame: they act on probes outside the target list.

#include "debug/facade/vorn.h"
#include "foundation/log/logger.h"
#include "foundation/net/ip_address.h"
#include "scripting/handler/handler.h"
#include "scripting/values/any.h"
#include "scripting/values/callback_adaptors.h"
#include "scripting/values/result_builders.h"
#include "scripting/xqtiny/probe_discovery.h"
#include "scripting/xqtiny/xqtiny_impl.h"

#include <vector>

namespace Scripting {

namespace {

// The kind that searches the default transports.
constexpr std::uint32_t default_search_kind = VrellSerialNum::Invalid;

std::uint32_t SearchKind(const std::string& kind) {
    return kind.empty() ? default_search_kind
                        : static_cast<std::uint32_t>(VrellSerialNum::TypeFromName(kind));
}

Any DiscoveredProbe(const FoundProbe& probe) {
    return MakeTuple(probe.identifier.ToString(), zel::to_string(probe.address),
                     static_cast<std::int32_t>(probe.port));
}

// A progress that hears the probe client while the action runs; an empty value hears nothing.
boost::shared_ptr<zel::progress> ActionProgress(ExceptionDeferer* deferer, const Any& value) {
    boost::shared_ptr<zel::progress> progress = MakeProgress(deferer, value);
    return progress ? progress : boost::shared_ptr<zel::progress>(new zel::null_progress());
}

} // namespace

Any Handler::DiscoverProbes() {
    return DiscoverProbes(std::string(), Any());
}

Any Handler::DiscoverProbes(const std::string& kind) {
    return DiscoverProbes(kind, Any());
}

Any Handler::DiscoverProbes(const std::string& kind, const Any& options) {
    // A text is no mapping and no list of pairs: it is refused as a malformed list.
    const Nail::OptionMap search = SearchOptionsFromAny(options);
    std::vector<Any> found;
    for (const FoundProbe& probe :
         registry_->commsView.DiscoverProbes(SearchKind(kind), search, *scanLogger_)) {
        found.push_back(DiscoveredProbe(probe));
    }
    return Any(found);
}

Any Handler::GetConfiguredSimulators() {
    std::vector<std::string> simulators;
    for (const FoundProbe& probe : registry_->commsView.DiscoverProbes(
             VrellSerialNum::Simulator, Nail::OptionMap(), *scanLogger_)) {
        simulators.push_back(probe.identifier.Print());
    }
    return Any(simulators);
}

void Handler::ForceDisconnectOwner(const Any& probe) {
    ForceDisconnectOwner(probe, Any(), Any());
}

void Handler::ForceDisconnectOwner(const Any& probe, const Any& options) {
    ForceDisconnectOwner(probe, options, Any());
}

void Handler::ForceDisconnectOwner(const Any& probe, const Any& options, const Any& progress) {
    // The comms registry adds "force-disconnect" to the options.
    const Nail::OptionMap connection = OptionsFromAny(options);
    const boost::shared_ptr<zel::progress> listener = ActionProgress(this, progress);
    const VrellSerialNum identifier = ProbeIdentifierArgument(probe);
    registry_->commsView.ForceDisconnectOwner(identifier, connection, *listener);
}

void Handler::XQResetUnconnectedTarget(const Any& probe) {
    XQResetUnconnectedTarget(probe, Any(), Any());
}

void Handler::XQResetUnconnectedTarget(const Any& probe, const Any& options) {
    XQResetUnconnectedTarget(probe, options, Any());
}

void Handler::XQResetUnconnectedTarget(const Any& probe, const Any& options, const Any& progress) {
    const Nail::OptionMap connection = OptionsFromAny(options);
    const boost::shared_ptr<zel::progress> listener = ActionProgress(this, progress);
    const VrellSerialNum identifier = ProbeIdentifierArgument(probe);
    registry_->commsView.XQResetUnconnectedTarget(identifier, connection, *listener);
}

} // namespace Scripting

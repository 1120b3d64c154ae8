#include "protocol/client/found_probe.h"

#include "foundation/text/strings.h"

namespace {

const char* const found_probe_format = "FoundProbe(%s %s %s)";

} // namespace

std::string FoundProbe::ToString() const {
    // The identifier may hold a text that a probe reported: escaped, it stays on its line.
    return zel::format_text(found_probe_format, zel::escape(identifier.ToString()).c_str(),
                            zel::to_string(address).c_str(),
                            VrellSerialNum::TransportName(transport_kind).c_str());
}

std::ostream& operator<<(std::ostream& out, const FoundProbe& probe) {
    return out << probe.ToString();
}

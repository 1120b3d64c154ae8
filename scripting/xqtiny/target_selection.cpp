#include "scripting/xqtiny/target_selection.h"

#include "foundation/text/strings.h"
#include "protocol/client/probe_identifier.h"
#include "protocol/client/tamsel_device.h"
#include "scripting/values/script_error.h"

#include <tuple>

namespace Scripting {

namespace {

const char* const bad_probe_identifier_text =
    "Cannot parse ProbeIdentifier as a valid probe identifier";
const char* const probe_identifier_argument = "ProbeIdentifier";

const char* const out_of_header_format =
    "%s %lld is outside what this probe's requests carry (0 to %lld)";

void CheckCarried(const char* what, std::int64_t value, std::int64_t largest) {
    if (value < 0 || value > largest) {
        ThrowInvalidArg(zel::format_text(out_of_header_format, what, static_cast<long long>(value),
                                         static_cast<long long>(largest)),
                        what);
    }
}

} // namespace

bool operator<(const TargetSelection& a, const TargetSelection& b) {
    return std::tie(a.soc, a.core, a.thread) < std::tie(b.soc, b.core, b.thread);
}

bool operator==(const TargetSelection& a, const TargetSelection& b) {
    return a.flatCore == b.flatCore && a.soc == b.soc && a.core == b.core && a.thread == b.thread;
}

bool operator!=(const TargetSelection& a, const TargetSelection& b) {
    return !(a == b);
}

CoreNumbering::CoreNumbering(const bsp::LegacyBoardTable& table) {
    std::int32_t flat = 0;
    for (std::size_t s = 0; s < table.socs.size(); ++s) {
        const std::size_t cores = table.socs[s].cores.size();
        for (std::size_t c = 0; c < cores; ++c) {
            const SocCore key(static_cast<std::int32_t>(s), static_cast<std::int32_t>(c));
            toFlat_[key] = flat;
            fromFlat_[flat] = key;
            ++flat;
        }
    }
}

std::optional<std::int32_t> CoreNumbering::ToFlat(std::int32_t soc, std::int32_t core) const {
    const auto found = toFlat_.find(SocCore(soc, core));
    if (found == toFlat_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<CoreNumbering::SocCore> CoreNumbering::FromFlat(std::int32_t flat) const {
    const auto found = fromFlat_.find(flat);
    if (found == fromFlat_.end()) {
        return std::nullopt;
    }
    return found->second;
}

HeaderLimits HeaderLimitsOf(const Nail::IDevice* device) {
    if (device == nullptr || dynamic_cast<const Nail::TamselDevice*>(device) != nullptr) {
        return TamselHeaderLimits;
    }
    return XQHeaderLimits;
}

Nail::TargetSelector CheckedTargetSelector(std::int64_t soc, std::int64_t core, std::int64_t thread,
                                           const HeaderLimits& limits) {
    CheckCarried("SoC", soc, limits.soc);
    CheckCarried("Core", core, limits.core);
    CheckCarried("Thread", thread, limits.thread);
    return Nail::TargetSelector(static_cast<std::uint32_t>(soc), static_cast<std::uint32_t>(core),
                                static_cast<std::uint16_t>(thread), -1);
}

std::string NormaliseProbeIdentifier(const std::string& text) {
    const VrellSerialNum identifier(text);
    if (identifier.type == VrellSerialNum::Invalid) {
        ThrowInvalidArg(bad_probe_identifier_text, probe_identifier_argument);
    }
    const std::string& serial = identifier.serial;
    const bool decimal =
        !serial.empty() && serial.find_first_not_of("0123456789") == std::string::npos;
    if (!decimal) {
        return identifier.ToString();
    }
    // Written from the digits, so a serial longer than any integer keeps its value.
    const std::size_t first = serial.find_first_not_of('0');
    const std::string value = first == std::string::npos ? "0" : serial.substr(first);
    return VrellSerialNum::TypeName(identifier.type) + " " + value;
}

} // namespace Scripting
